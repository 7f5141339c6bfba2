// Sms_Proxy.
#include "parleto.h"
#include "proxy_settings.h"
#include "trace.h"

extern "C" PARLETO_API int32_t PARLETO_CALL Sms_Proxy(int32_t type, const char* host, uint16_t port,
                                                      const char* user, const char* password) {
  // The lookup runs on the host's thread, before the lock is taken, so that
  // a connect taking a snapshot meanwhile never waits for the resolver.
  parleto::ProxySettings settings = parleto::proxy_settings_from(type, host, port, user, password);
  parleto::wire_log().note(("proxy set: " + parleto::describe(settings)).c_str());
  parleto::store_proxy(std::move(settings));
  return 0;
}
