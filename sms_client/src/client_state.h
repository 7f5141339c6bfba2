// Library-wide state beside the connection: what `Sms_Connect` stored, the
// flags and result slots that reply handlers fill for the waiting exported
// functions, and the account and CM records of the last accepted login.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "body_layouts.h"
#include "connection.h"
#include "host_notifier.h"
#include "inbound_queue.h"
#include "reply_signal.h"

namespace parleto {

constexpr uint32_t kDefaultTimeoutSeconds = 15;
// Longest user name and password, in bytes of the service's character set.
constexpr size_t kMaxUserNameBytes = kUserNameFieldSize - 1;  // 31
// Longer passwords would fill the 64-character cipher field without a
// terminator.
constexpr size_t kMaxPasswordBytes = 24;

// The answer of one kind of reply: its value, and a count of the replies
// handled, so that a waiter sees a new answer even when its value is the
// -1 a slot is reset to.
struct ResultSlot {
  std::atomic<int32_t> value{-1};
  std::atomic<uint32_t> replies{0};

  // Resets the value; the mark tells later whether a reply came since.
  uint32_t arm() {
    value.store(-1);
    return replies.load();
  }
  void fill(int32_t result) {
    value.store(result);
    replies.fetch_add(1);
  }
  bool answered_since(uint32_t mark) const { return replies.load() != mark; }
};

// The records of a batch send that waits for its reply: the submit reply
// handler writes their results while the batch is registered.
struct BatchRegistration {
  std::mutex mutex;
  std::vector<int32_t>* results = nullptr;  // one per record; null: none registered
};

struct ClientState {
  // Declared before the connection, which is given them to clear and
  // announce at every rebuild and close: members are destroyed in reverse
  // order, so they outlive it.
  ReplySignal signal;
  // 0 while no request of the turn-taking operations is outstanding; else
  // the token of the turn that holds it (request_turns.h).
  std::atomic<uint32_t> busy{0};
  std::atomic<uint32_t> turn_tokens{0};
  Connection connection;

  // Set by Sms_Connect (host thread only).
  std::string host;
  std::string user_wire;  // user name in the service's character set
  // The password in force, for the old-password check: the one given to
  // Sms_Connect, or the new one once the service accepted a change.
  std::mutex credentials_mutex;
  std::string password_host;
  std::string pending_password_host;  // sent in a change not yet answered
  bool change_pending = false;
  std::atomic<uint32_t> account{0};
  std::atomic<uint32_t> timeout_seconds{kDefaultTimeoutSeconds};
  std::atomic<uintptr_t> window{0};

  // Flags and slots written by handlers, read by waiting exports.
  std::atomic<uint32_t> logged_in{0};
  std::atomic<uint32_t> error{0};
  std::atomic<uint32_t> login_result{0};
  std::atomic<uint32_t> login_id{0};
  std::atomic<uint32_t> account_flags{0};
  std::atomic<uint32_t> login_value_at_4{0};
  std::atomic<uint32_t> login_value_at_8{0};

  // Records shared between the receive thread and the exports.
  std::mutex records_mutex;
  std::array<uint8_t, kAccountRecordSize> account_record{};
  CmRecord cm_record;

  // The message operations.
  std::atomic<int32_t> cm_location{0};
  std::mutex lists_mutex;
  std::vector<ListEntry> filter_words;
  std::vector<ListEntry> blocked_numbers;
  ResultSlot submit_slot;
  std::atomic<int32_t> first_message_id{0};
  BatchRegistration batch;
  ResultSlot status_slot;
  ResultSlot available_slot;
  ResultSlot cancel_slot;
  ResultSlot password_slot;
  InboundQueue inbound;
  HostNotifier notifier{[this] { return static_cast<int32_t>(inbound.count()); }};

  uint64_t timeout_ms() const { return uint64_t{timeout_seconds.load()} * 1000u; }
};

// The single instance of the process, created when the library is loaded
// and destroyed (thread joined, socket closed) when it is unloaded.
ClientState& client();
// Makes sure the connection stops before the process's static objects are
// destroyed at exit (called at every connect; registers once).
void stop_connection_before_exit();

// Handles one received message on the receive thread.
void dispatch_message(ClientState& state, const ReceivedMessage& message);

// Sets the CM record to its defaults: caption in front, 70 characters.
void reset_cm_record(CmRecord& record);

}  // namespace parleto
