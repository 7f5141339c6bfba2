# export_only_public_symbols(target): a shared library exports the names its
# header declares (marked with its export macro) and nothing else.
function(export_only_public_symbols target)
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()
