# DES and card data encryption: the exports, their tests and benchmark.
target_sources(corvil_objects PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/des_exports.cpp)
target_link_libraries(corvil_objects PUBLIC des)
# The objects reach corvil and corvil_static as objects, without their link
# libraries, and both are defined after this file: link the DES core into
# them once the directory has defined them.
cmake_language(DEFER CALL target_link_libraries corvil PRIVATE des)
cmake_language(DEFER CALL target_link_libraries corvil_static PUBLIC des)

# The exports of both reader libraries built on the DES core (the
# contactless library's when it is built too) against the known answers and
# against OpenSSL's DES, the test's oracle only: no library links it.
find_package(OpenSSL COMPONENTS Crypto)
if(OpenSSL_FOUND)
  add_executable(corvil_des_tests ${CMAKE_CURRENT_LIST_DIR}/tests/des/des_exports_test.cpp)
  target_include_directories(corvil_des_tests PRIVATE ${PROJECT_SOURCE_DIR}/common/des/tests)
  target_link_libraries(corvil_des_tests PRIVATE corvil OpenSSL::Crypto GTest::gtest_main
                        $<TARGET_NAME_IF_EXISTS:ferrund>)
  target_compile_definitions(corvil_des_tests PRIVATE
                             $<$<TARGET_EXISTS:ferrund>:WITH_CONTACTLESS_LIBRARY>)
  gtest_discover_tests(corvil_des_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS corvil)

  # des_bench: the DES core, DES_Encrypt, rf_encrypt (when built) and
  # OpenSSL's DES_ecb_encrypt on the same data in one run. A timing program,
  # not a test.
  if(BUILD_BENCHMARKS)
    add_executable(des_bench ${PROJECT_SOURCE_DIR}/common/des/bench/des_bench.cpp)
    target_include_directories(des_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench/common)
    target_link_libraries(des_bench PRIVATE des corvil OpenSSL::Crypto
                          $<TARGET_NAME_IF_EXISTS:ferrund>)
    target_compile_definitions(des_bench PRIVATE
                               $<$<TARGET_EXISTS:ferrund>:WITH_CONTACTLESS_LIBRARY>)
  endif()
endif()
