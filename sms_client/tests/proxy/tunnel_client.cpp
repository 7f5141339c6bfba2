#include "tunnel_client.h"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>

#include "platform/clock.h"

namespace parleto_test {

parleto::ProxySettings proxy_at(int32_t type, const std::string& address, uint16_t port,
                                const char* user, const char* password) {
  return parleto::proxy_settings_from(type, address.c_str(), port, user, password);
}

TunnelResult open_through(const parleto::ProxySettings& settings, const std::string& target_host,
                          parleto::WakeSignal& wake, const std::atomic<bool>* abandoned) {
  TunnelResult result;
  if (!settings.address) {
    result.failure = "no proxy address: " + settings.refusal;
    return result;
  }
  std::function<bool()> gone = [abandoned] { return abandoned && abandoned->load(); };
  result.socket =
      parleto::TcpSocket::connect_to(*settings.address, 5000, wake, gone, &result.failure);
  if (!result.socket.valid()) return result;
  const parleto::TunnelTarget target = parleto::tunnel_target(settings, target_host, 2036);
  const uint32_t start = platform::tick_ms();
  result.opened =
      parleto::open_tunnel(result.socket, settings, target, wake, gone, &result.failure);
  result.ticks = platform::ticks_since(start);
  return result;
}

TunnelResult open_through(const parleto::ProxySettings& settings, const std::string& target_host) {
  parleto::WakeSignal wake;
  return open_through(settings, target_host, wake);
}

std::string read_some(const parleto::TcpSocket& socket, size_t count, int real_ms) {
  std::string out;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(real_ms);
  while (out.size() < count && std::chrono::steady_clock::now() < until) {
    pollfd p{socket.fd(), POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    char buffer[512];
    ssize_t rc = ::recv(socket.fd(), buffer, std::min(sizeof buffer, count - out.size()), 0);
    if (rc <= 0) break;
    out.append(buffer, static_cast<size_t>(rc));
  }
  return out;
}

}  // namespace parleto_test
