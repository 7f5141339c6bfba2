// The proxy handshake on a freshly connected socket: asks the proxy to open
// the tunnel to the SMS server. Runs before the socket is published to
// senders and the receive thread, outside the socket lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "proxy_settings.h"
#include "tcp_socket.h"

namespace parleto {

struct TunnelTarget {
  std::string host;  // the server host text as the host gave it to Sms_Connect
  uint16_t port = 2036;
};

// True when the proxy granted the tunnel; the socket then carries the
// service's messages as a direct connection does. False on a refusal, a
// malformed or late answer, an unsupported proxy type, or when `wake` is
// raised and `abandoned()` then holds (the link was closed or the session
// moved on): the wait ends at once. `failure` (may be null) receives why,
// for the trace; it never holds the proxy user or password.
bool open_tunnel(const TcpSocket& socket, const ProxySettings& proxy, const TunnelTarget& target,
                 WakeSignal& wake, const std::function<bool()>& abandoned,
                 std::string* failure = nullptr);

}  // namespace parleto
