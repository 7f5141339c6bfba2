// SMS service simulator: listens on TCP port 2036 of a given loopback
// address, decodes every message it receives with its own wire code
// (wire/: header, LZO1X through liblzo2, every body layout, the password
// cipher), records it, and answers like the service:
//
//   1   login: accept (login id, account flags, with or without the CM
//       record), refuse, refuse with code 6, no reply; the password is
//       checked once one is set (set_password) or changed (command 2)
//   2   password change: accepted (the new password is expected at the next
//       login) or refused (the old one stays)
//   37  available messages: A at 76, B at 136
//   39  filter word list; 239 blocked number list
//   51  status of a message id
//   53  inbound fetch: hands out the queued inbound messages, short form
//   98  cancel of a message id
//   100 keep-alive: echoed
//   101 submit: every item echoed with a status and an increasing message
//       id assigned by the service; the number echoed as received
// and pushes on demand: inbound messages (53 short form, 99 long form) and
// CM record updates (125).
//
// Every reply may be replaced (set_responder) or withheld (mute). Standing
// faults: drop the connections, delay replies, noise, silence, push
// arbitrary or corrupt bytes.
//
// All texts given to or read from the simulator are bytes in the service's
// character set (GBK unless the test chooses otherwise), as on the wire.
//
// The simulator is strict: every message a client sends is checked against
// the protocol (host_checks.h: header constants and lengths, the command's
// body layout, fixed values and zero fill, terminated texts, the login id
// the service granted in an accepted login reply), and so is the client's reading: one that leaves
// more than kOutputLimit of replies unsent is disconnected. Each departure
// counts as a violation of the host (`violations()`); tests assert none.
//
// It serves for as long as it runs in bounded memory: the record keeps the
// latest kReceivedRecord messages and the latest submit batches; counts
// cover everything since the start (or the last clear_received).
//
// One thread serves the listening socket and every connection with poll();
// every public member may be called from any thread while it runs. The
// functions a test installs (responders, submit status and number, message
// status) run on that thread with the simulator's lock held: they must not
// call the simulator.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "service_model.h"
#include "sim_messages.h"
#include "wire/commands.h"
#include "wire/records.h"

namespace sms_sim {

constexpr uint16_t kServicePort = 2036;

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

// How the gateway page (HTTP, on a port of its own on the same address)
// behaves; the default answers every request at once with the marker and
// the messages due for the client.
struct GatewayBehaviour {
  // Waited before the reply is written (a slow gateway). The service's own
  // reply delay (set_reply_delay) holds replies back for a later request.
  std::chrono::milliseconds answer_delay{0};
  bool read_requests = true;  // false: accepts and never reads (a peer that stops reading)
  bool answer = true;         // false: reads, never answers, holds the connection
  // The Content-Length announced instead of the content's own (a peer that
  // lies about it); none at all without `with_length`.
  std::optional<uint64_t> announced_length;
  bool with_length = true;
  // Held open after the reply instead of closed (with a longer length
  // announced: a reply that stops in the middle).
  bool hold_after_reply = false;
  // Replaces the content built from the messages due (the marker and their
  // hex); gets those messages' bytes. Runs with the simulator's lock held.
  std::function<std::string(const Bytes& messages)> content;
};

// Builds the replies to one received message (empty: no reply).
using Responder = std::function<std::vector<Outgoing>(const Received&)>;

class Simulator {
 public:
  // What the record keeps, the latest, however long the simulator serves.
  static constexpr size_t kReceivedRecord = 4096;
  static constexpr size_t kViolationRecord = 256;
  // Replies and pushes not yet taken by a client beyond this: the client is
  // not reading; it is disconnected (and that counts as a violation).
  static constexpr size_t kOutputLimit = 16 << 20;

