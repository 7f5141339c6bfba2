// Placeholder until the proxy engineer's version lands.
#include "parleto.h"
#include "proxy_settings.h"

extern "C" PARLETO_API int32_t PARLETO_CALL Sms_Proxy(int32_t type, const char* host, uint16_t port,
                                                      const char* user, const char* password) {
  parleto::ProxySettings s;
  s.type = type;
  s.host = host ? host : "";
  s.port = port;
  s.user = user ? user : "";
  s.password = password ? password : "";
  parleto::store_proxy(std::move(s));
  return 0;
}
