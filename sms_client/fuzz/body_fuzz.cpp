// Fuzz target for the reply bodies, without the stream and compression
// around them: every body layout the library reads (the login reply with
// and without its CM record, the CM record update, word and number lists,
// submit batches, short and long inbound records, available messages,
// status and cancel replies), through the receive thread's dispatcher.
//
// Input: byte 0 picks the command, byte 1 how the header's body length
// relates to the body (the real size, the 360 bytes of a login reply with
// a CM record, or the next four bytes as they are), the rest is the body.
#include "fuzz_support.h"

namespace {

// Commands whose replies have a layout, and some that have none.
constexpr uint8_t kCommands[] = {parleto::command::kLogin,
                                 parleto::command::kPasswordChange,
                                 parleto::command::kAvailableMessages,
                                 parleto::command::kFilterWordList,
                                 parleto::command::kStatusQuery,
                                 parleto::command::kInboundFetch,
                                 parleto::command::kCancel,
                                 parleto::command::kInboundLongForm,
                                 parleto::command::kKeepAlive,
                                 parleto::command::kSubmit,
                                 parleto::command::kCmRecordUpdate,
                                 parleto::command::kBlockedNumberList,
                                 0,
                                 255};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  parleto::ReceivedMessage message;
  message.header.command = kCommands[data[0] % sizeof kCommands];
  uint8_t length_mode = data[1] % 3;
  data += 2;
  size -= 2;
  uint32_t announced = static_cast<uint32_t>(size);
  if (length_mode == 1) {
    announced = parleto::kLoginReplyWithCmSize;
  } else if (length_mode == 2 && size >= 4) {
    announced = parleto::get_u32(data);
    data += 4;
    size -= 4;
  }
  message.header.body_length = announced;
  message.header_bytes = parleto::encode_header(message.header);
  message.body.assign(data, data + size);

  auto& client = parleto_fuzz::fuzz_client();
  parleto_fuzz::reset_client(client.get());
  parleto_fuzz::deliver(message);
  client.check();
  return 0;
}
