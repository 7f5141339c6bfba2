// Library-wide state beside the connection: what `Sms_Connect` stored, the
// flags and result slots that reply handlers fill for the waiting exported
// functions, and the account and CM records of the last accepted login.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "body_layouts.h"
#include "connection.h"
#include "reply_signal.h"

namespace parleto {

constexpr uint32_t kDefaultTimeoutSeconds = 15;
// Longest user name and password, in bytes of the service's character set.
constexpr size_t kMaxUserNameBytes = kUserNameFieldSize - 1;  // 31
// Longer passwords would fill the 64-character cipher field without a
// terminator.
constexpr size_t kMaxPasswordBytes = 24;

struct ClientState {
  Connection connection;
  ReplySignal signal;

  // Set by Sms_Connect (host thread only).
  std::string host;
  std::string user_wire;      // user name in the service's character set
  std::string password_host;  // as given, for the old-password check
  std::atomic<uint32_t> account{0};
  std::atomic<uint32_t> timeout_seconds{kDefaultTimeoutSeconds};
  std::atomic<uintptr_t> window{0};

  // Flags and slots written by handlers, read by waiting exports.
  std::atomic<uint32_t> logged_in{0};
  std::atomic<uint32_t> error{0};
  std::atomic<uint32_t> login_result{0};
  std::atomic<uint32_t> busy{0};
  std::atomic<uint32_t> login_id{0};
  std::atomic<uint32_t> account_flags{0};
  std::atomic<uint32_t> login_value_at_4{0};
  std::atomic<uint32_t> login_value_at_8{0};

  // Records shared between the receive thread and the exports.
  std::mutex records_mutex;
  std::array<uint8_t, kAccountRecordSize> account_record{};
  CmRecord cm_record;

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
