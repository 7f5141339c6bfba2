# Three-wire EEPROM, AT45D041 flash and SSF1101 cards: the paged transfer
# engine, the rows; their tests, fuzz target and benchmark.
target_sources(corvil_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/paged_transfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/three_wire_cards.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/flash_cards.cpp)

# The cards' exports against the simulated reader (serial, USB), with the
# scaled test clock.
if(NOT FUZZING)
  file(GLOB CORVIL_PAGED_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/paged/*_test.cpp)
  if(CORVIL_PAGED_TESTS)
    add_executable(corvil_paged_tests ${CORVIL_PAGED_TESTS})
    target_include_directories(corvil_paged_tests PRIVATE
      ${CMAKE_CURRENT_LIST_DIR}/src ${CMAKE_CURRENT_LIST_DIR}/tests)
    target_link_libraries(corvil_paged_tests PRIVATE corvil_static corvil_sim GTest::gtest_main)
    gtest_discover_tests(corvil_paged_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS corvil)
  endif()
endif()

# Fuzz target of the cards' replies (scripts/fuzz corvil_paged_fuzz); its
# seed corpus is replayed with the tests.
add_fuzz_target(corvil_paged_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/paged_fuzz.cpp
                LIBRARIES corvil_static CORPUS fuzz/corpus/corvil_paged_fuzz LABEL corvil)
target_include_directories(corvil_paged_fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src
                           ${CMAKE_CURRENT_LIST_DIR}/fuzz)

# paged_bench: a whole AT45D041 through the extended reader at the line
# speed, against the wire time of its frames. A timing program, not a test.
if(BUILD_BENCHMARKS AND NOT FUZZING)
  add_executable(paged_bench ${CMAKE_CURRENT_LIST_DIR}/tests/paged/paged_bench.cpp)
  target_link_libraries(paged_bench PRIVATE corvil corvil_sim)
endif()
