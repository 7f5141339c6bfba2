#include "link_core.h"

#include "lzo_codec.h"
#include "platform/clock.h"
#include "trace.h"

namespace parleto {

platform::WireLog& wire_log() {
  static platform::WireLog log("PARLETO_DEBUG");
  return log;
}

void trace_note(const std::string& text) {
  wire_log().note(text.c_str());
}

bool body_may_be_logged(uint8_t command) {
  return command != command::kLogin && command != command::kPasswordChange;
}

uint32_t nonzero_tick() {
  uint32_t tick = platform::tick_ms();
  return tick == 0 ? 1 : tick;
}

uint32_t ticks_since_recorded(uint32_t recorded) {
  uint32_t since = platform::ticks_since(recorded);
  return since > 0x80000000u ? 0 : since;
}

std::optional<WireMessage> build_message(uint8_t command, uint32_t login_id, const Bytes& body,
                                         bool compress) {
  MessageHeader header;
  header.command = command;
  header.compressed = compress;
  header.login_id = login_id;
  header.body_length = static_cast<uint32_t>(body.size());
  WireMessage message;
  message.command = command;
  if (compress) {
    auto packed = compress_body(body.data(), body.size());
    if (!packed) return std::nullopt;
    message.body = std::move(*packed);
    header.compressed_length = static_cast<uint32_t>(message.body.size());
  } else {
    message.body = body;
  }
  message.header = encode_header(header);
  return message;
}

void LinkCore::clear_busy() {
  if (busy) busy->store(0);
  if (busy_released) busy_released->announce();
}

void LinkCore::deliver(const ReceivedMessage& message) {
  wire_log().bytes("<< header", message.header_bytes.data(), message.header_bytes.size());
  wire_log().bytes("<< body", message.body.data(), message.body.size());
  last_receive_tick.store(platform::tick_ms());
  received.store(1);
  if (handler) handler(message);
}

}  // namespace parleto
