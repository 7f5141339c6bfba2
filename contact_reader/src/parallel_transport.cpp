// The reader link over a parallel port. The reader signals on status bit 7;
// bytes go out on the data lines with a strobe and come back either as two
// nibbles on status bits 3-6 (nibble mode) or on the data lines (byte mode).
#include "link.h"
#include "link_state.h"
#include "platform/clock.h"

namespace corvil {
namespace {

constexpr uint8_t kControlIdle = 0x24;
constexpr uint8_t kControlSendReady = 0x0D;
constexpr uint8_t kControlSendStrobe = 0x0F;
constexpr uint8_t kControlNibbleRequest = 0x26;
constexpr uint8_t kControlNibbleRelease = 0x24;
constexpr uint8_t kControlByteRequest = 0x27;
constexpr uint8_t kControlByteRelease = 0x25;
constexpr uint8_t kReaderSignal = 0x80;
constexpr uint32_t kHandshakeLimitMs = 800;

// How a receive talks to the registers: the first byte of a reply is read
// with repeated, confirmed accesses, the others with single ones.
struct Access {
  int writes;        // times each control value is written
  int reads;         // times each data or status value is read (last kept)
  int stable_polls;  // consecutive status reads that must show the wanted level
};
constexpr Access kCareful{3, 3, 3};
constexpr Access kPlain{1, 1, 1};

class Handshake {
 public:
  explicit Handshake(platform::ParallelPort& port) : port_(port) {}

  void control(uint8_t value, const Access& a) {
    for (int i = 0; i < a.writes; ++i) port_.write_control(value);
  }
  uint8_t status(const Access& a) {
    uint8_t v = 0;
    for (int i = 0; i < a.reads; ++i) v = port_.read_status();
    return v;
  }
  uint8_t data(const Access& a) {
    uint8_t v = 0;
    for (int i = 0; i < a.reads; ++i) v = port_.read_data();
    return v;
  }
  // Polls status bit 7 until it shows `level` on `stable_polls` consecutive
  // reads. On time-out the port goes back to idle and the result is -132.
  Status wait_level(bool level, uint32_t limit_ms, const Access& a) {
    const uint32_t start = platform::tick_ms();
    int seen = 0;
    for (;;) {
      bool bit = (port_.read_status() & kReaderSignal) != 0;
      seen = bit == level ? seen + 1 : 0;
      if (seen >= a.stable_polls) return kOk;
      if (platform::ticks_since(start) > limit_ms) {
        port_.write_control(kControlIdle);
        return kTimeout;
      }
      port_.pause_between_polls();
    }
  }

 private:
  platform::ParallelPort& port_;
};

Status lpt_send_byte(Handshake& h, platform::ParallelPort& port, uint8_t b) {
  port.write_control(kControlSendReady);
  if (Status s = h.wait_level(true, kHandshakeLimitMs, kPlain); s != kOk) return s;
  port.write_data(b);
  port.write_control(kControlSendStrobe);
  if (Status s = h.wait_level(false, kHandshakeLimitMs, kPlain); s != kOk) return s;
  port.write_control(kControlSendReady);
  return kOk;
}

// Receives one byte; `first_limit_ms` bounds the first wait, 800 ms the rest.
Status lpt_recv(Handshake& h, bool byte_mode, uint8_t& out, uint32_t first_limit_ms,
                const Access& a) {
  if (byte_mode) {
    h.control(kControlByteRequest, a);
    if (Status s = h.wait_level(true, first_limit_ms, a); s != kOk) return s;
    out = h.data(a);
    h.control(kControlByteRelease, a);
    return h.wait_level(false, kHandshakeLimitMs, a);
  }
  h.control(kControlNibbleRequest, a);
  if (Status s = h.wait_level(true, first_limit_ms, a); s != kOk) return s;
  const uint8_t low = (h.status(a) >> 3) & 0x0F;
  h.control(kControlNibbleRelease, a);
  if (Status s = h.wait_level(false, kHandshakeLimitMs, a); s != kOk) return s;
  h.control(kControlNibbleRequest, a);
  if (Status s = h.wait_level(true, kHandshakeLimitMs, a); s != kOk) return s;
  const uint8_t high = static_cast<uint8_t>((h.status(a) & 0x78) << 1);
  h.control(kControlNibbleRelease, a);
  if (Status s = h.wait_level(false, kHandshakeLimitMs, a); s != kOk) return s;
  out = static_cast<uint8_t>(high + low);
  return kOk;
}

}  // namespace

void lpt_open(uint16_t io_base) {
  LinkState& state = link();
  state.lpt_base = io_base;
  platform::ParallelPort& port = state.reopen_parallel_port();
  port.write_control(kControlIdle);
  port.write_data(0xFF);
}

Status lpt_send(const uint8_t* frame, size_t count) {
  platform::ParallelPort& port = link().parallel_port();
  Handshake h(port);
  port.write_control(kControlSendReady);
  port.write_data(0xFF);
  for (size_t i = 0; i < count; ++i) {
    if (Status s = lpt_send_byte(h, port, frame[i]); s != kOk) return s;
  }
  return kOk;
}

Status lpt_receive(int32_t handle, ReplyArea& reply, uint32_t start_limit_ms) {
  platform::ParallelPort& port = link().parallel_port();
  Handshake h(port);
  const bool byte_mode = handle == kLptByte;
  uint8_t* bytes = reply.bytes();
  wait_ms(1);
  if (Status s = lpt_recv(h, byte_mode, bytes[0], start_limit_ms, kCareful); s != kOk) return s;
  if (bytes[0] != kReplyStart) return kBadStartByte;
  for (size_t i = 1; i < 4; ++i) {
    if (Status s = lpt_recv(h, byte_mode, bytes[i], kHandshakeLimitMs, kPlain); s != kOk) return s;
  }
  const size_t total = reply.data_length() + kFrameOverhead;
  if (total > reply.capacity()) return kReplyTooLong;
  for (size_t i = 4; i < total; ++i) {
    if (Status s = lpt_recv(h, byte_mode, bytes[i], kHandshakeLimitMs, kPlain); s != kOk) return s;
  }
  return check_reply_bcc(reply);
}

}  // namespace corvil
