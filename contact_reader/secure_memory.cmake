# Secure memory cards with authentication (1608): rows, the zone-spanning
# engine, the host cipher; their tests.
target_sources(corvil_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/secure_memory_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/secure_memory_cipher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/secure_memory_exports.cpp)

# The card in the simulated reader and the host cipher on its own.
add_executable(corvil_secure_memory_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/secure_memory/card_1608_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/secure_memory/cipher_test.cpp)
target_link_libraries(corvil_secure_memory_tests PRIVATE corvil_static corvil_sim GTest::gtest_main)
target_include_directories(corvil_secure_memory_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src
                           ${CMAKE_CURRENT_LIST_DIR}/tests)
gtest_discover_tests(corvil_secure_memory_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS corvil)

# The card's replies to reads, codes and the authentication exchange
# (fuzz/secure_memory_fuzz.cpp); its seed corpus is replayed with the tests.
add_fuzz_target(corvil_secure_memory_fuzz
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/secure_memory_fuzz.cpp
                LIBRARIES corvil_static
                CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/corvil_secure_memory_fuzz
                LABEL corvil)
