// Fuzz target for what a proxy answers and for the requests built from the
// settings: the reply checks on replies of every size, the request builders
// between guard bytes with host, user and password of any length and
// content, and the whole handshake on a loopback socket whose proxy side
// sends the input's reply bytes and closes.
//
// Input: byte 0 the proxy type (its low three bits: 1 to 4, 0 and 5 to 7 an
// unsupported type) and whether a user is set (bit 3); bytes 1-3 the
// lengths of the server host, the user and the password, which follow in
// that order (cut short where the input ends); the rest is the proxy's
// reply stream.
//
// Checked: no write outside a request's area (its guards stay intact), no
// request over the area; each reply check against the rule written out
// here again; a SOCKS5 request's lengths and an HTTP request's one blank
// line; and for the handshake, that it reads no byte the proxy did not
// send and that every byte it did not take is still in the socket.
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "proxy_handshake.h"
#include "proxy_tunnel.h"

namespace {

namespace proxy = parleto::proxy;
using parleto_fuzz::Guarded;
using parleto_fuzz::require;

struct Input {
  int32_t type = 0;
  bool with_user = false;
  std::string host, user, password;
  const uint8_t* reply = nullptr;
  size_t reply_size = 0;
};

Input parse(const uint8_t* data, size_t size) {
  Input in;
  if (size < 4) return in;
  in.type = data[0] & 7;
  in.with_user = (data[0] & 8) != 0;
  size_t at = 4;
  auto take = [&](size_t length) {
    length = std::min(length, size - at);
    std::string out(reinterpret_cast<const char*>(data + at), length);
    at += length;
    return out;
  };
  in.host = take(data[1]);
  in.user = take(data[2]);
  in.password = take(data[3]);
  in.reply = data + at;
  in.reply_size = size - at;
  return in;
}

// Copies into a buffer of exactly that size, so that a check reading past
// the reply it was given reads past an allocation.
std::unique_ptr<uint8_t[]> exact_copy(const uint8_t* data, size_t size) {
  auto copy = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
  if (size) std::memcpy(copy.get(), data, size);
  return copy;
}

void check_replies(const uint8_t* data, size_t size) {
  for (size_t n = 0; n <= size; n = n < 64 || n == size ? n + 1 : size) {
    auto r = exact_copy(data, n);
    const uint8_t* p = r.get();
    require(proxy::socks4_granted(p, n) == (n == 8 && p[0] == 0 && p[1] == 0x5A));
    require(proxy::socks5_authenticated(p, n) == (n == 2 && p[1] == 0));
    const bool v5 = n == 2 && p[0] == 5;
    require((proxy::socks5_method(p, n, false) == proxy::Socks5Method::kNone) == (v5 && p[1] == 0));
    require((proxy::socks5_method(p, n, true) == proxy::Socks5Method::kUserPassword) ==
            (v5 && p[1] == 2));
    if (proxy::socks5_connected(p, n)) require(n >= 10 && n <= 262 && p[0] == 5 && p[1] == 0);
    const bool http =
        n >= 12 && (strncasecmp(reinterpret_cast<const char*>(p), "HTTP/1.0 200", 12) == 0 ||
                    strncasecmp(reinterpret_cast<const char*>(p), "HTTP/1.1 200", 12) == 0);
    require(proxy::http_granted(p, n) == http);
    proxy::http_header_complete(p, n);
    require(!proxy::describe_reply(p, n, n % 2 == 0).empty());
  }
}

void check_requests(const Input& in) {
  Guarded<std::optional<proxy::ProxyRequest>> request;
  const uint16_t port = 2036;
  request.get() = proxy::socks4_request(std::nullopt, in.host, port);
  request.check();
  if (request.get()) {
    require(request.get()->size() == 9 + in.host.size() + 1);
    require(request.get()->data()[request.get()->size() - 1] == 0);
  }
  request.get() = proxy::socks5_credentials(in.user, in.password);
  request.check();
  require(request.get().has_value() == (in.user.size() <= 255 && in.password.size() <= 255));
  if (request.get()) {
    const uint8_t* b = request.get()->data();
    require(b[0] == 1 && b[1] == in.user.size() && b[2 + in.user.size()] == in.password.size());
    require(request.get()->size() == 3 + in.user.size() + in.password.size());
  }
  request.get() = proxy::socks5_connect(in.host, port);
  request.check();
  require(request.get().has_value() == (in.host.size() <= 255));
  if (request.get()) require(request.get()->data()[4] == in.host.size());
  request.get() = proxy::http_connect(in.host, port, in.user, in.password);
  request.check();
  if (request.get()) {
    const std::string text(reinterpret_cast<const char*>(request.get()->data()),
                           request.get()->size());
    require(text.rfind("CONNECT " + in.host + ":2036 HTTP/1.0\r\n", 0) == 0);
    // One blank line, at the end: no field adds or ends header lines.
    require(text.find("\r\n\r\n") == text.size() - 4);
    require(text.find('\0') == std::string::npos);
  }
  require(proxy::base64(in.user).size() == (in.user.size() + 2) / 3 * 4);
}

// A loopback listener kept for the whole campaign.
int listener() {
  static int fd = [] {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    require(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(s, 16) == 0);
    return s;
  }();
  return fd;
}

void check_handshake(const Input& in) {
  // A reply larger than the socket buffers would block the proxy's side.
  if (in.reply_size > 8192) return;
  sockaddr_in a{};
  socklen_t length = sizeof a;
  ::getsockname(listener(), reinterpret_cast<sockaddr*>(&a), &length);
  parleto::RemoteAddress remote{a.sin_addr.s_addr, ntohs(a.sin_port)};
  parleto::WakeSignal wake;
  const std::function<bool()> never = [] { return false; };
  parleto::TcpSocket client = parleto::TcpSocket::connect_to(remote, 5000, wake, never);
  require(client.valid());
  int server = ::accept4(listener(), nullptr, nullptr, SOCK_CLOEXEC);
  require(server >= 0);
  size_t sent = 0;
  while (sent < in.reply_size) {
    ssize_t rc = ::send(server, in.reply + sent, in.reply_size - sent, MSG_NOSIGNAL);
    require(rc > 0);
    sent += static_cast<size_t>(rc);
  }
  // Whatever the handshake waits for beyond the reply never comes.
  ::shutdown(server, SHUT_WR);

  parleto::ProxySettings settings;
  settings.type = in.type;
  settings.host = "127.0.0.1";
  settings.address = remote;
  if (in.with_user) {
    settings.user = in.user.empty() ? "u" : in.user;
    settings.password = in.password;
  }
  parleto::TunnelTarget target;
  target.host = in.host;
  target.resolved = true;  // no resolver: SOCKS4 takes the SOCKS4a form
  const bool opened = parleto::open_tunnel(client, settings, target, wake, never);
  // What the handshake did not take is still there, in order.
  std::string rest;
  char buffer[4096];
  for (;;) {
    ssize_t rc = ::recv(client.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (rc <= 0) break;
    rest.append(buffer, static_cast<size_t>(rc));
  }
  require(rest.size() <= in.reply_size);
  const size_t taken = in.reply_size - rest.size();
  require(std::memcmp(rest.data(), in.reply + taken, rest.size()) == 0);
  if (opened && in.type == 4) {
    // Granted: the header ended at a blank line, or ran past the area.
    require(proxy::http_granted(in.reply, taken));
    require(proxy::http_header_complete(in.reply, taken) || taken >= proxy::kHttpReplyLimit);
  }
  if (opened && (in.type == 1 || in.type == 2)) require(taken == 8);
  ::close(server);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in = parse(data, size);
  if (size < 4) {
    check_replies(data, size);
    return 0;
  }
  check_replies(in.reply, in.reply_size);
  check_requests(in);
  check_handshake(in);
  return 0;
}