  explicit Simulator(std::string address);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Binds address:2036 and starts serving. False when the address cannot be
  // bound (`error()` tells why).
  bool start();
  void stop();
  const std::string& address() const { return address_; }
  // The gateway page's port on address() (chosen by the system unless
  // set_gateway_port was called before start()).
  uint16_t gateway_port() const { return gateway_port_; }
  void set_gateway_port(uint16_t port) { gateway_port_ = port; }
  const std::string& error() const { return error_; }

  // ---- Behaviour (may be changed while running) ----
  void set_login(const LoginBehaviour& behaviour);
  // Replaces the service's answer to one command (the login included).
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

  // The gateway page: every POST carries one message, which is handled as
  // on a TCP connection (checks, record, answers); the reply carries every
  // message due for the gateway's client, pushes included. A gateway login
  // makes the gateway's client the most recent connection (pushes go to
  // it) under a connection number of its own.
  void set_gateway(GatewayBehaviour behaviour);
  // Requests the gateway page has read (whole or broken).
  size_t gateway_requests() const;
  // Connections the client closed inside a request (a client giving up).
  size_t gateway_abandoned_requests() const;
  // The header lines (after the request line) of the latest request.
  std::vector<std::string> last_gateway_header_lines() const;

  // ---- The service's state ----
  // The password every later login must carry (enciphered under its user
  // name); a login with another one is refused with
  // LoginBehaviour::wrong_password_code. Until a password is set or changed,
  // every password is accepted.
  void set_password(const std::string& password);
  // The password the service checks now, in clear: the one set or changed
  // last, else the one of the last accepted login (empty before any).
  std::string current_password() const;
  // The password change reply's result byte: 0 (default) accepts the change,
  // anything else refuses it and leaves the password as it was. A request
  // whose new password is not whole blocks of hex digits is refused with 1.
  void set_password_change_result(uint8_t result);

  // The filter word list answered to command 39 (default empty). More than
  // 500 entries may be given.
  void set_filter_words(std::vector<FilterWord> words);
  // The blocked number list answered to command 239 (default empty).
  void set_blocked_numbers(std::vector<std::string> numbers);

  // Queues inbound messages; the next inbound fetch (command 53) hands out
  // every queued message, in order, and empties the queue. A fetch with an
  // empty queue is answered with a count of 0.
  void queue_inbound(std::vector<InboundMessage> messages);
  size_t queued_inbound() const;
  // Sends inbound messages to the most recent connection now: kShort as
  // command 53, kLong as command 99.
  void push_inbound(const std::vector<InboundMessage>& messages, InboundForm form);
  // Sends a CM record update (command 125) to the most recent connection
  // now; out-of-range values are sent as given.
  void push_cm_update(const CmUpdate& update);

  // The submit batches (command 101) received, in order, as decoded by the
  // simulator, each item with what the service echoed: the latest
  // ServiceModel::kSubmitRecord. A body whose length is not that of its item
  // count is recorded in received() only, and not answered.
  std::vector<SubmitBatch> submits() const;
  // The recorded batches whose sequence is greater than `sequence`.
  std::vector<SubmitBatch> submits_after(uint64_t sequence) const;
  // Waits until `count` batches were recorded since the start (or the last
  // clear_received).
  bool wait_for_submits(size_t count, std::chrono::milliseconds limit) const;
  // The status echoed for each submitted item (default: 0, accepted).
  void set_submit_status(std::function<uint32_t(const SubmittedItem&)> status);
  // The number echoed for each submitted item (default: as received; a
  // number the client sent beginning with '9' or '8' so comes back as it
  // was). Lets a test mark an item as not taken by echoing "8...".
  void set_submit_echo_number(std::function<std::string(const SubmittedItem&)> number);
  // The message id the service assigns to the next submitted item (default
  // 1001); every item gets the next id, accepted or not.
  void set_next_message_id(uint32_t id);

