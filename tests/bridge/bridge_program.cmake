# Test builds of the program: its own sources and entry, with another start page in place of
# dist/index.html. The page's object defines the start-page symbols, so the linker never takes
# the program library's own page.
find_program(BROTLI_PROGRAM brotli REQUIRED)
include(${CMAKE_SOURCE_DIR}/cmake/export_allocation_functions.cmake)

function(mirobe_add_bridge_program target page)
  set(_prepared "${CMAKE_CURRENT_BINARY_DIR}/${target}.html")
  set(_compressed "${_prepared}.br")
  set(_cpp "${CMAKE_CURRENT_BINARY_DIR}/${target}_start_page.cpp")
  add_custom_command(OUTPUT "${_cpp}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${page} -DOUTPUT=${_prepared}
            "-DPANEL_PAGE_URL=${SERVICE_ORIGIN}/mirobe/" -P ${CMAKE_SOURCE_DIR}/cmake/prepare_page.cmake
    COMMAND ${BROTLI_PROGRAM} --quality=5 --force --output=${_compressed} ${_prepared}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${_compressed} -DOUTPUT=${_cpp} -DSYMBOL=start_page
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
    DEPENDS "${page}" ${CMAKE_SOURCE_DIR}/cmake/prepare_page.cmake ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
    COMMENT "Embedding the test start page of ${target}")
  add_executable(${target} ${CMAKE_SOURCE_DIR}/src/main/main.cpp "${_cpp}"
                 $<TARGET_OBJECTS:mirobe::allocation_failure>)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE mirobe::program mirobe_engine mirobe::warnings)
  # Beside the desktop module, which it loads from its own folder.
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
  mirobe_export_allocation_functions(${target})
  if(TARGET mirobe_desktop)
    add_dependencies(${target} mirobe_desktop)
  endif()
endfunction()
