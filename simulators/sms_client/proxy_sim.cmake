# A scripted proxy for the SMS client's proxy-handshake tests (SOCKS4a,
# SOCKS5 with user/password, refusals and malformed replies). Its wire code
# is its own; it shares nothing with the library.
add_library(sms_proxy_sim STATIC ${CMAKE_CURRENT_LIST_DIR}/scripted_proxy.cpp)
target_include_directories(sms_proxy_sim PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(sms_proxy_sim PUBLIC Threads::Threads)
