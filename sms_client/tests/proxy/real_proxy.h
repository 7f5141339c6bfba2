// A real proxy program (danted, tinyproxy) started by a test on a loopback
// address with a configuration file of the test's own, in a temporary
// directory, and stopped by its process id. As root it runs as nobody
// (setpriv), as CI does; as any other user it runs as that user.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace parleto_test {

class RealProxy {
 public:
  enum class Program { kDanted, kTinyproxy };

  // The program's path, or empty when it is not installed.
  static std::string installed(Program program);

  // `config` is the whole configuration file; the proxy must listen on
  // `address`:`port`.
  RealProxy(Program program, std::string config, std::string address, uint16_t port);
  ~RealProxy();
  RealProxy(const RealProxy&) = delete;
  RealProxy& operator=(const RealProxy&) = delete;

  // Starts it and waits until it accepts connections; false with `why`
  // (its log included) when it does not within a few seconds.
  bool start(std::string& why);
  const std::string& address() const { return address_; }
  uint16_t port() const { return port_; }
  // The configuration and log directory (for the proxy's log file).
  const std::string& directory() const { return directory_; }

 private:
  std::string log() const;

  Program program_;
  std::string config_;
  std::string address_;
  uint16_t port_;
  std::string directory_;
  pid_t pid_ = -1;
};

// danted configuration for `address`:`port` without authentication (it
// then also picks method 0 for a client that offers user/password).
std::string danted_config(const std::string& address, uint16_t port);
// tinyproxy configuration for `address`:`port` allowing CONNECT to 2036,
// with Basic authentication when `user` is not empty.
std::string tinyproxy_config(const std::string& address, uint16_t port, const std::string& user,
                             const std::string& password);

}  // namespace parleto_test
