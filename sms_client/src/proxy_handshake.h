// The bytes of the three proxy handshakes: every request the client sends
// and the check of every reply the proxy gives. No socket here: the tunnel
// (proxy_tunnel.cpp) sends what these build and hands back what it read.
//
// Requests are built in a fixed area (ProxyRequest); a request that would
// not fit, or a field that its one-byte length cannot carry, is refused
// before anything is sent, whatever the settings hold.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace parleto::proxy {

// The largest request: a SOCKS5 user/password sub-negotiation with fields
// of 255 bytes each takes 513. The longest HTTP CONNECT request that
// Sms_Proxy's and Sms_Connect's limits allow (63-byte host, user and
// password) takes 290.
constexpr size_t kRequestCapacity = 520;
// One-byte lengths of SOCKS5.
constexpr size_t kSocks5FieldLimit = 255;

class ProxyRequest {
 public:
  // False, leaving the request as it was, when `count` bytes do not fit.
  bool append(const void* data, size_t count);
  bool append_byte(uint8_t byte) { return append(&byte, 1); }
  bool append_text(const std::string& text) { return append(text.data(), text.size()); }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return size_; }

 private:
  std::array<uint8_t, kRequestCapacity> bytes_{};
  size_t size_ = 0;
};

// Each builder returns the request, or nothing with `refusal` (may be null)
// saying why, never quoting a credential.

// SOCKS4 connect with an empty user id: to `server_ipv4` (network byte
// order) when the server host resolved here, else the SOCKS4a form
// (0.0.0.1 and the host name with its terminator).
std::optional<ProxyRequest> socks4_request(std::optional<uint32_t> server_ipv4,
                                           const std::string& host, uint16_t port,
                                           std::string* refusal = nullptr);

// SOCKS5 greeting: methods "none" and, with a user, "user/password".
ProxyRequest socks5_greeting(bool with_user);
// SOCKS5 user/password sub-negotiation (version 1).
std::optional<ProxyRequest> socks5_credentials(const std::string& user, const std::string& password,
                                               std::string* refusal = nullptr);
// SOCKS5 connect to a domain name.
std::optional<ProxyRequest> socks5_connect(const std::string& host, uint16_t port,
                                           std::string* refusal = nullptr);

// "CONNECT host:port HTTP/1.0", with Basic credentials when `user` is not
// empty (the password may be).
std::optional<ProxyRequest> http_connect(const std::string& host, uint16_t port,
                                         const std::string& user, const std::string& password,
                                         std::string* refusal = nullptr);

// Standard Base64 (RFC 4648 alphabet, "=" padding).
std::string base64(const std::string& text);

// Reply sizes as the handshakes read them.
constexpr size_t kSocks4ReplySize = 8;
constexpr size_t kSocks5MethodReplySize = 2;
constexpr size_t kSocks5AuthReplySize = 2;
constexpr size_t kSocks5ConnectReplySize = 10;  // with an IPv4 bound address
constexpr size_t kHttpReplyLimit = 256;

// Replies. A reply of the wrong size is never accepted.
bool socks4_granted(const uint8_t* reply, size_t size);

enum class Socks5Method { kNone, kUserPassword, kRefused };
// The method the proxy chose, as the client takes it: with a user set, 2
// leads to the sub-negotiation and 0 is accepted without it; without a
// user only 0 is.
Socks5Method socks5_method(const uint8_t* reply, size_t size, bool with_user);
bool socks5_authenticated(const uint8_t* reply, size_t size);
bool socks5_connected(const uint8_t* reply, size_t size);
// The whole length of a SOCKS5 connect reply from its first five bytes:
// 10 with an IPv4 bound address, 22 with IPv6, 7 + n with a domain name of
// n bytes; nothing for another address type. A proxy that binds an IPv6
// address would otherwise leave the rest of its reply in front of the
// service's first message.
std::optional<size_t> socks5_connect_reply_size(const uint8_t* reply, size_t size);

// True when the reply begins, in any letter case, with "HTTP/1.0 200" or
// "HTTP/1.1 200".
bool http_granted(const uint8_t* reply, size_t size);
// True when `reply` ends with the blank line that closes a reply header
// (CR LF CR LF, or a bare LF LF as some proxies send).
bool http_header_complete(const uint8_t* reply, size_t size);

// A reply for the trace: its first bytes in hex, or an HTTP reply's status
// line as text (printable characters only).
std::string describe_reply(const uint8_t* reply, size_t size, bool as_text = false);

}  // namespace parleto::proxy
