// A client side for the handshake tests: connects a socket to a proxy and
// runs open_tunnel on it, as the socket transport does, and reads what
// arrives through the tunnel.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "proxy_tunnel.h"
#include "tcp_socket.h"

namespace parleto_test {

struct TunnelResult {
  bool opened = false;
  std::string failure;
  uint32_t ticks = 0;  // the handshake's duration on the platform tick
  parleto::TcpSocket socket;
};

// Settings of `type` for the proxy at `address`:`port`, as Sms_Proxy stores
// them.
parleto::ProxySettings proxy_at(int32_t type, const std::string& address, uint16_t port,
                                const char* user = nullptr, const char* password = nullptr);

// Connects to the proxy of `settings` and runs the handshake to
// `target_host`:2036. `abandoned` (may be null) is what open_tunnel asks.
TunnelResult open_through(const parleto::ProxySettings& settings, const std::string& target_host,
                          parleto::WakeSignal& wake, const std::atomic<bool>* abandoned = nullptr);
TunnelResult open_through(const parleto::ProxySettings& settings, const std::string& target_host);

// Bytes that arrive on `socket` within `real_ms`, up to `count`.
std::string read_some(const parleto::TcpSocket& socket, size_t count, int real_ms);

}  // namespace parleto_test
