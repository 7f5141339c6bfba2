/*
 * Finds, reads and checks the settings file. read_settings opens it, takes size and mode from the
 * open descriptor and hands the text to parse_settings, which splits it into lines and lets apply
 * check and store one key at a time. Rules that involve several keys or the file's mode are tested
 * after the last line, since keys may come in any order. The first problem ends the work: the
 * caller gets no settings and one message, with the line number when a line is at fault.
 */
#include "settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace parleto_tool {
namespace {

// Sms_Connect's limit for the host name; Sms_Proxy's for its fields.
constexpr size_t kLongestServer = 63;
constexpr size_t kLongestProxyField = 63;
// The library waits at most about 24 days.
constexpr uint64_t kLongestTimeoutSeconds = 24ull * 24 * 3600;
// A settings file is small; anything larger is not one.
constexpr off_t kLargestFile = 64 * 1024;

// Blanks inside the text stay. \r is cut too, so that a file with CRLF line ends reads the same.
std::string trim(const std::string& text) {
  const char* blanks = " \t\r";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool parse_unsigned(const std::string& text, uint64_t limit, uint64_t& out) {
  // Twelve digits make at most 999999999999, so the sum below cannot overflow and `limit` can wait
  // until after the loop. Leading zeros count as digits: thirteen are refused however small the
  // value. `out` is written only on success.
  if (text.empty() || text.size() > 12) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > limit) return false;
  out = value;
  return true;
}

// Case matters: On or YES gives nullopt, which apply reports as an error.
std::optional<bool> parse_switch(const std::string& text) {
  for (const char* on : {"on", "yes", "true", "1"})
    if (text == on) return true;
  for (const char* off : {"off", "no", "false", "0"})
    if (text == off) return false;
  return std::nullopt;
}

std::optional<ProxyType> parse_proxy(const std::string& text) {
  if (text == "none") return ProxyType::kNone;
  if (text == "socks4") return ProxyType::kSocks4;
  if (text == "socks5") return ProxyType::kSocks5;
  if (text == "http") return ProxyType::kHttp;
  return std::nullopt;
}

bool read_whole(int fd, std::string& text) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(buffer, static_cast<size_t>(got));
    // read_settings has compared st_size already, but the file may grow while it is read. Exactly
    // 65536 bytes still pass.
    if (text.size() > static_cast<size_t>(kLargestFile)) return false;
  }
}

// Applies one key; an empty string when it fits, else why not.
std::string apply(Settings& s, const std::string& key, const std::string& value) {
  uint64_t number = 0;
  if (key == "server") {
    if (value.empty()) return "server is empty";
    if (value.size() > kLongestServer) return "server is longer than 63 characters";
    s.server = value;
  } else if (key == "account") {
    if (!parse_unsigned(value, INT32_MAX, number))
      return "account must be a number from 0 to 2147483647";
    s.account = static_cast<int32_t>(number);
  } else if (key == "user") {
    s.user = value;
  } else if (key == "password") {
    s.password = value;
  } else if (key == "gateway") {
    const auto on = parse_switch(value);
    if (!on) return "gateway must be on or off";
    s.gateway = *on;
  } else if (key == "timeout") {
    if (!parse_unsigned(value, kLongestTimeoutSeconds, number))
      return "timeout must be a number of seconds from 0 to 2073600";
    s.timeout_seconds = static_cast<uint32_t>(number);
  } else if (key == "proxy") {
    const auto type = parse_proxy(value);
    if (!type) return "proxy must be none, socks4, socks5 or http";
    s.proxy = *type;
  } else if (key == "proxy-host") {
    if (value.size() > kLongestProxyField) return "proxy-host is longer than 63 bytes";
    s.proxy_host = value;
  } else if (key == "proxy-port") {
    // 0 is refused here, so parse_settings can take a proxy_port of 0 as not given.
    if (!parse_unsigned(value, 65535, number) || number == 0)
      return "proxy-port must be a port number from 1 to 65535";
    s.proxy_port = static_cast<uint16_t>(number);
  } else if (key == "proxy-user") {
    if (value.size() > kLongestProxyField) return "proxy-user is longer than 63 bytes";
    s.proxy_user = value;
  } else if (key == "proxy-password") {
    if (value.size() > kLongestProxyField) return "proxy-password is longer than 63 bytes";
    s.proxy_password = value;
  } else {
    return "unknown key '" + key + "'";
  }
  return "";
}

}  // namespace

