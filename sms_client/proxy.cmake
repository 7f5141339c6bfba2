# The proxy handshakes of the socket transport: settings, the handshake
# bytes, the tunnel, the Sms_Proxy export; their tests, benchmark and fuzz
# target.
target_sources(parleto_runtime PRIVATE
  src/proxy_settings.cpp
  src/proxy_handshake.cpp
  src/proxy_tunnel.cpp
  src/proxy_exports.cpp)

# The proxy's scripted stand-in (simulators/sms_client/proxy_sim.cmake) and
# the SMS simulator are added later by the top-level build; targets resolve
# at generation time.
add_library(parleto_proxy_test_support STATIC
  tests/proxy/tunnel_client.cpp
  tests/proxy/real_proxy.cpp
  tests/test_addresses.cpp)
target_link_libraries(parleto_proxy_test_support PUBLIC parleto_static sms_simulator_lib
                      sms_proxy_sim GTest::gtest)
target_include_directories(parleto_proxy_test_support PUBLIC tests tests/proxy)

# The handshake bytes and the settings, without a socket; the tunnel against
# the scripted proxy; the scripted proxy's own checks of its clients.
add_executable(parleto_proxy_tests
  tests/proxy/proxy_handshake_test.cpp
  tests/proxy/proxy_tunnel_test.cpp
  tests/proxy/scripted_proxy_test.cpp)
target_link_libraries(parleto_proxy_tests PRIVATE parleto_proxy_test_support GTest::gtest_main)
gtest_discover_tests(parleto_proxy_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS parleto)

# Sms_Connect, sends and silent rebuilds through danted, tinyproxy and the
# scripted proxy; the trace with proxy credentials. Real proxies are started
# by the tests (as nobody when run as root) and skipped when not installed.
add_executable(parleto_proxy_connect_tests tests/proxy/proxy_connect_test.cpp)
target_link_libraries(parleto_proxy_connect_tests PRIVATE parleto_proxy_test_support
                      GTest::gtest_main)
gtest_discover_tests(parleto_proxy_connect_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS parleto)

# Fuzz target for the proxy's replies and the requests built from the
# settings (cmake/Fuzz.cmake; scripts/fuzz parleto_proxy_reply_fuzz): the
# reply checks, the builders between guard bytes and the whole handshake on
# a loopback socket. Its seed corpus is replayed with the tests.
add_fuzz_target(parleto_proxy_reply_fuzz SOURCES fuzz/proxy_reply_fuzz.cpp
                LIBRARIES parleto_static CORPUS fuzz/corpus/parleto_proxy_reply_fuzz LABEL parleto)

# Sms_Connect and a send through each proxy kind as ratios to a direct
# connection (built, not run as a test: proxy_bench [ROUNDS]).
if(BUILD_BENCHMARKS)
  add_executable(parleto_proxy_bench tests/proxy/proxy_bench.cpp)
  target_link_libraries(parleto_proxy_bench PRIVATE parleto_proxy_test_support)
endif()
