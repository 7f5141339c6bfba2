// The transport under the connection: how messages reach the service and
// how its messages come back. The socket transport keeps one TCP link
// (directly or through a proxy) with a receive thread that reads, keeps the
// link alive and rebuilds it; the gateway transport posts every message to
// the service's gateway page and dispatches what each reply carries, with a
// poll thread that sends keep-alives. The session, the login, the result
// slots, the busy turn and the dispatcher above do not know which one runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "link_core.h"
#include "proxy_settings.h"
#include "reply_signal.h"

namespace parleto {

// What an open goes to.
struct LinkTarget {
  std::string host;  // the server host as the host application gave it
  // The server's address, resolved for a direct connection (none when the
  // connection goes through a proxy, which resolves the name itself).
  std::optional<RemoteAddress> remote;
  // The proxy settings of the moment (direct when none are set).
  ProxySettings proxy;
  uint32_t connect_limit_ms = 0;  // longest wait for one connect, rebuilds included
};

enum class TurnMode {
  kWait,    // waits for the transport's sender turn (within the limit)
  kIfFree,  // sends only when nobody else is sending (idle keep-alives)
};

class Transport {
 public:
  virtual ~Transport() = default;

  // Under the connection's lifecycle lock, with no worker thread running:
  // connects (socket) or prepares the exchanges (gateway). False when that
  // fails or `session` is overtaken meanwhile (the core's wake is raised
  // then, and every wait here ends at once).
  virtual bool connect(const LinkTarget& target, uint64_t session) = 0;
  // The worker thread's work, until `session` stops running.
  virtual void run(uint64_t session) = 0;
  // Sends one message of `session`: nothing (-1) once the session is
  // overtaken. Waiting and sending end when `limit` (may be null: the
  // transport's own bound) passes. Socket: the bytes of the last send loop,
  // 0 when nothing could be sent, -1 on a socket error or a message sent in
  // part. Gateway: 1, or 0 when a record of the reply did not decompress;
  // the reply's messages are dispatched on the calling thread before it
  // returns.
  virtual int send(const WireMessage& message, uint64_t session, const WaitLimit* limit,
                   TurnMode mode) = 0;
  // A new session began: senders of the old one give up at once. Never waits.
  virtual void wake_senders() = 0;
  // Closes what is open. Called holding the lifecycle lock once the worker
  // has stopped, or on the worker thread itself (from the handler).
  virtual void close() = 0;
  virtual bool link_up() const = 0;
};

}  // namespace parleto
