// The contact reader's wire frames, seen from the reader's side.
//
// Command frame (host to reader): 0xAA code lenH lenL payload BCC, where the
// payload length is lenH * 256 + lenL, except for the card reset and block
// exchange commands 0x20 and 0x21, which put 0x80 in lenH and carry their
// length in lenL alone. payload[0] is the channel byte.
// Reply frame (reader to host): 0x55 status lenH lenL data BCC.
// BCC: exclusive-or of every preceding byte of the frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvil_sim {

inline constexpr uint8_t kCommandStart = 0xAA;
inline constexpr uint8_t kReplyStart = 0x55;
inline constexpr size_t kFrameHeaderSize = 4;  // start, code, lenH, lenL
inline constexpr size_t kFrameOverhead = 5;    // header and BCC
inline constexpr size_t kMaxReplyData = 0xFFFF;

// Exclusive-or of `count` bytes.
uint8_t bcc(const uint8_t* bytes, size_t count);

// Payload length announced by a command header (the four first bytes).
size_t command_payload_length(uint8_t code, uint8_t length_high, uint8_t length_low);

// A whole reply frame: 0x55, status, 16-bit length, data, BCC. Data beyond
// kMaxReplyData bytes is cut off.
std::vector<uint8_t> encode_reply(uint8_t status, const std::vector<uint8_t>& data);

// Gathers command frames from a byte stream. Bytes before a 0xAA are noise
// and are dropped, so the stream resynchronises on the next start byte.
//
// Some cards take a raw message after a command (a data message that is no
// frame: a lead byte, the data and a check byte, a length the command
// announced). Once told so (`expect_raw`), the assembler takes the next
// `length` bytes as one unit when they begin with the lead byte, whatever
// they hold (a 0xAA among them is data, not a start byte). A 0xAA in the lead
// byte's place gives the raw message up (the host started over with a
// command) and opens a frame.
class FrameAssembler {
 public:
  // Adds one byte; returns the frame or raw message it completes, if any.
  std::optional<std::vector<uint8_t>> push(uint8_t byte);
  // Drops a partial frame or raw message (the link saw it stall, or the
  // line turned around). A raw message still expected stays expected.
  void reset() { partial_.clear(); }
  bool in_frame() const { return !partial_.empty(); }
  // The next unit is a raw message of `length` bytes led by `lead`.
  void expect_raw(size_t length, uint8_t lead);
  bool raw_expected() const { return raw_length_ > 0; }
  // Whether `byte` would begin a unit now (a start byte, or the lead byte of
  // an expected raw message); other bytes outside a unit are noise.
  bool starts_unit(uint8_t byte) const;

 private:
  std::vector<uint8_t> partial_;
  bool raw_ = false;       // the partial unit is a raw message
  size_t raw_length_ = 0;  // expected raw message (0: none)
  uint8_t raw_lead_ = 0;
};

}  // namespace corvil_sim
