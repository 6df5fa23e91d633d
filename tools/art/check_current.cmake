# Renders the art into a scratch folder and fails when a committed output differs,
# so the page and icons in the repository always match their drawings.
# Usage: cmake -DPYTHON=... -DSCRATCH=... -P check_current.cmake
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH _tools)
cmake_path(GET _tools PARENT_PATH _root)
set(_script "${CMAKE_CURRENT_LIST_DIR}/build.py")
file(REMOVE_RECURSE "${SCRATCH}")
execute_process(COMMAND "${PYTHON}" "${_script}" --output-root "${SCRATCH}" RESULT_VARIABLE _built)
if(NOT _built EQUAL 0)
  message(FATAL_ERROR "build.py failed: ${_built}")
endif()
execute_process(COMMAND "${PYTHON}" "${_script}" --list OUTPUT_VARIABLE _outputs OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REPLACE "\n" ";" _outputs "${_outputs}")
set(_stale "")
foreach(_file IN LISTS _outputs)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${SCRATCH}/${_file}" "${_root}/${_file}"
                  RESULT_VARIABLE _differs)
  if(NOT _differs EQUAL 0)
    list(APPEND _stale "${_file}")
  endif()
endforeach()
if(_stale)
  message(FATAL_ERROR "out of date with tools/art (run tools/art/build.py): ${_stale}")
endif()
