// The proxy the socket transport goes through, as Sms_Proxy stored it. The
// settings live under a lock; every connect and every silent rebuild takes
// a snapshot, so a host thread changing them meanwhile never tears one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tcp_socket.h"

namespace parleto {

enum class ProxyKind : int32_t {
  kDirect = 0,
  kSocks4 = 1,  // 1 and 2 are both SOCKS4 (SOCKS4a when the server name does not resolve here)
  kSocks4Too = 2,
  kSocks5 = 3,
  kHttpConnect = 4,
};

struct ProxySettings {
  int32_t type =
      0;  // as the host gave it: 0 direct, 1-4 a proxy, anything else fails every connect
  std::string host;  // at most 63 bytes are kept
  uint16_t port = 1080;
  std::string user;      // empty: no proxy authentication
  std::string password;  // never traced
  // The proxy host resolved on the thread that called Sms_Proxy; empty when
  // it did not resolve (every connect through it then fails).
  std::optional<RemoteAddress> address;

  bool direct() const { return type == 0; }
};

// The process's settings (they survive Sms_DisConnect).
ProxySettings proxy_snapshot();
void store_proxy(ProxySettings settings);

}  // namespace parleto
