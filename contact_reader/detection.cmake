# Card-type detection (chk_card) and its tests against every simulated card.
target_sources(corvil_objects PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/card_detection.cpp)

add_executable(corvil_detection_tests ${CMAKE_CURRENT_LIST_DIR}/tests/detection/detection_test.cpp)
target_link_libraries(corvil_detection_tests PRIVATE corvil_static corvil_sim GTest::gtest_main)
target_include_directories(corvil_detection_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
gtest_discover_tests(corvil_detection_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS corvil)
