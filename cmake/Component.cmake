# Helpers shared by the deliverables' CMakeLists.

# add_subdirectories_with_lists(): adds every direct sub-folder that has a
# CMakeLists.txt, so simulators/ and bench/ grow by adding folders only.
function(add_subdirectories_with_lists)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# export_only_public_symbols(target): a shared library exports the names its
# header declares (marked with its export macro) and nothing else.
function(export_only_public_symbols target)
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()
