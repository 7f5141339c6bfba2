#include "proxy_settings.h"

#include <cstring>
#include <mutex>

namespace parleto {
namespace {

std::mutex& settings_mutex() {
  static std::mutex m;
  return m;
}

ProxySettings& settings() {
  static ProxySettings s;
  return s;
}

std::string text_or_empty(const char* text) {
  return text ? std::string(text) : std::string();
}

const char* kind_name(int32_t type) {
  switch (static_cast<ProxyKind>(type)) {
    case ProxyKind::kDirect:
      return "no proxy";
    case ProxyKind::kSocks4:
    case ProxyKind::kSocks4Too:
      return "SOCKS4 proxy";
    case ProxyKind::kSocks5:
      return "SOCKS5 proxy";
    case ProxyKind::kHttpConnect:
      return "HTTP CONNECT proxy";
  }
  return "proxy of unsupported type";
}

}  // namespace

ProxySettings proxy_snapshot() {
  std::lock_guard lock(settings_mutex());
  return settings();
}

void store_proxy(ProxySettings s) {
  std::lock_guard lock(settings_mutex());
  settings() = std::move(s);
}

ProxySettings proxy_settings_from(int32_t type, const char* host, uint16_t port, const char* user,
                                  const char* password) {
  ProxySettings s;
  s.type = type;
  s.port = port;
  // Measured before anything is copied: a longer field is refused whole,
  // rather than cut to 63 bytes into a host or credential that is not the
  // one the host gave.
  const struct {
    const char* text;
    const char* what;
  } fields[] = {{host, "host"}, {user, "user name"}, {password, "password"}};
  for (const auto& field : fields) {
    if (field.text && std::strlen(field.text) > ProxySettings::kMaxFieldLength) {
      s.refusal = std::string("the proxy ") + field.what + " is longer than 63 bytes";
      return s;
    }
  }
  s.host = text_or_empty(host);
  s.user = text_or_empty(user);
  s.password = text_or_empty(password);
  if (s.direct()) return s;
  std::string failure;
  s.address = resolve_remote(s.host, port, &failure);
  if (!s.address) s.refusal = "cannot resolve the proxy host " + s.host + ": " + failure;
  return s;
}

std::string describe(const ProxySettings& s) {
  std::string out = kind_name(s.type);
  if (s.direct()) return out;
  if (s.type < 0 || s.type > static_cast<int32_t>(ProxyKind::kHttpConnect))
    out += " " + std::to_string(s.type);
  if (!s.host.empty()) out += " at " + s.host + ":" + std::to_string(s.port);
  if (s.address) {
    const std::string address = describe(*s.address);
    if (address != s.host + ":" + std::to_string(s.port))
      out += " (" + address.substr(0, address.rfind(':')) + ")";
  }
  if (!s.user.empty()) out += ", with user name and password";
  if (!s.refusal.empty()) out += ", refused: " + s.refusal;
  return out;
}

}  // namespace parleto
