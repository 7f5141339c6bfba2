#include "link.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "codec.h"
#include "link_state.h"
#include "platform/clock.h"

namespace quillon {
namespace {

// Longest stretch a wait blocks in the OS while a message pump is
// registered, so the host's messages are served at least this often.
constexpr uint32_t kPumpTurnMs = 10;
// Step between reads once the device has hung up (it reports readable at once
// and then reads nothing): short enough to take a byte that still comes.
constexpr uint32_t kHungUpStepMs = 10;
// Received bytes kept for one line of the wire log.
constexpr size_t kLoggedBytesPerReply = 1024;

// One blocking step of a delay that has `ticks` ticks still to pass. On the
// system clock the step ends just after the tick has moved `ticks` times:
// its tick counts the milliseconds of CLOCK_MONOTONIC, so the rest of the
// current millisecond is known, and a delay of 0 (the ESC delay before each
// ACK) ends when the tick next moves, half a millisecond on average, where a
// sleep of whole ticks would last a millisecond and more. Should the tick
// ever count another clock, the delay's loop still checks the tick after
// every step. Other clocks (the tests' scaled and virtual ones) sleep whole
// ticks.
void sleep_until_tick_moves(uint32_t ticks) {
  if (dynamic_cast<platform::SystemClock*>(&platform::clock()) == nullptr) {
    platform::sleep_ms(ticks);
    return;
  }
  // Past the boundary by this much, so that the tick has surely moved.
  constexpr long kPastTheTickNs = 20000;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long into_tick_ns = now.tv_nsec % 1000000;
  const int64_t sleep_ns =
      static_cast<int64_t>(ticks - 1) * 1000000 + (1000000 - into_tick_ns) + kPastTheTickNs;
  timespec wait{static_cast<time_t>(sleep_ns / 1000000000),
                static_cast<long>(sleep_ns % 1000000000)};
  timespec left{};
  while (nanosleep(&wait, &left) != 0 && errno == EINTR) wait = left;
}

int64_t setting_ms(int32_t value) {
  return std::max<int32_t>(value, 0);
}

// Ticks one blocking step of a wait may last, given the ticks left.
uint32_t turn_length(int64_t ticks_left) {
  int64_t span = std::max<int64_t>(ticks_left, 1);
  if (state().pump) span = std::min<int64_t>(span, kPumpTurnMs);
  return static_cast<uint32_t>(std::min<int64_t>(span, INT32_MAX));
}

// Collects the bytes of one reception for the wire log, written out before
// the host answers them and at the end.
class ReceivedBytes {
 public:
  explicit ReceivedBytes(platform::WireLog& log) : log_(log), enabled_(log.enabled()) {}
  ~ReceivedBytes() { flush(); }
  void add(uint8_t byte) {
    if (enabled_ && bytes_.size() < kLoggedBytesPerReply) bytes_.push_back(byte);
  }
  void flush() {
    if (enabled_ && !bytes_.empty()) log_.bytes("<<", bytes_.data(), bytes_.size());
    bytes_.clear();
  }

 private:
  platform::WireLog& log_;
  bool enabled_;
  std::vector<uint8_t> bytes_;
};

void send_control(platform::SerialPort& port, uint8_t byte) {
  state().wire_log.bytes(">>", &byte, 1);
  port.transmit_char(byte);
}

// The frame being assembled by receive_packet.
struct FrameBuffer {
  uint8_t bytes[kFrameBufferSize];
  size_t length = 0;
  // Set when the frame grew past the buffer; such a frame is a bad frame.
  bool overflowed = false;

