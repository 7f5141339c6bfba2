# export_only_public_symbols(target): a shared library exports the names its
# header declares (marked with its export macro) and nothing else.
function(export_only_public_symbols target)
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# hide_cxx_symbols(target): also keeps the C++ names the standard library's
# templates would otherwise export (they carry default visibility) out of a
# shared library's dynamic symbol table.
function(hide_cxx_symbols target)
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/c_exports_only.map)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
    ${PROJECT_SOURCE_DIR}/cmake/c_exports_only.map)
endfunction()

# add_exported_names_test(target header api_macro label): a test that the
# shared library's dynamic symbol table holds exactly the C names the public
# header declares with its export macro.
function(add_exported_names_test target header api_macro label)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME ${target}_exported_names
           COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/check_exported_names.py
                   $<TARGET_FILE:${target}> ${header} ${api_macro})
  set_tests_properties(${target}_exported_names PROPERTIES LABELS ${label})
endfunction()