  // The status reply for a message id (command 51). Default: {1, 1} for an
  // id the service assigned, {0, 0} for any other. nullptr restores it.
  void set_message_status(std::function<StatusReply(uint32_t message_id)> status);
  // The available-messages reply (command 37): A at 76, B at 136. Default
  // A = 100, B = -100 (no second limit).
  void set_available_messages(int32_t a, int32_t b);
  // The cancel reply (command 98). Default: {1, 1001} (cancelled) for an id
  // the service assigned and has not cancelled yet, {0, 0} for any other;
  // a fixed reply replaces that, nullopt restores it.
  void set_cancel_reply(std::optional<CancelReply> reply);

  // ---- Observation ----
  // The messages received, oldest first: the latest kReceivedRecord.
  std::vector<Received> received() const;
  // The recorded messages whose sequence is greater than `sequence`.
  std::vector<Received> received_after(uint64_t sequence) const;
  // The sequence of the last message received (0 before any).
  uint64_t received_total() const;
  // Forgets the messages and submit batches received so far and their
  // counts (the sequences go on).
  void clear_received();
  // Messages of the command received since the start or clear_received.
  size_t count(uint8_t command) const;
  // The protocol violations of the clients since the start (never cleared),
  // and the descriptions of the latest kViolationRecord of them
  // ("connection 2, command 101: item 1: number is empty").
  size_t violations() const;
  std::vector<std::string> violation_log() const;
  // The descriptions of the violations after the first `seen` (as far as
  // the log still has them); `seen` becomes the count of all.
  std::vector<std::string> violation_log_after(size_t& seen) const;
  // Whether the login id in the header of every request but a login must
  // be one the service granted (default true). A test whose service sends
  // raw bytes that may hold login replies the simulator cannot see turns it
  // off; the id in a body must still be the one of its header.
  void set_login_id_check(bool on);
  int connections_accepted() const;
  int open_connections() const;
  // Waits (real time) until `ready` holds for the record of received
  // messages; false when `limit` passed first.
  bool wait_until(const std::function<bool(const std::vector<Received>&)>& ready,
                  std::chrono::milliseconds limit) const;
  bool wait_for_count(uint8_t command, size_t count, std::chrono::milliseconds limit) const;
  // Waits until a message with a sequence greater than `sequence` came.
  bool wait_for_received_after(uint64_t sequence, std::chrono::milliseconds limit) const;
  bool wait_for_connections(int accepted, std::chrono::milliseconds limit) const;

  // Encodes a message as it goes on the wire (header and body).
  static Bytes encode(const Outgoing& message, uint32_t login_id) {
    return encode_message(message, login_id);
  }

 private:
  struct Client;
  struct HttpClient;
  void serve();
  bool start_gateway();
  void accept_http();
  // False when the connection is to be closed.
  bool serve_http(HttpClient& http, short revents);
  void handle_gateway_request(HttpClient& http);
  void write_gateway_reply(HttpClient& http);
  void accept_client();
  bool read_from(Client& client);
  // False when the connection is to be closed.
  bool handle(Client& client, Received message);
  Bytes noise();
  std::vector<Outgoing> answer(const Received& message);
  void queue_push(Bytes bytes);
  void send_due();
  void close_client(Client& client);
  void note_violation(int connection, int command, const std::string& what);
  void note_grant(const Outgoing& message);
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
  std::deque<Received> received_;
  uint64_t received_total_ = 0;
  std::array<size_t, 256> command_counts_{};
  uint64_t submits_cleared_at_ = 0;
  size_t violations_ = 0;
  static constexpr size_t kGrantedRecord = 64;
  std::deque<uint32_t> granted_ids_;  // the latest login ids granted
  bool login_id_check_ = true;
  std::deque<std::string> violation_log_;
  int accepted_ = 0;
  ServiceModel model_;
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

  int gateway_listen_fd_ = -1;
  uint16_t gateway_port_ = 0;
  std::vector<std::unique_ptr<HttpClient>> http_clients_;
  std::unique_ptr<Client> gateway_client_;  // id 0 until the first gateway request
  GatewayBehaviour gateway_;
  size_t gateway_requests_ = 0;
  size_t gateway_abandoned_ = 0;
  std::vector<std::string> last_gateway_header_lines_;
};

}  // namespace sms_sim
