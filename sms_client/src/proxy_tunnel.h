// The proxy handshake on a freshly connected socket: asks the proxy to open
// the tunnel to the SMS server. Runs before the socket is published to
// senders and the receive thread, outside the socket lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "proxy_settings.h"
#include "tcp_socket.h"

namespace parleto {

struct TunnelTarget {
  std::string host;  // the server host text as the host gave it to Sms_Connect
  uint16_t port = 2036;
  // SOCKS4 only. When `resolved` is false, open_tunnel looks the host up
  // itself on every handshake (dotted text costs nothing; a name blocks in
  // the resolver, which nothing interrupts). A caller that resolved the
  // name once, outside every lock (tunnel_target() below), sets `resolved`
  // and `server` (empty: the name does not resolve here, the SOCKS4a form).
  bool resolved = false;
  std::optional<RemoteAddress> server;
};

// The target for `host`:`port`, resolved now when `proxy` is SOCKS4 (for
// the other kinds the proxy resolves the name).
TunnelTarget tunnel_target(const ProxySettings& proxy, const std::string& host, uint16_t port);

// True when the proxy granted the tunnel; the socket then carries the
// service's messages as a direct connection does. False on a refusal, a
// malformed or late answer, an unsupported proxy type, or when `wake` is
// raised and `abandoned()` then holds (the link was closed or the session
// moved on): the wait ends at once. `failure` (may be null) receives why,
// for the trace; it never holds the proxy user or password.
//
// The handshake writes with the send loop's rules (10 s for a request) and
// waits at most 10 s for each reply, on the platform tick. It reads no byte
// past the proxy's reply: what the proxy relays from the server behind its
// reply stays in the socket for the receive thread (an HTTP CONNECT reply
// is read up to the blank line that ends its header).
bool open_tunnel(const TcpSocket& socket, const ProxySettings& proxy, const TunnelTarget& target,
                 WakeSignal& wake, const std::function<bool()>& abandoned,
                 std::string* failure = nullptr);

}  // namespace parleto