std::string default_settings_path() {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  // XDG_CONFIG_HOME counts only when it is an absolute path; a relative one is ignored.
  if (config_home && config_home[0] == '/') return std::string(config_home) + "/parleto/config";
  const char* home = std::getenv("HOME");
  // An empty HOME counts like a missing one; main answers the empty path by asking for --config.
  if (home && *home) return std::string(home) + "/.config/parleto/config";
  return "";
}

std::optional<Settings> read_settings(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat status {};
  std::string text;
  // fstat works on the open descriptor, so the mode checked later belongs to the very file that is
  // read, even if the path is replaced meanwhile. S_ISREG keeps out directories and devices, and
  // the order of the tests means that a file too large is not read at all.
  const bool read_ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                       status.st_size <= kLargestFile && read_whole(fd, text);
  close(fd);
  if (!read_ok) {
    error = path + ": not a readable settings file of at most 64 KiB";
    return std::nullopt;
  }
  return parse_settings(path, text, status.st_mode, error);
}

std::optional<Settings> parse_settings(const std::string& path, const std::string& text,
                                       unsigned mode, std::string& error) {
  Settings settings;
  settings.path = path;
  std::map<std::string, size_t> seen;  // key -> line it was given on
  size_t line_number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may lack its newline: end is then text.size(), start becomes one more, and the
    // loop stops.
    if (end == std::string::npos) end = text.size();
    const std::string line = trim(text.substr(start, end - start));
    start = end + 1;
    ++line_number;
    // A # starts a comment only at the front of a line: `user = a#b` keeps a#b.
    if (line.empty() || line[0] == '#') continue;
    const std::string where = path + ":" + std::to_string(line_number) + ": ";
    // The first = separates, so `password = a=b` gives the value a=b.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
      error = where + "expected 'key = value'";
      return std::nullopt;
    }
    const std::string key = trim(line.substr(0, equals));
    const std::string value = trim(line.substr(equals + 1));
    // Tested before apply, so a second value does not replace the first.
    if (auto earlier = seen.find(key); earlier != seen.end()) {
      error =
          where + key + " is given twice (first on line " + std::to_string(earlier->second) + ")";
      return std::nullopt;
    }
    if (std::string why = apply(settings, key, value); !why.empty()) {
      error = where + why;
      return std::nullopt;
    }
    seen.emplace(key, line_number);
  }

  if (settings.server.empty()) {
    error = path + ": no server given (server = HOST)";
    return std::nullopt;
  }
  // Account 0 is valid, so a missing account shows only in `seen`, not in the value.
  if (!seen.count("account")) {
    error = path + ": no account given (account = NUMBER)";
    return std::nullopt;
  }
  if (settings.proxy != ProxyType::kNone && (settings.proxy_host.empty() || !settings.proxy_port)) {
    error = path + ": a proxy needs proxy-host and proxy-port";
    return std::nullopt;
  }
  // Anyone who may read the file has the passwords; anyone who may write it
  // could send them elsewhere.
  const bool holds_secret = settings.password || settings.proxy_password;
  // A password key with an empty value still sets the optional, so `password =` also needs a
  // private file. Mode 0640 has the group's read bit and is refused; the shifts print its three
  // octal digits as 640, leaving out the file type bits of st_mode. 0600 and 0400 pass.
  if (holds_secret && (mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH))) {
    error = path + ": holds a password but other users may read or change it (mode " +
            std::to_string((mode >> 6) & 7) + std::to_string((mode >> 3) & 7) +
            std::to_string(mode & 7) + "); run: chmod 600 " + path;
    return std::nullopt;
  }
  return settings;
}

}  // namespace parleto_tool
