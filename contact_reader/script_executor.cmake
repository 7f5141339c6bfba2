# The script executor (exp_dis): its parser, command table and tests.
target_sources(corvil_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/script_parser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/script_command_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/script_dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/script_executor.cpp)

add_executable(corvil_script_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/script/script_grammar_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/script/script_run_test.cpp)
target_link_libraries(corvil_script_tests PRIVATE corvil_static corvil_sim GTest::gtest_main)
target_include_directories(corvil_script_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src ${CMAKE_CURRENT_LIST_DIR}/tests)
gtest_discover_tests(corvil_script_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS corvil)

# Script texts as input, against a reader that plays the input's tail.
add_fuzz_target(corvil_script_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/script_fuzz.cpp
                LIBRARIES corvil_static corvil_sim CORPUS fuzz/corpus/corvil_script_fuzz LABEL corvil)
