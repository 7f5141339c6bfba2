// A service host that no longer answers: its port takes no new connection
// and answers nothing, so a connect to it waits for the system's SYN
// retries (minutes). A listener with a full accept queue behaves so on
// loopback.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sms_simulator.h"

namespace parleto_test {

class UnansweringService {
 public:
  explicit UnansweringService(const std::string& address) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(sms_sim::kServicePort);
    inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    listening_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                 ::listen(listener_, 0) == 0;
    // Fill the accept queue, whoever gets there first.
    for (int i = 0; i < 4; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      fillers_.push_back(fd);
    }
  }
  ~UnansweringService() {
    for (int fd : fillers_) ::close(fd);
    ::close(listener_);
  }
  UnansweringService(const UnansweringService&) = delete;
  UnansweringService& operator=(const UnansweringService&) = delete;
  bool listening() const { return listening_; }

 private:
  int listener_ = -1;
  bool listening_ = false;
  std::vector<int> fillers_;
};

}  // namespace parleto_test
