// The gateway transport: every message is one HTTP/1.0 POST to the
// service's gateway page (port 80 of the service's host, through libcurl),
// and the reply's messages are dispatched on the sending thread before the
// send returns. A poll thread sends a keep-alive whenever 16,666 ms have
// passed since the last send, since the service can answer (and push
// inbound messages) only when asked.
//
// Every transfer is bounded by its request's time limit (the keep-alive's
// by the Sms_Connect time-out), and ends at once when the link is closed or
// a new session begins: the transfer waits on the connection's wake signal
// beside its own socket. Two transfers may run at once (a host thread and
// the poll thread); each has its own handle.
//
// The site setting PARLETO_GATEWAY_CONNECT_TO (read at every Sms_Connect)
// sends the gateway's requests elsewhere without changing them:
// "HOST:80:ADDRESS:PORT" entries, comma-separated, each taking the place of
// HOST's port 80 (tests point it at the simulator's gateway on loopback).
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "gateway_http.h"
#include "transport.h"

namespace parleto {

// Replies whose content announces more than this are refused whole: the
// exchange ends with 1 and nothing is dispatched.
constexpr size_t kLargestGatewayReply = 16u << 20;

class GatewayTransport final : public Transport {
 public:
  explicit GatewayTransport(LinkCore& core) : core_(core) {}
  GatewayTransport(const GatewayTransport&) = delete;
  GatewayTransport& operator=(const GatewayTransport&) = delete;

  bool connect(const LinkTarget& target, uint64_t session) override;
  void run(uint64_t session) override;
  int send(const WireMessage& message, uint64_t session, const WaitLimit* limit,
           TurnMode mode) override;
  void wake_senders() override {}
  void close() override { open_.store(false); }
  bool link_up() const override { return open_.load(); }

 private:
  struct Settings {
    std::string url;
    std::string agent;
    std::string connect_to;
    std::string host;
    uint32_t limit_ms = 0;
  };
  Settings settings() const;
  int exchange(const WireMessage& message, uint64_t session, const WaitLimit* limit, TurnMode mode);

  LinkCore& core_;
  mutable std::mutex settings_mutex_;  // exchanges of an old session may still read them
  Settings settings_;
  std::atomic<bool> open_{false};
  GatewayHandles handles_;
};

}  // namespace parleto
