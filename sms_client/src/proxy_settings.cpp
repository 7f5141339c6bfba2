// Placeholder until the proxy engineer's version lands: settings kept under a lock.
#include "proxy_settings.h"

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
}  // namespace

ProxySettings proxy_snapshot() {
  std::lock_guard lock(settings_mutex());
  return settings();
}

void store_proxy(ProxySettings s) {
  std::lock_guard lock(settings_mutex());
  settings() = std::move(s);
}

}  // namespace parleto
