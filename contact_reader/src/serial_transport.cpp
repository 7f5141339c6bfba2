// The reader link over a serial port. A command goes out in one write; a
// reply is taken in block reads of what has arrived, never past the end of
// its frame, each byte under the limit it would have had read alone.
#include <algorithm>

#include "link.h"
#include "link_state.h"
#include "platform/clock.h"

namespace corvil {
namespace {

constexpr uint32_t kNextByteLimitMs = 200;
constexpr uint64_t kBitsPerByte = 10;  // start, eight data bits, stop

// How long a byte-by-byte receive waits for one byte with limit
// `limit_ms`: it repeats empty one-byte reads until more than the limit has
// passed since the first began, and each empty read lasts the port's read
// time-out for one byte. So the wait ends at the first whole number of
// reads past the limit (2100 ms for the 2000 ms limit at 300 ms per read).
uint32_t byte_wait_ms(const platform::SerialPort& port, uint32_t limit_ms) {
  const platform::SerialTimeouts t = port.timeouts();
  const uint64_t one_read = uint64_t{t.read_total_multiplier_ms} + t.read_total_constant_ms;
  if (one_read == 0 || one_read >= platform::SerialTimeouts::kMaxTimeout) return limit_ms + 1;
  const uint64_t wait = (limit_ms / one_read + 1) * one_read;
  return static_cast<uint32_t>(std::min<uint64_t>(wait, platform::SerialTimeouts::kMaxTimeout - 1));
}

// Reads until `got` of the frame's bytes have become `count`: the next byte
// must come within `limit_ms` (as byte_wait_ms counts it), every later one
// within the next-byte limit of the one before it. Whatever has arrived is
// taken in one read, but never a byte past `count`.
Status read_until(platform::SerialPort& port, uint8_t* bytes, size_t& got, size_t count,
                  uint32_t limit_ms) {
  while (got < count) {
    const long r = port.read_some(bytes + got, count - got, byte_wait_ms(port, limit_ms));
    if (r < 0) return kReadFailed;
    if (r == 0) return kTimeout;
    got += static_cast<size_t>(r);
    limit_ms = kNextByteLimitMs;
  }
  return kOk;
}

// How long the command last sent on `handle` still takes to leave the line
// (0 for any other handle, or once it has left); asked once per send.
uint32_t take_line_time(int32_t handle) {
  LinkState& state = link();
  const bool ours = state.sent_handle == handle;
  state.sent_handle = 0;
  if (!ours) return 0;
  const auto left = static_cast<int32_t>(state.sent_leaves_tick - platform::tick_ms());
  return left > 0 ? static_cast<uint32_t>(left) : 0;
}

}  // namespace

Status serial_send(int32_t handle, const uint8_t* frame, size_t count) {
  LinkState& state = link();
  state.sent_handle = 0;
  platform::SerialPort* port = state.serial_ports.find(handle);
  if (!port) return kWriteFailed;
  port->purge(true, true);
  // The whole frame at once: the same bytes on the line as a write per byte.
  // Each write call must make progress within the port's write time-out, as
  // each single byte had to.
  for (size_t sent = 0; sent < count;) {
    const long r = port->write(frame + sent, count - sent);
    if (r <= 0) return kWriteFailed;
    sent += static_cast<size_t>(r);
  }
  // The receive's limits start once the last byte has left. Rather than wait
  // for the transmitter (a driver's drain sleeps whole scheduler ticks, far
  // longer than a short frame takes at 115200 baud), the tick at which the
  // frame has had its time on the line is noted, and the first-byte limit
  // starts from there.
  platform::LineSettings settings;
  if (port->get_settings(settings) && settings.baud > 0) {
    state.sent_handle = handle;
    state.sent_leaves_tick =
        platform::tick_ms() +
        static_cast<uint32_t>((uint64_t{count} * kBitsPerByte * 1000 + settings.baud - 1) /
                              settings.baud);
  } else {
    port->wait_transmitter_empty();
  }
  return kOk;
}

Status serial_receive(int32_t handle, ReplyArea& reply, uint32_t first_byte_limit_ms) {
  platform::SerialPort* port = link().serial_ports.find(handle);
  if (!port) return kReadFailed;
  uint8_t* bytes = reply.bytes();
  // The read of the first byte takes the rest of the header too if it has
  // come with it; its limit starts when the command has left the line.
  const uint32_t line_ms = take_line_time(handle);
  const long first = port->read_some(bytes, 4, line_ms + byte_wait_ms(*port, first_byte_limit_ms));
  if (first < 0) return kReadFailed;
  if (first == 0) return kTimeout;
  size_t got = static_cast<size_t>(first);
  if (bytes[0] != kReplyStart) return kBadStartByte;
  if (Status s = read_until(*port, bytes, got, 4, kNextByteLimitMs); s != kOk) return s;
  const size_t total = reply.data_length() + kFrameOverhead;
  if (total > reply.capacity()) return kReplyTooLong;
  if (Status s = read_until(*port, bytes, got, total, kNextByteLimitMs); s != kOk) return s;
  return check_reply_bcc(reply);
}

Status serial_receive_bulk(int32_t handle, ReplyArea& reply) {
  platform::SerialPort* port = link().serial_ports.find(handle);
  if (!port) return kReadFailed;
  uint8_t* bytes = reply.bytes();
  // The block read's time-outs start at the read: let the command leave first.
  if (const uint32_t ms = take_line_time(handle); ms > 0) platform::sleep_ms(ms);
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

ScopedSerialTimeouts::ScopedSerialTimeouts(int32_t handle, const platform::SerialTimeouts& timeouts)
    : handle_(handle) {
  // Only while the serial transport is selected does the handle name a
  // serial port (a USB handle may take the same value).
  if (link().link_mode != kLinkPort || is_parallel_handle(handle)) return;
  platform::SerialPort* port = link().serial_ports.find(handle);
  if (!port) return;
  saved_ = port->timeouts();
  port->set_timeouts(timeouts);
  switched_ = true;
}

ScopedSerialTimeouts::~ScopedSerialTimeouts() {
  if (!switched_) return;
  // The port may have been closed meanwhile: look it up again.
  if (platform::SerialPort* port = link().serial_ports.find(handle_)) port->set_timeouts(saved_);
}

}  // namespace corvil
