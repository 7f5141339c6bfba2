// SMS service simulator: listens on TCP port 2036 of a given loopback
// address, decodes and decompresses every message it receives (liblzo2),
// records it, and answers like the service: logins (accept, refuse, refuse
// with code 6, with or without the CM record), keep-alives, and default
// replies for every other command of the protocol, each replaceable.
// Scriptable faults: drop the connections, mute commands (go silent), delay
// replies, push arbitrary or corrupt messages.
//
// One thread serves the listening socket and every connection with poll().
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "body_layouts.h"
#include "message_header.h"

namespace sms_sim {

using parleto::Bytes;

constexpr uint16_t kServicePort = 2036;

// One message as received from a client.
struct Received {
  int connection = 0;  // 1 for the first accepted connection, 2 for the next...
  parleto::HeaderBytes header_bytes{};
  parleto::MessageHeader header;
  Bytes wire_body;      // as on the wire
  Bytes body;           // decompressed (or the wire body when not compressed)
  bool decoded = true;  // false when decompression failed
};

// One message to send to a client.
struct Outgoing {
  Outgoing() = default;
  Outgoing(uint8_t command_code, Bytes message_body, bool compressed = true)
      : command(command_code), body(std::move(message_body)), compress(compressed) {}
  // Bytes sent exactly as given (a crafted or corrupt message).
  static Outgoing bytes(Bytes raw_bytes) {
    Outgoing out;
    out.raw = std::move(raw_bytes);
    return out;
  }

  uint8_t command = 0;
  Bytes body;
  bool compress = true;
  Bytes raw;  // when not empty, sent instead of a message built from the fields
};

struct LoginBehaviour {
  enum class Mode { kAccept, kRefuse, kNoReply };
  Mode mode = Mode::kAccept;
  uint8_t refuse_code = 1;
  uint32_t login_id = 0x1234;
  bool with_cm_record = true;  // 360-byte reply instead of 252 bytes
  parleto::CmRecord cm_record = default_cm_record();
  uint32_t account_flags = 0;

  static parleto::CmRecord default_cm_record();
};

// Standing faults of the service, for soak tests and manual trials. The
// link drop of the moment is drop_connections().
enum class Fault {
  kNone,
  kCloseOnMessage,  // closes a connection as soon as a message arrives, unanswered
  kNoise,           // answers every message with random bytes instead of a reply
  kSilent,          // receives and records, never answers
};
// "none", "close", "noise", "silent" (the --fault values of parleto-sim).
std::optional<Fault> fault_from_name(const std::string& name);

// Builds the replies to one received message (empty: no reply).
using Responder = std::function<std::vector<Outgoing>(const Received&)>;

class Simulator {
 public:
  explicit Simulator(std::string address);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Binds address:2036 and starts serving. False when the address cannot be
  // bound (`error()` tells why).
  bool start();
  void stop();
  const std::string& address() const { return address_; }
  const std::string& error() const { return error_; }

  // Behaviour (may be changed while running).
  void set_login(const LoginBehaviour& behaviour);
  void set_responder(uint8_t command, Responder responder);
  void mute(uint8_t command, bool muted = true);  // receive and record, never answer
  void mute_all(bool muted = true);
  void set_reply_delay(std::chrono::milliseconds delay);
  void set_fault(Fault fault);
  // Closes every client connection now (the service dropping the link).
  void drop_connections();
  // Sends to the most recent connection.
  void push(const Outgoing& message);
  void push_raw(const Bytes& bytes);

  // Observation.
  std::vector<Received> received() const;
  // Forgets the messages received so far (long runs).
  void clear_received();
  size_t count(uint8_t command) const;
  int connections_accepted() const;
  int open_connections() const;
  // Waits (real time) until `ready` holds for the record of received
  // messages; false when `limit` passed first.
  bool wait_until(const std::function<bool(const std::vector<Received>&)>& ready,
                  std::chrono::milliseconds limit) const;
  bool wait_for_count(uint8_t command, size_t count, std::chrono::milliseconds limit) const;
  bool wait_for_connections(int accepted, std::chrono::milliseconds limit) const;

  // Encodes a message as it goes on the wire (header and body).
  static Bytes encode(const Outgoing& message, uint32_t login_id);

 private:
  struct Client;
  void serve();
  void accept_client();
  bool read_from(Client& client);
  // False when the connection is to be closed.
  bool handle(Client& client, Received message);
  Bytes noise();
  std::vector<Outgoing> answer(const Received& message);
  std::vector<Outgoing> answer_login();
  void send_due();
  void close_client(Client& client);
  void wake();

  std::string address_;
  std::string error_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::vector<Received> received_;
  int accepted_ = 0;
  LoginBehaviour login_;
  uint32_t granted_login_id_ = 0;
  std::map<uint8_t, Responder> responders_;
  std::set<uint8_t> muted_;
  bool mute_all_ = false;
  std::chrono::milliseconds delay_{0};
  bool drop_requested_ = false;
  Fault fault_ = Fault::kNone;
  std::mt19937 noise_random_{20361};
  struct Pending {
    std::chrono::steady_clock::time_point due;
    int connection;
    Bytes bytes;
  };
  std::vector<Pending> pending_;
};

// Replies of the service to the requests of the message operations, used as
// the simulator's defaults.
std::vector<Outgoing> default_reply(const Received& message);

}  // namespace sms_sim
