#include "proxy_tunnel.h"

#include <algorithm>
#include <array>

#include "platform/clock.h"
#include "proxy_handshake.h"
#include "trace.h"

namespace parleto {
namespace {

using proxy::ProxyRequest;

constexpr uint32_t kReadLimitMs = 10000;   // each reply of the proxy
constexpr uint32_t kWriteLimitMs = 10000;  // the send loop's limit, per request
constexpr uint32_t kWriteStepMs = 50;      // the send loop's pause when the socket is full
// The longest single wait for a reply byte. The owner's `abandoned()` may
// turn true without a wake-up (its own time limit passing): it is asked
// again at least this often.
constexpr uint32_t kReadStepMs = 200;

// The socket side of one handshake: writes with the send loop's rules, the
// timed read, and the end of every wait when the caller abandons the link.
// Each failure is written once into `failure`.
class HandshakeLink {
 public:
  HandshakeLink(const TcpSocket& socket, WakeSignal& wake, const std::function<bool()>& abandoned,
                const char* kind, std::string* failure)
      : socket_(socket), wake_(wake), abandoned_(abandoned), kind_(kind), failure_(failure) {}

  bool fail(const std::string& why) {
    if (failure_) *failure_ = *kind_ ? std::string(kind_) + ": " + why : why;
    return false;
  }

  // `traced` is false for requests that carry a credential: only their
  // size is written to the trace.
  bool write(const ProxyRequest& request, const char* what, bool traced) {
    if (traced)
      wire_log().bytes(">> proxy", request.data(), request.size());
    else
      wire_log().note((">> proxy: " + std::string(what) + ", " + std::to_string(request.size()) +
                       " bytes (not shown)")
                          .c_str());
    platform::Deadline limit(kWriteLimitMs);
    size_t total = 0;
    while (total < request.size()) {
      if (abandoned_()) return fail(abandoned_text());
      size_t sent = 0;
      TcpSocket::SendStatus status = socket_.send_some(
          request.data() + total, request.size() - total, sent, /*more_follows=*/false);
      if (status == TcpSocket::SendStatus::kFailed)
        return fail(std::string("sending the ") + what + " failed");
      total += sent;
      if (total == request.size()) break;
      if (limit.expired())
        return fail(std::string("the ") + what + " could not be sent within 10 s (" +
                    std::to_string(total) + " of " + std::to_string(request.size()) + " bytes)");
      if (status == TcpSocket::SendStatus::kWouldBlock) {
        const uint32_t step = std::min(kWriteStepMs, std::max<uint32_t>(limit.remaining_ms(), 1));
        // A stale wake-up is taken down; abandonment is checked above.
        if (wake_.wait_writable_or_woken(socket_.fd(), platform::clock().real_wait_ms(step)) ==
            WakeSignal::WriteWait::kWoken)
          wake_.clear();
      }
    }
    return true;
  }

  // Exactly `wanted` bytes within 10 s, never one more: what follows the
  // reply belongs to the tunnel.
  bool read(uint8_t* out, size_t wanted, const char* what) {
    platform::Deadline limit(kReadLimitMs);
    size_t got = 0;
    while (got < wanted) {
      if (const size_t waiting = socket_.pending(); waiting > 0) {
        const size_t count = socket_.receive(out + got, std::min(waiting, wanted - got));
        if (count == 0) return fail(std::string("reading the ") + what + " failed");
        got += count;
        continue;
      }
      if (!wait(limit, got, wanted, what)) return false;
    }
    wire_log().bytes("<< proxy", out, wanted);
    return true;
  }

  // An HTTP reply header: ends at its blank line, at `reply.size()` bytes
  // or after 10 s, whichever comes first, with what has arrived. It is read
  // a byte at a time, so that nothing behind the blank line is taken from
  // the tunnel. A granted reply whose header is longer than the area is
  // read on to its blank line (within the same 10 s) and the rest dropped.
  // False when the proxy closed or the link was abandoned.
  bool read_http_reply(std::array<uint8_t, proxy::kHttpReplyLimit>& reply, size_t& size) {
    platform::Deadline limit(kReadLimitMs);
    size = 0;
    std::array<uint8_t, 4> tail{};  // the latest bytes, for the blank line
    size_t total = 0;
    for (;;) {
      const size_t seen = std::min(total, tail.size());
      if (proxy::http_header_complete(tail.data() + tail.size() - seen, seen)) break;
      if (total == reply.size() && !proxy::http_granted(reply.data(), size)) break;
      if (socket_.pending() > 0) {
        uint8_t byte = 0;
        if (socket_.receive(&byte, 1) != 1) return fail("reading the reply failed");
        if (size < reply.size()) reply[size++] = byte;
        std::rotate(tail.begin(), tail.begin() + 1, tail.end());
        tail.back() = byte;
        ++total;
        continue;
      }
      if (!wait(limit, size, 0, "reply")) {
        if (!limit.expired() || abandoned_()) return false;
        // The limit passed: the reply is judged by what has arrived.
        break;
      }
    }
    wire_log().bytes("<< proxy", reply.data(), size);
    return true;
  }

