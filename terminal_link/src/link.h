// The serial link to the terminals: pumping waits, command packets, reply
// reception with ACK/NAK handling, and the acknowledged exchange `transact`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/serial_port.h"

namespace quillon {

// Results of receive_packet and transact.
enum LinkResult : int32_t {
  kLinkFrame = 3,         // a data frame with a good check arrived and was acknowledged
  kLinkEot = 4,           // EOT received
  kLinkAck = 6,           // ACK received
  kLinkNak = 0x15,        // NAK received (transact: on the tenth send)
  kLinkBadFrames = 0xFD,  // more than 10 frames with a bad check
  kLinkTimeout = 0xFF,    // time_out_ms passed without a result
};

// Unescaped reply data can be no longer than the frame buffer minus the two
// check characters; buffers for it hold this many bytes plus the zero.
inline constexpr size_t kFrameBufferSize = 256;
inline constexpr size_t kMaxReplyData = kFrameBufferSize - 2;

// Bad frames tolerated by one reception; the next one ends it.
inline constexpr int kMaxBadFrames = 10;
// Sends of one command packet while the terminal answers NAK.
inline constexpr int kMaxSends = 10;

// Reply bytes are numbered from 0: byte 0 is a header byte, byte 1 the reply
// letter, and a command's result byte or returned text begins at byte 2.
inline constexpr size_t kReplyLetterByte = 1;
inline constexpr size_t kReplyBodyByte = 2;

// A received data frame, unescaped and zero-terminated.
struct Reply {
  uint8_t data[kMaxReplyData + 1] = {};
  size_t length = 0;
  // Byte n of the reply, or -1 when the reply is shorter.
  int byte_at(size_t n) const { return n < length ? data[n] : -1; }
};

// Waits until more than `ms` ticks have passed, serving the message pump
// once per turn and blocking in the OS between turns. Returns the ticks
// that passed.
uint32_t pumping_delay(int64_t ms);

// Blocks between the reads of a wait loop: until the port may have a byte,
// or a turn (see turn_length) of the ticks left passes. A failed device
// answers poll at once and a hung-up one (the far side of a pseudo-terminal
// closed, an adapter unplugged) reports readable and then reads nothing, so
// those are waited out in sleeps instead of spinning.
class ReadWait {
 public:
  // Tells the result of the last non-blocking read: bytes read, 0 or -1.
  void after_read(long got);
  void wait(platform::SerialPort& port, int64_t ticks_left);

 private:
  bool woke_readable_ = false;
  bool hung_up_ = false;
  bool failed_ = false;
};

// Writes a command packet (header, data, trailer); write failures pass
// silently and show up as a missing reply.
void send_packet(platform::SerialPort& port, uint8_t address, uint8_t command,
                 std::string_view data);

// Receives one reply within time_out_ms. On a data frame `reply` holds the
// unescaped data; after any other result it is left as it was.
LinkResult receive_packet(platform::SerialPort& port, Reply& reply);

// Clears the power-saving return, discards received bytes not yet read (what
// the host has sent is kept, see link.cpp), sends the packet and
// receives the reply, resending after a NAK (at most ten sends), then waits
// the ESC delay.
LinkResult transact(platform::SerialPort& port, uint8_t address, uint8_t command,
                    std::string_view data, Reply& reply);

}  // namespace quillon
