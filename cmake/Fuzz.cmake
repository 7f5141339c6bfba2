# Fuzz targets: one per parser of outside input (device replies, server
# messages, files). Each target defines LLVMFuzzerTestOneInput and keeps a
# small seed corpus under its component (fuzz/corpus/<target>/).
#
# Two ways to build a target:
#   - every build (g++ or clang, with or without SANITIZE): linked with a
#     replay driver (common/fuzz_replay) and run by ctest as
#     <target>_corpus over its committed corpus, in seconds;
#   - -DFUZZING=ON with clang (scripts/fuzz configures build-fuzz so): linked
#     with libFuzzer, the whole build instrumented for coverage and built
#     with AddressSanitizer + UndefinedBehaviorSanitizer, for campaigns.
option(FUZZING "Build the fuzz targets for libFuzzer campaigns (clang only)" OFF)
if(FUZZING)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "FUZZING=ON needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # A C program (the demos) linked against one of our C++ libraries needs
  # the C++ part of the UBSan runtime and libstdc++, which the C driver leaves
  # out.
  add_link_options($<$<LINK_LANGUAGE:C>:-fsanitize-link-c++-runtime>
                   $<$<LINK_LANGUAGE:C>:-lstdc++>)
endif()

# add_fuzz_target(name SOURCES file... [LIBRARIES target...]
#                 CORPUS dir LABEL label)
#
# CORPUS is the committed seed corpus (relative to the calling directory).
# scripts/fuzz finds the targets and corpora in <build>/fuzz_targets.txt.
function(add_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "CORPUS;LABEL" "SOURCES;LIBRARIES")
  get_filename_component(corpus ${arg_CORPUS} ABSOLUTE)
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  if(FUZZING)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${name} PRIVATE fuzz_replay)
    add_test(NAME ${name}_corpus COMMAND ${name} ${corpus})
    set_tests_properties(${name}_corpus PROPERTIES LABELS "${arg_LABEL};fuzz" TIMEOUT 120)
  endif()
  set_property(GLOBAL APPEND PROPERTY SUITE_FUZZ_TARGETS "${name} ${corpus}")
endfunction()

# Writes <build>/fuzz_targets.txt ("target corpus-dir" lines); called at the
# end of the top-level CMakeLists.txt.
function(write_fuzz_target_list)
  get_property(targets GLOBAL PROPERTY SUITE_FUZZ_TARGETS)
  string(JOIN "\n" content ${targets})
  file(WRITE ${PROJECT_BINARY_DIR}/fuzz_targets.txt "${content}\n")
endfunction()
