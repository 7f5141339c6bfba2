// The reader link over a serial port: one byte per write with a wait for the
// transmitter after each, replies read byte by byte under per-byte limits.
#include "link.h"
#include "link_state.h"
#include "platform/clock.h"

namespace corvil {
namespace {

constexpr uint32_t kNextByteLimitMs = 200;

// Reads one byte, repeating empty reads until more than `limit_ms` have
// passed since the first began. Each empty read blocks in the OS for as
// long as the port's read time-outs allow, so the wait costs no CPU.
Status read_byte(platform::SerialPort& port, uint8_t& byte, uint32_t limit_ms) {
  const uint32_t start = platform::tick_ms();
  for (;;) {
    long r = port.read(&byte, 1);
    if (r < 0) return kReadFailed;
    if (r == 1) return kOk;
    if (platform::ticks_since(start) > limit_ms) return kTimeout;
  }
}

}  // namespace

Status serial_send(int32_t handle, const uint8_t* frame, size_t count) {
  platform::SerialPort* port = link().serial_ports.find(handle);
  if (!port) return kWriteFailed;
  port->purge(true, true);
  for (size_t i = 0; i < count; ++i) {
    if (port->write(frame + i, 1) != 1) return kWriteFailed;
    port->wait_transmitter_empty();
  }
  return kOk;
}

Status serial_receive(int32_t handle, ReplyArea& reply, uint32_t first_byte_limit_ms) {
  platform::SerialPort* port = link().serial_ports.find(handle);
  if (!port) return kReadFailed;
  uint8_t* bytes = reply.bytes();
  if (Status s = read_byte(*port, bytes[0], first_byte_limit_ms); s != kOk) return s;
  if (bytes[0] != kReplyStart) return kBadStartByte;
  for (size_t i = 1; i < 4; ++i) {
    if (Status s = read_byte(*port, bytes[i], kNextByteLimitMs); s != kOk) return s;
  }
  const size_t total = reply.data_length() + kFrameOverhead;
  if (total > reply.capacity()) return kReplyTooLong;
  for (size_t i = 4; i < total; ++i) {
    if (Status s = read_byte(*port, bytes[i], kNextByteLimitMs); s != kOk) return s;
  }
  return check_reply_bcc(reply);
}

Status serial_receive_bulk(int32_t handle, ReplyArea& reply) {
  platform::SerialPort* port = link().serial_ports.find(handle);
  if (!port) return kReadFailed;
  uint8_t* bytes = reply.bytes();
  long r = port->read(bytes, 4);
  if (r < 0) return kReadFailed;
  if (r < 4) return kTimeout;
  if (bytes[0] != kReplyStart) return kBadStartByte;
  const size_t rest = reply.data_length() + 1;
  if (rest + 4 > reply.capacity()) return kReplyTooLong;
  r = port->read(bytes + 4, rest);
  if (r < 0) return kReadFailed;
  if (static_cast<size_t>(r) < rest) return kTimeout;
  return check_reply_bcc(reply);
}

}  // namespace corvil
