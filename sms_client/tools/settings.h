// The settings file of parleto: "key = value" lines (see parleto(1)).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace parleto_tool {

// Proxy types as Sms_Proxy takes them.
enum class ProxyType : int32_t { kNone = 0, kSocks4 = 1, kSocks5 = 3, kHttp = 4 };

struct Settings {
  std::string path;  // the file they were read from
  std::string server;
  int32_t account = 0;
  std::string user;
  std::optional<std::string> password;
  bool gateway = false;
  uint32_t timeout_seconds = 15;
  ProxyType proxy = ProxyType::kNone;
  std::string proxy_host;
  uint16_t proxy_port = 0;
  std::string proxy_user;
  std::optional<std::string> proxy_password;
};

// The file named by --config, else $XDG_CONFIG_HOME/parleto/config, else
// ~/.config/parleto/config. Empty when none can be named (no HOME).
std::string default_settings_path();

// Reads and checks the file. On failure returns nullopt and sets `error`
// to a message naming the file (and the line, where one is at fault).
std::optional<Settings> read_settings(const std::string& path, std::string& error);

// The same for the file's content `text` and its permission bits `mode`.
std::optional<Settings> parse_settings(const std::string& path, const std::string& text,
                                       unsigned mode, std::string& error);

}  // namespace parleto_tool
