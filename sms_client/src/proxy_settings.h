// The proxy the socket transport goes through, as Sms_Proxy stored it. The
// settings live under a lock; every connect and every silent rebuild takes
// a snapshot, so a host thread changing them meanwhile never tears one.
#pragma once

#include <cstddef>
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
  std::string host;  // at most kMaxFieldLength bytes (see `refusal`)
  uint16_t port = 1080;
  std::string user;      // empty: no proxy authentication; never traced
  std::string password;  // never traced
  // The proxy host resolved on the thread that called Sms_Proxy; empty when
  // it did not resolve or the settings were refused (every connect through
  // the proxy then fails before any TCP connect).
  std::optional<RemoteAddress> address;
  // Why every connect through the proxy fails, for the trace (a field
  // longer than kMaxFieldLength, a host that does not resolve); empty when
  // the settings are usable. Never quotes a field.
  std::string refusal;

  static constexpr size_t kMaxFieldLength = 63;

  bool direct() const { return type == 0; }
};

// The process's settings (they survive Sms_DisConnect).
ProxySettings proxy_snapshot();
void store_proxy(ProxySettings settings);

// The settings Sms_Proxy stores for its arguments: a null host, user or
// password is taken as empty; a field longer than kMaxFieldLength refuses
// the settings (never cut into a different one); the host of a proxy
// type other than 0 is resolved here, on the calling thread.
ProxySettings proxy_settings_from(int32_t type, const char* host, uint16_t port, const char* user,
                                  const char* password);

// "SOCKS5 proxy at proxy.example:1080 (192.0.2.7), with user name and
// password", for the trace; never a credential.
std::string describe(const ProxySettings& settings);

}  // namespace parleto
