// The simulator's own escaping of data bytes, written from the wire
// description and kept apart from the library's.
#include <cstdint>

#include "terminal_simulator.h"

namespace quillon_sim {
namespace {

constexpr uint8_t kBackslash = 0x5C;

}  // namespace

std::string escape_bytes(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b < 0x20) {
      out += static_cast<char>(kBackslash);
      out += static_cast<char>(b + 0x80);
    } else if (b == kBackslash) {
      out += "\\\\";
    } else if (b >= 0xA0 && b != 0xDC) {
      out += static_cast<char>(kBackslash);
      out += static_cast<char>(b & 0x7F);
    } else {
      out += c;
    }
  }
  return out;
}

bool unescape_bytes(const std::string& escaped, std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < escaped.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(escaped[i]);
    if (b != kBackslash) {
      out += static_cast<char>(b);
      continue;
    }
    if (++i == escaped.size()) return false;
    const uint8_t next = static_cast<uint8_t>(escaped[i]);
    if (next == kBackslash) {
      out += static_cast<char>(kBackslash);
    } else if (next >= 0x80 && next <= 0x9F) {
      out += static_cast<char>(next & 0x7F);
    } else if (next >= 0x20 && next <= 0x7F) {
      out += static_cast<char>(next + 0x80);
    } else {
      return false;
    }
  }
  // The escaping is one-to-one: anything but the canonical form (a raw
  // control byte, a raw 0xA0-0xFF other than 0xDC) is a host's fault.
  if (escape_bytes(out) != escaped) return false;
  bytes = std::move(out);
  return true;
}

}  // namespace quillon_sim