 private:
  std::string abandoned_text() const {
    return "abandoned: the connection was closed or replaced meanwhile";
  }

  // Blocks until the socket is readable. False, with the failure written,
  // when the proxy closed the connection, when the limit passed or when the
  // link was abandoned. `wanted` 0: a reply of no fixed size.
  bool wait(const platform::Deadline& limit, size_t got, size_t wanted, const char* what) {
    const std::string progress =
        wanted > 0 ? " (" + std::to_string(got) + " of " + std::to_string(wanted) + " bytes)"
                   : " (" + std::to_string(got) + " bytes)";
    for (;;) {
      if (abandoned_()) return fail(abandoned_text());
      if (limit.expired()) return fail(std::string("no ") + what + " within 10 s" + progress);
      const int real_ms = platform::clock().real_wait_ms(
          std::clamp<uint32_t>(limit.remaining_ms(), 1, kReadStepMs));
      if (wake_.wait_readable_or_woken(socket_.fd(), real_ms)) {
        if (socket_.pending() > 0) return true;
        if (socket_.check_link() == TcpSocket::LinkState::kLost)
          return fail(std::string("the proxy closed the connection before its ") + what +
                      " was complete" + progress);
        continue;
      }
      // Woken for an owner that has not abandoned the link (a stale
      // wake-up): taken down, so the next wait blocks again. A raise that
      // follows comes with an abandonment, which is checked next.
      wake_.clear();
    }
  }

