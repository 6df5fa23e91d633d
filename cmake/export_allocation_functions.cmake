# The executable replaces the global allocation functions (allocation_failure.cpp); the desktop
# module binds to them only when the executable exports them, and exports nothing else.
function(mirobe_export_allocation_functions target)
  set(_list "${CMAKE_SOURCE_DIR}/cmake/allocation_functions.list")
  target_link_options(${target} PRIVATE "LINKER:--dynamic-list=${_list}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${_list}")
endfunction()