  void clear() {
    length = 0;
    overflowed = false;
  }
  void append(uint8_t byte) {
    if (length < kFrameBufferSize) {
      bytes[length++] = byte;
    } else {
      overflowed = true;
    }
  }
  // A well-formed frame: it fit the buffer and holds the two check characters.
  bool complete() const { return !overflowed && length >= 2; }
  size_t data_length() const { return length - 2; }
  bool check_matches() const {
    return received_check_value(bytes[length - 2], bytes[length - 1]) ==
           frame_checksum(bytes, data_length());
  }
};

}  // namespace

void ReadWait::after_read(long got) {
  failed_ = got < 0;
  if (got == 0 && woke_readable_) hung_up_ = true;
  if (got == 1) hung_up_ = false;
  woke_readable_ = false;
}

void ReadWait::wait(platform::SerialPort& port, int64_t ticks_left) {
  const uint32_t turn = turn_length(ticks_left);
  if (failed_) {
    platform::sleep_ms(turn);
  } else if (hung_up_) {
    platform::sleep_ms(std::min(turn, kHungUpStepMs));
  } else {
    woke_readable_ = port.wait_readable(turn);
  }
}

uint32_t pumping_delay(int64_t ms) {
  const uint32_t start = platform::tick_ms();
  for (;;) {
    pump_messages();
    const uint32_t elapsed = platform::ticks_since(start);
    if (static_cast<int64_t>(elapsed) > ms) return elapsed;
    sleep_until_tick_moves(turn_length(ms - elapsed + 1));
  }
}

void send_packet(platform::SerialPort& port, uint8_t address, uint8_t command,
                 std::string_view data) {
  const CommandPacket packet = command_packet(command, data, address);
  // One write of the whole packet: the bytes on the line are those of the
  // header, data and trailer written one after the other, and a device (a
  // USB adapter, a relay) takes them in one piece instead of three.
  uint8_t bytes[sizeof packet.header + kMaxCommandData + sizeof packet.trailer];
  const size_t data_count = std::min(data.size(), kMaxCommandData);
  std::memcpy(bytes, packet.header, sizeof packet.header);
  if (data_count > 0) std::memcpy(bytes + sizeof packet.header, data.data(), data_count);
  std::memcpy(bytes + sizeof packet.header + data_count, packet.trailer, sizeof packet.trailer);
  const size_t count = sizeof packet.header + data_count + sizeof packet.trailer;
  state().wire_log.bytes(">>", bytes, count);
  port.write(bytes, count);
}

LinkResult receive_packet(platform::SerialPort& port, Reply& reply) {
  LibraryState& lib = state();
  ReceivedBytes logged(lib.wire_log);
  port.flush();
  const uint32_t start = platform::tick_ms();
  const int64_t limit = setting_ms(lib.settings.time_out_ms);
  FrameBuffer frame;
  int bad_frames = 0;
  ReadWait read_wait;
  for (;;) {
    pump_messages();
    uint8_t byte = 0;
    const long got = port.read(&byte, 1);
    read_wait.after_read(got);
    if (got == 1) {
      logged.add(byte);
      switch (byte) {
        case kStx:
          frame.clear();
          break;
        case kEtx:
          logged.flush();
          if (frame.complete() && frame.check_matches()) {
            pumping_delay(setting_ms(lib.settings.esc_delay_ms));
            send_control(port, kAck);
            reply.length = unescape_data(frame.bytes, frame.data_length(), reply.data);
            lib.decoded_length = reply.length;
            return kLinkFrame;
          }
          send_control(port, kNak);
          pumping_delay(setting_ms(lib.settings.nak_delay_ms));
          if (++bad_frames > kMaxBadFrames) return kLinkBadFrames;
          frame.clear();
          break;
        case kEot:
          return kLinkEot;
        case kAck:
          return kLinkAck;
        case kNak:
          return kLinkNak;
        default:
          frame.append(byte);
          break;
      }
    }
    const uint32_t elapsed = platform::ticks_since(start);
    if (elapsed > limit) return kLinkTimeout;
    if (got == 1) continue;
    read_wait.wait(port, limit - elapsed + 1);
  }
}

LinkResult transact(platform::SerialPort& port, uint8_t address, uint8_t command,
                    std::string_view data, Reply& reply) {
  LibraryState& lib = state();
  lib.power_saving.last_return = 0;
  // Stale received bytes go; bytes the host already sent stay. A purge of
  // the transmit side would throw away the ACK of the last frame when it has
  // not left yet (a slow line, a short ESC delay), and the terminal, never
  // seeing it, would send that block again, written twice into the file.
  port.purge(true, false);
  LinkResult result;
  for (int sends = 1;; ++sends) {
    send_packet(port, address, command, data);
    result = receive_packet(port, reply);
    if (result != kLinkNak || sends >= kMaxSends) break;
    pumping_delay(setting_ms(lib.settings.nak_delay_ms));
  }
  if (setting_ms(lib.settings.esc_delay_ms) != 0)
    pumping_delay(setting_ms(lib.settings.esc_delay_ms));
  return result;
}

}  // namespace quillon
