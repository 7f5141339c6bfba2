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

void write_byte(platform::SerialPort& port, uint8_t byte) {
  // Each byte goes out on its own; a failed write shows up as a missing
  // answer from the reader, which is what the caller hears about.
  port.write(&byte, 1);
}

// One byte under the port's read time-out (2 s); false on time-out or a
// failed device.
bool read_byte(platform::SerialPort& port, uint8_t& byte) {
  return port.read(&byte, 1) == 1;
}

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

Attempt receive_attempt(platform::SerialPort& port, uint8_t mode, std::vector<uint8_t>& body,
                        TracedLine& line) {
  Attempt attempt;
  body.clear();
  uint8_t byte = 0;
  if (!read_byte(port, byte)) return attempt;
  line.add(byte, -1);
  if (byte != kStx) {
    attempt.last_read = stray_byte_result(byte);
    return attempt;
  }
  write_byte(port, kGoAhead);
  for (;;) {
    if (!read_byte(port, byte)) return attempt;
    const int index = static_cast<int>(body.size());
    line.add(byte, index);
    if (byte == kDle) {
      if (!read_byte(port, byte)) return attempt;
      if (byte != kDle) {  // the closing DLE and the byte after it
        line.body_index.back() = -1;
        line.add(byte, -1);
        break;
      }
      line.add(byte, index);
    }
    if (body.size() == kMaxReplyBody) {
      attempt.last_read = stray_byte_result(byte);
      return attempt;
    }
    body.push_back(byte);
  }
  const uint8_t closing = byte;
  if (!reply_body_valid(body.data(), body.size(), mode)) {
    write_byte(port, kNak);
    attempt.last_read = stray_byte_result(closing);
    return attempt;
  }
  write_byte(port, kReceipt);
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
  platform::SerialPort* port = find_port(handle);
  if (!port) return kNoLink;

  bool go_ahead = false;
  for (int attempt = 0; attempt < kStartAttempts && !go_ahead; ++attempt) {
    // Whatever the reader left unread from an earlier exchange is dropped,
    // so the byte after STX can only be its answer to this STX. The purge
    // also empties the transmit queue, which at low speeds still holds the
    // receipt of the previous reply: let it leave first, or the reader never
    // hears that its reply arrived.
    port->wait_transmitter_empty();
    port->purge(true, true);
    write_byte(*port, kStx);
    uint8_t answer = 0;
    go_ahead = read_byte(*port, answer);  // any byte at all is the go-ahead
  }
  if (!go_ahead) {
    wire_log().note(">> 02 (no go-ahead after three start bytes)");
    return kNoLink;
  }
  const std::vector<uint8_t> line = stuff_body(body);
  for (uint8_t byte : line) write_byte(*port, byte);
  if (wire_log().enabled()) {
    const std::string text =
        masked_line(">>", command_line(body), body.size(), check_size(state.check_mode), secret);
    wire_log().note(text.c_str());
  }
  uint8_t receipt = 0;
  read_byte(*port, receipt);  // its value, and its absence, do not matter
  return kOk;
}

StatusCode receive_reply(ReaderHandle handle, uint8_t* out, size_t capacity,
                         const SecretBytes& secret) {
  platform::SerialPort* port = find_port(handle);
  if (!port) return kNoLink;
  const uint8_t mode = link_state().check_mode;
  std::vector<uint8_t> body;
  StatusCode last = kNoLink;
  for (int attempt = 0; attempt < kReplyAttempts; ++attempt) {
    TracedLine line;
    Attempt result = receive_attempt(*port, mode, body, line);
    if (!line.bytes.empty() && wire_log().enabled()) {
      // A body cut short has no check yet to hide.
      const size_t check = result.end == AttemptEnd::reply ? check_size(mode) : 0;
      wire_log().note(masked_line("<<", line, body.size(), check, secret).c_str());
    }
    if (result.end == AttemptEnd::failed) {
      last = result.last_read;
      continue;
    }
    const uint8_t status = body[1];
    if (status != 0) return status;
    const size_t received = body.size() - kBodyHeaderSize - check_size(mode);
    const size_t count = std::min({static_cast<size_t>(body[2]), received, capacity});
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
