# How the test programs are compiled. They are most of what a build
# compiles, and each of their files parses the same GoogleTest and standard
# headers again. So, once every directory has defined its targets
# (suite_speed_up_test_programs, called at the end of the top-level
# CMakeLists.txt):
#   - the GoogleTest programs share one precompiled header of those headers,
#     built once per build directory (target suite_test_pch);
#   - the programs whose files compile as one unit are compiled in unity
#     batches, a few files per compiler run;
#   - the test programs are linked with mold where the compiler can use it
#     (the deliverables keep the system's linker).
# What a test checks does not change: the same sources, flags and libraries.
#
# The header and the batches are for builds nobody edits in: scripts/run-tests
# turns them on for its sanitizer builds. They are off by default, because
# the compile commands such a build writes (compile_commands.json) name the
# unity batches instead of the test files, and clang-tidy and clangd cannot
# read GCC's precompiled header; and a change to one test file recompiles
# its whole batch.
option(SUITE_TEST_PCH "Give the test programs a shared precompiled header" OFF)
option(SUITE_TEST_UNITY "Compile the test programs in unity batches" OFF)
option(SUITE_TEST_MOLD "Link the test programs with mold where it is installed" ON)

# Test programs left out of unity batches: two of their files hold names of
# their own (in anonymous namespaces) that clash in one unit. A new clash
# shows as a "redefinition" error in .../Unity/unity_N_cxx.cxx: add the
# program here.
set(SUITE_UNITY_EXCLUDED
    corvil_tests corvil_sim_tests ferrund_tests parleto_connect_tests quillon_tests
    quillon_sim_tests sms_simulator_tests velmora_tests)

# Test files compiled on their own, without the precompiled header. GCC 12
# does not keep the standard library's "#pragma GCC diagnostic" lines in a
# precompiled header, so in these files a warning the library silences for
# its own code (-Warray-bounds in the copy of std::string, reported at
# bits/char_traits.h) would be reported. Such a warning in a new test file
# means the file belongs here.
set(SUITE_PCH_SKIPPED
    contact_reader/tests/abi_test.cpp contactless_reader/tests/soak_test.cpp
    simulators/contact_reader/tests/cli_test.cpp)

# Headers most test files include.
set(SUITE_TEST_PCH_HEADERS
    <gtest/gtest.h> <algorithm> <array> <chrono> <cstdint> <cstring> <functional> <memory>
    <mutex> <optional> <string> <string_view> <thread> <vector>)

# All buildsystem targets of dir and of the directories below it.
function(_suite_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _suite_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# A GoogleTest program: an executable that links GoogleTest itself.
function(_suite_is_gtest_program target out)
  set(result OFF)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    get_target_property(libraries ${target} LINK_LIBRARIES)
    foreach(library ${libraries})
      if(library MATCHES "^GTest::")
        set(result ON)
      endif()
    endforeach()
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Appends to the list seen_var every library the libraries in libraries_var
# bring in: themselves and what they link publicly.
function(_suite_link_closure libraries_var seen_var)
  set(seen ${${seen_var}})
  foreach(library ${${libraries_var}})
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" library "${library}")
    if(NOT library IN_LIST seen)
      list(APPEND seen ${library})
      if(TARGET ${library})
        get_target_property(next ${library} INTERFACE_LINK_LIBRARIES)
        if(next)
          _suite_link_closure(next seen)
        endif()
      endif()
    endif()
  endforeach()
  set(${seen_var} ${seen} PARENT_SCOPE)
endfunction()

# GCC takes a precompiled header only from a compiler run with the same
# position-independence setting: a test program compiled otherwise gets a
# header of its own. Qt's targets make their users add -fPIC; they are
# imported in their own directory only, so they are known here by name.
function(_suite_pch_shareable target out)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  get_target_property(options ${target} COMPILE_OPTIONS)
  set(seen "")
  _suite_link_closure(libraries seen)
  set(result ON)
  foreach(library ${seen})
    if(library MATCHES "^Qt[0-9]*::")
      set(result OFF)
    elseif(TARGET ${library})
      get_target_property(passed ${library} INTERFACE_COMPILE_OPTIONS)
      if(passed)
        list(APPEND options ${passed})
      endif()
    endif()
  endforeach()
  foreach(option ${options})
    if(option MATCHES "-f(no-)?(pic|PIC|pie|PIE)")
      set(result OFF)
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(suite_speed_up_test_programs)
  _suite_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(programs "")
  foreach(target ${targets})
    _suite_is_gtest_program(${target} is_test)
    if(is_test)
      list(APPEND programs ${target})
    endif()
  endforeach()
  if(NOT programs)
    return()
  endif()

  if(SUITE_TEST_MOLD)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=mold SUITE_LINKER_MOLD_WORKS)
  endif()

  if(SUITE_TEST_PCH)
    # The shared header is built with a program of its own, compiled with
    # the flags of a plain test program.
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/suite_test_pch.cpp
         CONTENT "int main() { return 0; }\n")
    add_executable(suite_test_pch EXCLUDE_FROM_ALL ${PROJECT_BINARY_DIR}/suite_test_pch.cpp)
    target_link_libraries(suite_test_pch PRIVATE GTest::gtest)
    target_precompile_headers(suite_test_pch PRIVATE ${SUITE_TEST_PCH_HEADERS})
  endif()

  foreach(target ${programs})
    if(SUITE_TEST_PCH)
      _suite_pch_shareable(${target} shareable)
      if(shareable)
        set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM suite_test_pch)
      else()
        target_precompile_headers(${target} PRIVATE ${SUITE_TEST_PCH_HEADERS})
      endif()
    endif()
    if(SUITE_TEST_UNITY AND NOT target IN_LIST SUITE_UNITY_EXCLUDED)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
    endif()
    if(SUITE_TEST_MOLD AND SUITE_LINKER_MOLD_WORKS)
      target_link_options(${target} PRIVATE -fuse-ld=mold)
    endif()
  endforeach()

  if(SUITE_TEST_PCH)
    foreach(file ${SUITE_PCH_SKIPPED})
      set(path ${PROJECT_SOURCE_DIR}/${file})
      foreach(target ${programs})
        get_target_property(sources ${target} SOURCES)
        get_target_property(source_dir ${target} SOURCE_DIR)
        foreach(source ${sources})
          get_filename_component(source ${source} ABSOLUTE BASE_DIR ${source_dir})
          if(source STREQUAL path)
            set_source_files_properties(${path} TARGET_DIRECTORY ${target}
                                        PROPERTIES SKIP_PRECOMPILE_HEADERS ON
                                                   SKIP_UNITY_BUILD_INCLUSION ON)
          endif()
        endforeach()
      endforeach()
    endforeach()
  endif()
endfunction()
