// Shared parts of the SMS client's fuzz targets: guard bytes around every
// buffer the receive path writes, and the layouts a reply body is read
// with.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "body_layouts.h"
#include "client_state.h"
#include "lzo_codec.h"
#include "message_header.h"
#include "receive_assembler.h"
#include "wire_charset.h"

namespace parleto_fuzz {

constexpr uint8_t kGuardByte = 0xA5;
constexpr size_t kGuardSize = 64;

// An object with guard bytes on both sides. A write past the object's end
// (or before its start) changes the guard even where AddressSanitizer
// cannot see it, e.g. inside one larger object; check() aborts then.
template <typename T>
class Guarded {
 public:
  template <typename... Args>
  explicit Guarded(Args&&... args) {
    std::memset(before_, kGuardByte, sizeof before_);
    std::memset(after_, kGuardByte, sizeof after_);
    new (storage_) T(std::forward<Args>(args)...);
  }
  ~Guarded() { get().~T(); }
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
  T* operator->() { return &get(); }
  void check() const {
    for (size_t i = 0; i < kGuardSize; ++i) {
      if (before_[i] != kGuardByte || after_[i] != kGuardByte) std::abort();
    }
  }

 private:
  uint8_t before_[kGuardSize];
  alignas(T) uint8_t storage_[sizeof(T)];
  uint8_t after_[kGuardSize];
};

inline void require(bool condition) {
  if (!condition) std::abort();
}

// The client state the receive thread's dispatcher writes into, kept for
// the whole campaign (its connection is never opened). Reset before every
// input so that inputs do not depend on each other.
inline Guarded<parleto::ClientState>& fuzz_client() {
  static Guarded<parleto::ClientState> state;
  return state;
}

inline void reset_client(parleto::ClientState& state) {
  // Inputs must not depend on each other: the queue is drained, the lists
  // and slots start empty.
  while (state.inbound.fetch([](const parleto::InboundEntry&) {}) >= 0) {
  }
  {
    std::lock_guard<std::mutex> lock(state.lists_mutex);
    state.filter_words.clear();
    state.blocked_numbers.clear();
  }
  for (parleto::ResultSlot* slot : {&state.submit_slot, &state.status_slot, &state.available_slot,
                                    &state.cancel_slot, &state.password_slot})
    slot->arm();
  state.logged_in.store(0);
  state.error.store(0);
  state.login_result.store(0);
  state.login_id.store(0);
  state.account_flags.store(0);
  std::lock_guard<std::mutex> lock(state.records_mutex);
  state.account_record.fill(0);
  parleto::reset_cm_record(state.cm_record);
}

// Every record a reply body holds, read with the layout of its command, as
// the library does and as the message operations will: each decoded value
// is copied into a guarded record, texts go through the wire character set.
inline void read_reply_layouts(uint8_t command, const parleto::Bytes& body,
                               uint32_t header_body_length) {
  using namespace parleto;
  namespace cmd = parleto::command;
  BodyReader reader(body);
  Guarded<LoginReply> login;
  Guarded<std::vector<ListEntry>> list;
  Guarded<std::vector<SubmitItem>> submit;
  Guarded<std::vector<InboundRecord>> inbound;
  Guarded<CmRecord> cm;
  switch (command) {
    case cmd::kLogin:
      login.get() = decode_login_reply(reader, header_body_length);
      require(login->has_cm_record == (header_body_length == kLoginReplyWithCmSize));
      wire_to_host(login->cm_record.text());
      login->cm_record.part_length_valid();
      break;
    case cmd::kCmRecordUpdate:
      cm.get() = decode_cm_record(reader, 0);
      wire_to_host(cm->text());
      break;
    case cmd::kFilterWordList:
    case cmd::kBlockedNumberList:
      list.get() = decode_list(reader);
      require(list->size() <= kMaxListEntries);
      for (const ListEntry& entry : list.get())
        wire_to_host(BodyReader(entry.data(), entry.size()).text(0, kListEntrySize));
      break;
    case cmd::kSubmit:
      submit.get() = decode_submit_batch(reader);
      require(submit->size() * kSubmitItemSize <= body.size() + kSubmitItemSize);
      break;
    case cmd::kInboundFetch:
    case cmd::kInboundLongForm: {
      InboundForm form = command == cmd::kInboundFetch ? InboundForm::kShort : InboundForm::kLong;
      size_t record_size =
          form == InboundForm::kShort ? kShortInboundRecordSize : kLongInboundRecordSize;
      inbound.get() = decode_inbound(reader, form);
      require(inbound->size() * record_size <= body.size() + record_size);
      for (const InboundRecord& record : inbound.get()) {
        wire_to_host(record.sender);
        wire_to_host(record.text);
        inbound_time_text(record.time);
      }
      break;
    }
    case cmd::kAvailableMessages:
      decode_available_messages(reader);
      break;
    case cmd::kStatusQuery:
      decode_status_reply(reader);
      break;
    case cmd::kCancel: {
      int32_t result = decode_cancel_reply(reader);
      require(result == kCancelDone || result == kCancelNotCancelled ||
              result == kCancelResultRefusedA || result == kCancelResultRefusedB);
      break;
    }
    default:
      break;
  }
  login.check();
  list.check();
  submit.check();
  inbound.check();
  cm.check();
}

// What the receive thread does with one delivered message: the dispatcher
// of the library, then every layout of the reply.
inline void deliver(const parleto::ReceivedMessage& message) {
  auto& state = fuzz_client();
  parleto::dispatch_message(state.get(), message);
  state.check();
  read_reply_layouts(message.header.command, message.body, message.header.body_length);
  // The login handler copies the records only from a login it accepted.
  if (message.header.command == parleto::command::kLogin &&
      state->login_result.load() == parleto::kLoginAccepted)
    require(state->logged_in.load() == 1);
}

}  // namespace parleto_fuzz
