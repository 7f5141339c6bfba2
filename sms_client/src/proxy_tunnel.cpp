// Placeholder until the proxy engineer's version lands: no handshake yet.
#include "proxy_tunnel.h"

namespace parleto {

bool open_tunnel(const TcpSocket&, const ProxySettings&, const TunnelTarget&, WakeSignal&,
                 const std::function<bool()>&, std::string* failure) {
  if (failure) *failure = "proxy handshakes are not built yet";
  return false;
}

}  // namespace parleto
