// Fuzz target for one reply body of the message operations; built once per
// reply (REPLY_COMMAND names its command): submit echo, status, available
// count, cancel, password change, filter word and blocked number lists, CM
// record update, inbound messages in short and long form.
//
// The body goes through the receive thread's dispatcher into a guarded
// client state, with a batch registered for a submit echo as a batch send
// that waits has it. Afterwards every queued message is fetched into host
// buffers of the exact sizes of Sms_Get3 and the caption into the 32 bytes
// of Sms_GetCM, each between guard bytes; the slot the reply fills holds a
// value of its kind, and the filled batch results keep their count.
//
// Input: byte 0 is the record count of the registered batch (0: none),
// the rest is the body.
#include <array>

#include "fuzz_support.h"
#include "host_copies.h"

#ifndef REPLY_COMMAND
#error "REPLY_COMMAND names the reply this target reads"
#endif

namespace {

using parleto_fuzz::Guarded;
using parleto_fuzz::require;

template <size_t N>
using HostBuffer = Guarded<std::array<char, N>>;

// A fetched text is terminated inside its buffer.
template <size_t N>
void require_terminated(HostBuffer<N>& buffer) {
  buffer.check();
  bool terminated = false;
  for (char c : buffer.get()) terminated = terminated || c == '\0';
  require(terminated);
}

void fetch_everything(parleto::ClientState& state) {
  size_t fetched = 0;
  for (;;) {
    HostBuffer<32> sender, second, third, time;
    HostBuffer<256> text;
    int32_t left = parleto::fetch_inbound(
        state, {sender->data(), second->data(), third->data(), text->data(), time->data()});
    if (left < 0) break;
    require(static_cast<size_t>(left) < parleto::kInboundQueueSize);
    require_terminated(sender);
    require_terminated(second);
    require_terminated(third);
    require_terminated(text);
    require_terminated(time);
    require(sender->front() != '\0');  // records without a sender are not queued
    require(++fetched <= parleto::kInboundQueueSize);
  }
}

void check_slot(uint8_t command, parleto::ClientState& state) {
  namespace cmd = parleto::command;
  int32_t value;
  switch (command) {
    case cmd::kCancel:
      value = state.cancel_slot.value.load();
      require(value == 1 || value == -3 || value == -4 || value == -5);
      break;
    case cmd::kPasswordChange:
      value = state.password_slot.value.load();
      require(value == 1 || value == -4);
      break;
    case cmd::kStatusQuery:
      require(state.status_slot.value.load() >= -3);
      break;
    case cmd::kSubmit:
      require(state.submit_slot.value.load() >= 0);
      break;
    case cmd::kFilterWordList:
    case cmd::kBlockedNumberList: {
      std::lock_guard<std::mutex> lock(state.lists_mutex);
      require(state.filter_words.size() <= parleto::kMaxListEntries);
      require(state.blocked_numbers.size() <= parleto::kMaxListEntries);
      break;
    }
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t command = REPLY_COMMAND;
  const size_t batch_records = data[0];
  parleto::ReceivedMessage message;
  message.header.command = command;
  message.header.body_length = static_cast<uint32_t>(size - 1);
  message.header_bytes = parleto::encode_header(message.header);
  message.body.assign(data + 1, data + size);

  auto& client = parleto_fuzz::fuzz_client();
  parleto_fuzz::reset_client(client.get());
  client->logged_in.store(1);
  Guarded<std::vector<int32_t>> results(batch_records, 0);
  if (batch_records > 0) {
    std::lock_guard<std::mutex> lock(client->batch.mutex);
    client->batch.results = &results.get();
  }
  parleto::dispatch_message(client.get(), message);
  {
    std::lock_guard<std::mutex> lock(client->batch.mutex);
    client->batch.results = nullptr;
  }
  results.check();
  require(results->size() == batch_records);
  check_slot(command, client.get());

  fetch_everything(client.get());
  HostBuffer<32> caption;
  require(parleto::copy_caption(client.get(), caption->data()) >= 0);
  require_terminated(caption);
  client.check();
  return 0;
}
