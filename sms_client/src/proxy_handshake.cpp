#include "proxy_handshake.h"

#include <cctype>
#include <cstring>

namespace parleto::proxy {
namespace {

constexpr uint8_t kSocks4Version = 4;
constexpr uint8_t kSocks5Version = 5;
constexpr uint8_t kCommandConnect = 1;
constexpr uint8_t kGranted4 = 0x5A;
constexpr uint8_t kMethodNone = 0;
constexpr uint8_t kMethodUserPassword = 2;
constexpr uint8_t kAuthVersion = 1;
constexpr uint8_t kAddressIpv4 = 1;
constexpr uint8_t kAddressDomain = 3;
constexpr uint8_t kAddressIpv6 = 4;

void refuse(std::string* refusal, const char* why) {
  if (refusal) *refusal = why;
}

bool append_port(ProxyRequest& request, uint16_t port) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)};
  return request.append(bytes, sizeof bytes);
}

// A C string from the host cannot hold a 0 byte, but a std::string can: one
// would cut a SOCKS4a name short or end the HTTP request line early.
bool has_nul(const std::string& text) {
  return text.find('\0') != std::string::npos;
}

// CR or LF in a field of the HTTP request would let it add header lines.
bool has_line_break(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

bool starts_with_nocase(const uint8_t* data, size_t size, const char* prefix) {
  const size_t length = std::strlen(prefix);
  if (size < length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (std::tolower(data[i]) != std::tolower(static_cast<unsigned char>(prefix[i]))) return false;
  }
  return true;
}

}  // namespace

bool ProxyRequest::append(const void* data, size_t count) {
  if (count > bytes_.size() - size_) return false;
  if (count > 0) std::memcpy(bytes_.data() + size_, data, count);
  size_ += count;
  return true;
}

std::optional<ProxyRequest> socks4_request(std::optional<uint32_t> server_ipv4,
                                           const std::string& host, uint16_t port,
                                           std::string* refusal) {
  ProxyRequest request;
  request.append_byte(kSocks4Version);
  request.append_byte(kCommandConnect);
  append_port(request, port);
  // 0.0.0.1 asks the proxy to resolve the name that follows the user id.
  const uint8_t unresolved[4] = {0, 0, 0, 1};
  if (server_ipv4)
    request.append(&*server_ipv4, 4);
  else
    request.append(unresolved, sizeof unresolved);
  request.append_byte(0);  // empty user id
  if (!server_ipv4) {
    if (has_nul(host)) {
      refuse(refusal, "the server host name holds a 0 byte");
      return std::nullopt;
    }
    if (!request.append_text(host) || !request.append_byte(0)) {
      refuse(refusal, "the server host name is too long for the request");
      return std::nullopt;
    }
  }
  return request;
}

ProxyRequest socks5_greeting(bool with_user) {
  ProxyRequest request;
  request.append_byte(kSocks5Version);
  if (with_user) {
    const uint8_t methods[3] = {2, kMethodNone, kMethodUserPassword};
    request.append(methods, sizeof methods);
  } else {
    const uint8_t methods[2] = {1, kMethodNone};
    request.append(methods, sizeof methods);
  }
  return request;
}

std::optional<ProxyRequest> socks5_credentials(const std::string& user, const std::string& password,
                                               std::string* refusal) {
  if (user.size() > kSocks5FieldLimit) {
    refuse(refusal, "the proxy user name is longer than 255 bytes");
    return std::nullopt;
  }
  if (password.size() > kSocks5FieldLimit) {
    refuse(refusal, "the proxy password is longer than 255 bytes");
    return std::nullopt;
  }
  ProxyRequest request;
  // 3 + 255 + 255 bytes always fit the area.
  request.append_byte(kAuthVersion);
  request.append_byte(static_cast<uint8_t>(user.size()));
  request.append_text(user);
  request.append_byte(static_cast<uint8_t>(password.size()));
  request.append_text(password);
  return request;
}

std::optional<ProxyRequest> socks5_connect(const std::string& host, uint16_t port,
                                           std::string* refusal) {
  if (host.size() > kSocks5FieldLimit) {
    refuse(refusal, "the server host name is longer than 255 bytes");
    return std::nullopt;
  }
  ProxyRequest request;
  const uint8_t head[4] = {kSocks5Version, kCommandConnect, 0, kAddressDomain};
  request.append(head, sizeof head);
  request.append_byte(static_cast<uint8_t>(host.size()));
  request.append_text(host);
  append_port(request, port);
  return request;
}

