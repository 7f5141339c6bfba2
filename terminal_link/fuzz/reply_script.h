// The terminal's replies of a fuzz input, one per reception (a NAK from the
// host gets the next one, as a resend):
//   kind byte, length byte, that many bytes
// kind 0 a data frame of the bytes (escaped and checked as a terminal
// does), 1 the same with a wrong check, 2 ACK, 3 NAK, 4 EOT, 5 the bytes
// raw, 6 nothing, 7 a data frame whose bytes are already escaped (so any
// escape sequence can arrive). Replies run out into silence (time-outs).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "codec.h"
#include "terminal_simulator.h"

namespace quillon_fuzz {

enum Kind : uint8_t {
  kFrame,
  kBadCheckFrame,
  kAckReply,
  kNakReply,
  kEotReply,
  kRaw,
  kSilence,
  kEscapedFrame
};

struct Parsed {
  std::deque<std::string> wire;
  // Each reply's kind and bytes, and whether a frame of kind kFrame fits
  // the library's frame buffer (a longer one is a bad frame to it).
  std::vector<Kind> kinds;
  std::vector<std::string> bytes;
  std::vector<bool> fits;
  // The data of the first reply when it is a frame the library must take.
  bool first_is_clean_frame = false;
  std::string first_data;
};

inline std::string frame(const std::string& escaped, bool bad_check) {
  unsigned sum = static_cast<unsigned>(escaped.size());
  for (char c : escaped) sum += static_cast<uint8_t>(c);
  const uint8_t value = static_cast<uint8_t>(sum ^ (bad_check ? 1 : 0));
  std::string wire(1, static_cast<char>(quillon::kStx));
  wire += escaped;
  wire += static_cast<char>(0x40 + (value >> 4));
  wire += static_cast<char>(0x40 + (value & 0x0F));
  wire += static_cast<char>(quillon::kEtx);
  return wire;
}

inline Parsed parse_replies(const uint8_t* data, size_t size) {
  Parsed parsed;
  size_t i = 0;
  while (i < size) {
    const auto kind = static_cast<Kind>(data[i++] & 7);
    size_t length = i < size ? data[i++] : 0;
    length = std::min(length, size - i);
    const std::string bytes(reinterpret_cast<const char*>(data + i), length);
    i += length;
    std::string wire;
    switch (kind) {
      case kFrame:
        wire = frame(quillon_sim::escape_bytes(bytes), false);
        break;
      case kBadCheckFrame:
        wire = frame(quillon_sim::escape_bytes(bytes), true);
        break;
      case kAckReply:
        wire = std::string(1, static_cast<char>(quillon::kAck));
        break;
      case kNakReply:
        wire = std::string(1, static_cast<char>(quillon::kNak));
        break;
      case kEotReply:
        wire = std::string(1, static_cast<char>(quillon::kEot));
        break;
      case kRaw:
        wire = bytes;
        break;
      case kSilence:
        break;
      case kEscapedFrame:
        wire = frame(bytes, false);
        break;
    }
    parsed.kinds.push_back(kind);
    parsed.bytes.push_back(bytes);
    parsed.fits.push_back(wire.size() <= 256 + 2);
    if (parsed.wire.empty() && kind == kFrame) {
      // Fits the frame buffer with its check characters.
      parsed.first_is_clean_frame = wire.size() <= 256 + 2;
      parsed.first_data = bytes;
    }
    parsed.wire.push_back(std::move(wire));
  }
  return parsed;
}

}  // namespace quillon_fuzz
