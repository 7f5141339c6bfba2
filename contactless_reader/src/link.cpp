#include "link.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "frame_codec.h"
#include "link_state.h"
#include "platform/clock.h"
#include "platform/wire_log.h"
#include "reader_ports.h"
#include "result_codes.h"
#include "wire_trace.h"

namespace ferrund {
namespace {

constexpr int kStartAttempts = 3;
constexpr int kReplyAttempts = 3;

enum class AttemptEnd { reply, failed };

// The outcome of one reply attempt: the stored body on success, else the
// value the attempt last read (kNoLink for a time-out).
struct Attempt {
  AttemptEnd end = AttemptEnd::failed;
  StatusCode last_read = kNoLink;
};

// A stray byte is a failure; a stray 0x00 must not read as success.
StatusCode stray_byte_result(uint8_t byte) {
  return byte == 0 ? kNoLink : byte;
}

// `line` collects the bytes for the trace; nullptr when the trace is off.
Attempt receive_attempt(LinePort& port, uint8_t mode, std::vector<uint8_t>& body,
                        TracedLine* line) {
  Attempt attempt;
  body.clear();
  uint8_t byte = 0;
  if (!port.read_byte(byte)) return attempt;
  if (line) line->add(byte, -1);
  if (byte != kStx) {
    attempt.last_read = stray_byte_result(byte);
    return attempt;
  }
  port.write_byte(kGoAhead);
  for (;;) {
    if (!port.read_byte(byte)) return attempt;
    const int index = static_cast<int>(body.size());
    if (line) line->add(byte, index);
    if (byte == kDle) {
      if (!port.read_byte(byte)) return attempt;
      if (byte != kDle) {  // the closing DLE and the byte after it
        if (line) {
          line->body_index.back() = -1;
          line->add(byte, -1);
        }
        break;
      }
      if (line) line->add(byte, index);
    }
    if (body.size() == kMaxReplyBody) {
      attempt.last_read = stray_byte_result(byte);
      return attempt;
    }
    body.push_back(byte);
  }
  const uint8_t closing = byte;
  if (!reply_body_valid(body.data(), body.size(), mode)) {
    port.write_byte(kNak);
    attempt.last_read = stray_byte_result(closing);
    return attempt;
  }
  port.write_byte(kReceipt);
  attempt.end = AttemptEnd::reply;
  return attempt;
}

}  // namespace

platform::WireLog& wire_log() {
  static platform::WireLog log("FERRUND_DEBUG");
  return log;
}

LinkState& link_state() {
  static LinkState state;
  return state;
}

StatusCode send_frame(ReaderHandle handle, uint8_t command, uint8_t length, const uint8_t* data,
                      const SecretBytes& secret) {
  LinkState& state = link_state();
  const std::vector<uint8_t> body =
      build_command_body(state.sequence_byte++, command, length, data, state.check_mode);
  LinePort* port = find_port(handle);
  if (!port) return kNoLink;

  bool go_ahead = false;
  for (int attempt = 0; attempt < kStartAttempts && !go_ahead; ++attempt) {
    // Whatever the reader left unread from an earlier exchange is dropped,
    // so the byte after STX can only be its answer to this STX. Only the
    // receive side: the receipt of the previous reply may still be queued
    // for sending (a virtual port's drain returns before it has gone, and
    // a real one at a low speed holds it for a byte time), and the reader
    // waits for it before it listens for a start byte again.
    port->drop_received();
    port->write_byte(kStx);
    uint8_t answer = 0;
    go_ahead = port->read_byte(answer);  // any byte at all is the go-ahead
  }
  if (!go_ahead) {
    wire_log().note(">> 02 (no go-ahead after three start bytes)");
    return kNoLink;
  }
  // The bytes on the line are the same whether written one by one or
  // together; together they leave back to back without a system call each.
  const std::vector<uint8_t> line = stuff_body(body);
  port->write(line.data(), line.size());
  if (wire_log().enabled()) {
    const std::string text =
        masked_line(">>", command_line(body), body.size(), check_size(state.check_mode), secret);
    wire_log().note(text.c_str());
  }
  uint8_t receipt = 0;
  port->read_byte(receipt);  // its value, and its absence, do not matter
  return kOk;
}

StatusCode receive_reply(ReaderHandle handle, uint8_t* out, size_t capacity,
                         const SecretBytes& secret, size_t fixed_size) {
  LinePort* port = find_port(handle);
  if (!port) return kNoLink;
  const uint8_t mode = link_state().check_mode;
  const bool traced = wire_log().enabled();
  std::vector<uint8_t> body;
  body.reserve(kMaxReplyBody);
  StatusCode last = kNoLink;
  for (int attempt = 0; attempt < kReplyAttempts; ++attempt) {
    TracedLine line;
    Attempt result = receive_attempt(*port, mode, body, traced ? &line : nullptr);
    if (!line.bytes.empty()) {
      // In a reply that failed, bytes may be lost or added, so the secret
      // bytes and the check (computed over them, a trailer's key B) may sit
      // anywhere after the header: all of that is hidden.
      const bool whole = result.end == AttemptEnd::reply;
      const size_t check = whole ? check_size(mode) : 0;
      const SecretBytes hidden = whole || secret.none() ? secret : SecretBytes{}.set();
      wire_log().note(masked_line("<<", line, body.size(), check, hidden).c_str());
    }
    if (result.end == AttemptEnd::failed) {
      last = result.last_read;
      continue;
    }
    const uint8_t status = body[1];
    if (status != 0) return status;
    const size_t received = body.size() - kBodyHeaderSize - check_size(mode);
    const size_t count = std::min({static_cast<size_t>(body[2]), received, capacity});
    // A command whose reply has a fixed size gets all of it or nothing.
    if (count < fixed_size) return kShortReply;
    if (count > 0) std::memcpy(out, body.data() + kBodyHeaderSize, count);
    return kOk;
  }
  return last;
}

StatusCode exchange(ReaderHandle handle, uint8_t command, uint8_t length, const uint8_t* data,
                    uint8_t* out, size_t capacity, const SecretBytes& command_secret,
                    const SecretBytes& reply_secret) {
  StatusCode sent = send_frame(handle, command, length, data, command_secret);
  if (sent != kOk) return sent;
  return receive_reply(handle, out, capacity, reply_secret);
}

StatusCode exchange_fixed(ReaderHandle handle, uint8_t command, uint8_t length, const uint8_t* data,
                          uint8_t* out, size_t size, const SecretBytes& reply_secret) {
  StatusCode sent = send_frame(handle, command, length, data);
  if (sent != kOk) return sent;
  return receive_reply(handle, out, size, reply_secret, size);
}

StatusCode exchange(ReaderHandle handle, uint8_t command, uint8_t length, const uint8_t* data,
                    const SecretBytes& secret) {
  StatusCode sent = send_frame(handle, command, length, data, secret);
  if (sent != kOk) return sent;
  uint8_t scratch[kMaxReplyData];
  return receive_reply(handle, scratch, sizeof scratch);
}

void busy_wait(int16_t ms) {
  if (ms <= 0) return;
  const uint32_t start = platform::tick_ms();
  const uint32_t span = static_cast<uint32_t>(ms);
  for (;;) {
    uint32_t spent = platform::ticks_since(start);
    if (spent >= span) return;
    platform::sleep_ms(span - spent);
  }
}

}  // namespace ferrund