  const TcpSocket& socket_;
  WakeSignal& wake_;
  const std::function<bool()>& abandoned_;
  const char* kind_;
  std::string* failure_;
};

bool socks4(HandshakeLink& link, const TunnelTarget& target) {
  std::optional<uint32_t> server;
  if (target.resolved) {
    if (target.server) server = target.server->ipv4;
  } else if (auto found = resolve_remote(target.host, target.port)) {
    server = found->ipv4;
  }
  if (!server)
    wire_log().note(("proxy: " + target.host +
                     " does not resolve here: asking the SOCKS4 proxy "
                     "to resolve it (SOCKS4a)")
                        .c_str());
  std::string refusal;
  auto request = proxy::socks4_request(server, target.host, target.port, &refusal);
  if (!request) return link.fail(refusal);
  if (!link.write(*request, "connect request", true)) return false;
  uint8_t reply[proxy::kSocks4ReplySize];
  if (!link.read(reply, sizeof reply, "reply")) return false;
  if (!proxy::socks4_granted(reply, sizeof reply))
    return link.fail("the proxy refused the connection to " + target.host + " (reply " +
                     proxy::describe_reply(reply, sizeof reply) + ")");
  return true;
}

bool socks5(HandshakeLink& link, const ProxySettings& settings, const TunnelTarget& target) {
  const bool with_user = !settings.user.empty();
  std::string refusal;
  // Everything is built before the first byte leaves: a field too long
  // for its one-byte length is refused without a word to the proxy.
  std::optional<ProxyRequest> credentials;
  if (with_user) {
    credentials = proxy::socks5_credentials(settings.user, settings.password, &refusal);
    if (!credentials) return link.fail(refusal);
  }
  auto connect = proxy::socks5_connect(target.host, target.port, &refusal);
  if (!connect) return link.fail(refusal);

  if (!link.write(proxy::socks5_greeting(with_user), "greeting", true)) return false;
  uint8_t method_reply[proxy::kSocks5MethodReplySize];
  if (!link.read(method_reply, sizeof method_reply, "method reply")) return false;
  switch (proxy::socks5_method(method_reply, sizeof method_reply, with_user)) {
    case proxy::Socks5Method::kRefused:
      return link.fail("the proxy accepted none of the offered methods (reply " +
                       proxy::describe_reply(method_reply, sizeof method_reply) + ")");
    case proxy::Socks5Method::kNone:
      break;
    case proxy::Socks5Method::kUserPassword: {
      if (!link.write(*credentials, "user name and password", false)) return false;
      uint8_t auth_reply[proxy::kSocks5AuthReplySize];
      if (!link.read(auth_reply, sizeof auth_reply, "authentication reply")) return false;
      if (!proxy::socks5_authenticated(auth_reply, sizeof auth_reply))
        return link.fail("the proxy refused the user name and password (reply " +
                         proxy::describe_reply(auth_reply, sizeof auth_reply) + ")");
      break;
    }
  }
  if (!link.write(*connect, "connect request", true)) return false;
  std::array<uint8_t, 7 + 255> reply{};
  if (!link.read(reply.data(), proxy::kSocks5ConnectReplySize, "connect reply")) return false;
  size_t size = proxy::kSocks5ConnectReplySize;
  // A granted reply is read whole, its bound address as long as its type
  // says, so that the tunnel starts at the service's first byte.
  const size_t whole = proxy::socks5_connect_reply_size(reply.data(), size).value_or(size);
  if (reply[0] == 5 && reply[1] == 0 && whole > size) {
    if (!link.read(reply.data() + size, whole - size, "connect reply")) return false;
    size = whole;
  }
  if (!proxy::socks5_connected(reply.data(), size))
    return link.fail("the proxy refused the connection to " + target.host + " (reply " +
                     proxy::describe_reply(reply.data(), size) + ")");
  return true;
}

bool http_connect(HandshakeLink& link, const ProxySettings& settings, const TunnelTarget& target) {
  std::string refusal;
  auto request =
      proxy::http_connect(target.host, target.port, settings.user, settings.password, &refusal);
  if (!request) return link.fail(refusal);
  if (!link.write(*request,
                  settings.user.empty() ? "CONNECT request"
                                        : "CONNECT request with "
                                          "proxy authorization",
                  settings.user.empty()))
    return false;
  std::array<uint8_t, proxy::kHttpReplyLimit> reply{};
  size_t size = 0;
  if (!link.read_http_reply(reply, size)) return false;
  if (!proxy::http_granted(reply.data(), size))
    return link.fail("the proxy refused the connection to " + target.host + ": " +
                     proxy::describe_reply(reply.data(), size, /*as_text=*/true));
  return true;
}

const char* kind_label(int32_t type) {
  switch (static_cast<ProxyKind>(type)) {
    case ProxyKind::kSocks4:
    case ProxyKind::kSocks4Too:
      return "SOCKS4 proxy";
    case ProxyKind::kSocks5:
      return "SOCKS5 proxy";
    case ProxyKind::kHttpConnect:
      return "HTTP CONNECT proxy";
    case ProxyKind::kDirect:
      break;
  }
  return "";
}

}  // namespace

TunnelTarget tunnel_target(const ProxySettings& proxy, const std::string& host, uint16_t port) {
  TunnelTarget target;
  target.host = host;
  target.port = port;
  const auto kind = static_cast<ProxyKind>(proxy.type);
  if (kind == ProxyKind::kSocks4 || kind == ProxyKind::kSocks4Too) {
    target.resolved = true;
    target.server = resolve_remote(host, port);
  }
  return target;
}

bool open_tunnel(const TcpSocket& socket, const ProxySettings& proxy, const TunnelTarget& target,
                 WakeSignal& wake, const std::function<bool()>& abandoned, std::string* failure) {
  HandshakeLink link(socket, wake, abandoned, kind_label(proxy.type), failure);
  if (!proxy.refusal.empty()) return link.fail(proxy.refusal);
  switch (static_cast<ProxyKind>(proxy.type)) {
    case ProxyKind::kSocks4:
    case ProxyKind::kSocks4Too:
      return socks4(link, target);
    case ProxyKind::kSocks5:
      return socks5(link, proxy, target);
    case ProxyKind::kHttpConnect:
      return http_connect(link, proxy, target);
    case ProxyKind::kDirect:
      return link.fail("no proxy is set");
  }
  return link.fail("proxy type " + std::to_string(proxy.type) + " is not supported");
}

}  // namespace parleto
