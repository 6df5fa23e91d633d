# The name under which the system's loader finds a library that a pkg-config module links, for
# code that opens the library itself when it first needs it instead of linking it.
# Usage: mirobe_library_soname(<variable> <pkg-config prefix> <regex matching the library's file>)
function(mirobe_library_soname variable prefix pattern)
  set(_found "")
  foreach(_library IN LISTS ${prefix}_LINK_LIBRARIES)
    get_filename_component(_file "${_library}" NAME)
    if(_file MATCHES "${pattern}" AND CMAKE_OBJDUMP)
      execute_process(COMMAND "${CMAKE_OBJDUMP}" -p "${_library}" OUTPUT_VARIABLE _dump ERROR_QUIET)
      if(_dump MATCHES "SONAME +([^\r\n ]+)")
        set(_found "${CMAKE_MATCH_1}")
        break()
      endif()
    endif()
  endforeach()
  if(NOT _found AND MIROBE_PLATFORM STREQUAL "linux")
    message(FATAL_ERROR "cannot tell the soname of ${pattern} from ${${prefix}_LINK_LIBRARIES}")
  endif()
  set(${variable} "${_found}" PARENT_SCOPE)
endfunction()

# For code of a target that opens a pkg-config module's library itself when it first needs it: the
# module's headers, and the definition naming the library's soname as a C string.
# Usage: mirobe_open_at_run_time(<target> <definition> <pkg-config prefix> <regex matching the library's file>)
function(mirobe_open_at_run_time target definition prefix pattern)
  mirobe_library_soname(_soname ${prefix} "${pattern}")
  target_include_directories(${target} PRIVATE ${${prefix}_INCLUDE_DIRS})
  target_compile_definitions(${target} PRIVATE ${definition}="${_soname}")
endfunction()
