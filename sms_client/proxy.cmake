# The proxy handshakes of the socket transport: settings, the handshake
# bytes, the tunnel, the Sms_Proxy export; their tests and fuzz targets.
target_sources(parleto_runtime PRIVATE
  src/proxy_settings.cpp
  src/proxy_tunnel.cpp
  src/proxy_exports.cpp)