std::optional<ProxyRequest> http_connect(const std::string& host, uint16_t port,
                                         const std::string& user, const std::string& password,
                                         std::string* refusal) {
  if (has_nul(host) || has_line_break(host)) {
    refuse(refusal, "the server host name holds a 0 byte or a line break");
    return std::nullopt;
  }
  ProxyRequest request;
  bool fits = request.append_text("CONNECT ") && request.append_text(host) &&
              request.append_text(":" + std::to_string(port) + " HTTP/1.0\r\n");
  if (!user.empty()) {
    // Base64 carries any byte safely, so the credentials need no check.
    fits = fits && request.append_text("Proxy-Authorization: Basic ") &&
           request.append_text(base64(user + ":" + password)) && request.append_text("\r\n");
  }
  fits = fits && request.append_text("\r\n");
  if (!fits) {
    refuse(refusal, "the CONNECT request would be longer than 520 bytes");
    return std::nullopt;
  }
  return request;
}

std::string base64(const std::string& text) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((text.size() + 2) / 3 * 4);
  size_t i = 0;
  auto byte = [&text](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(text[at])); };
  for (; i + 3 <= text.size(); i += 3) {
    const uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(group >> shift) & 0x3F];
  }
  const size_t rest = text.size() - i;
  if (rest > 0) {
    const uint32_t group = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    out += kAlphabet[(group >> 18) & 0x3F];
    out += kAlphabet[(group >> 12) & 0x3F];
    out += rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    out += '=';
  }
  return out;
}

bool socks4_granted(const uint8_t* reply, size_t size) {
  return size == kSocks4ReplySize && reply[0] == 0 && reply[1] == kGranted4;
}

Socks5Method socks5_method(const uint8_t* reply, size_t size, bool with_user) {
  if (size != kSocks5MethodReplySize || reply[0] != kSocks5Version) return Socks5Method::kRefused;
  if (with_user && reply[1] == kMethodUserPassword) return Socks5Method::kUserPassword;
  return reply[1] == kMethodNone ? Socks5Method::kNone : Socks5Method::kRefused;
}

bool socks5_authenticated(const uint8_t* reply, size_t size) {
  return size == kSocks5AuthReplySize && reply[1] == 0;
}

bool socks5_connected(const uint8_t* reply, size_t size) {
  if (size < kSocks5ConnectReplySize || reply[0] != kSocks5Version || reply[1] != 0) return false;
  // An address type of no known length is taken with its ten bytes.
  return size == socks5_connect_reply_size(reply, size).value_or(kSocks5ConnectReplySize);
}

std::optional<size_t> socks5_connect_reply_size(const uint8_t* reply, size_t size) {
  if (size < 5) return std::nullopt;
  switch (reply[3]) {
    case kAddressIpv4:
      return kSocks5ConnectReplySize;
    case kAddressIpv6:
      return 22;
    case kAddressDomain:
      return size_t{7} + reply[4];
    default:
      return std::nullopt;
  }
}

bool http_granted(const uint8_t* reply, size_t size) {
  return starts_with_nocase(reply, size, "HTTP/1.0 200") ||
         starts_with_nocase(reply, size, "HTTP/1.1 200");
}

bool http_header_complete(const uint8_t* reply, size_t size) {
  if (size >= 4 && std::memcmp(reply + size - 4, "\r\n\r\n", 4) == 0) return true;
  return size >= 2 && reply[size - 2] == '\n' && reply[size - 1] == '\n';
}

std::string describe_reply(const uint8_t* reply, size_t size, bool as_text) {
  if (size == 0) return "no reply";
  std::string out;
  constexpr size_t kShown = 48;
  if (as_text) {
    for (size_t i = 0; i < size && i < kShown && reply[i] != '\r' && reply[i] != '\n'; ++i)
      out += std::isprint(reply[i]) ? static_cast<char>(reply[i]) : '?';
    return "\"" + out + "\"";
  }
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < size && i < kShown / 2; ++i) {
    if (!out.empty()) out += ' ';
    out += kHex[reply[i] >> 4];
    out += kHex[reply[i] & 0xF];
  }
  if (size > kShown / 2) out += " ...";
  return out;
}

}  // namespace parleto::proxy
