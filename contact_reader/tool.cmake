# corvil: the command-line tool, a host of libcorvil.so through corvil.h (the
# library owns the target name corvil).
add_executable(corvil-tool ${CMAKE_CURRENT_LIST_DIR}/tools/corvil_main.cpp
               ${CMAKE_CURRENT_LIST_DIR}/tools/card_types.cpp
               ${CMAKE_CURRENT_LIST_DIR}/tools/tool_output.cpp)
set_target_properties(corvil-tool PROPERTIES OUTPUT_NAME corvil)
target_link_libraries(corvil-tool PRIVATE corvil tool_text)
install_programs(corvil-tool COMPONENT programs)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tools/corvil.bash
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME corvil
        COMPONENT programs)

# The tool run as a user runs it against the simulated reader on a
# pseudo-terminal, and its bash completion.
add_executable(corvil_tool_tests ${CMAKE_CURRENT_LIST_DIR}/tools/tests/corvil_tool_test.cpp)
target_link_libraries(corvil_tool_tests PRIVATE corvil_static corvil_sim GTest::gtest_main util)
target_include_directories(corvil_tool_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
target_compile_definitions(corvil_tool_tests PRIVATE
  CORVIL_TOOL_PATH="$<TARGET_FILE:corvil-tool>"
  CORVIL_COMPLETION_PATH="${CMAKE_CURRENT_LIST_DIR}/tools/corvil.bash")
add_dependencies(corvil_tool_tests corvil-tool)
gtest_discover_tests(corvil_tool_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS corvil)

# The tool's code file reader, block finder and dump lines from arbitrary bytes.
add_fuzz_target(corvil_tool_text_fuzz
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/tools/fuzz/tool_text_fuzz.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/tools/tool_output.cpp
                LIBRARIES tool_text
                CORPUS tools/fuzz/corpus/corvil_tool_text_fuzz LABEL corvil)
target_include_directories(corvil_tool_text_fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tools)
