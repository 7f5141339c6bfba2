// Little-endian integers and fixed-width text fields inside message bodies.
//
// Readers treat bytes beyond the end of a body as zero, so a short body
// from a client decodes to zero-valued fields instead of being read past
// its end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sms_sim {

using Bytes = std::vector<uint8_t>;

namespace wire {

inline uint8_t byte_at(const Bytes& body, size_t offset) {
  return offset < body.size() ? body[offset] : 0;
}

inline uint16_t u16_at(const Bytes& body, size_t offset) {
  return static_cast<uint16_t>(byte_at(body, offset) | byte_at(body, offset + 1) << 8);
}

inline uint32_t u32_at(const Bytes& body, size_t offset) {
  return static_cast<uint32_t>(byte_at(body, offset)) |
         static_cast<uint32_t>(byte_at(body, offset + 1)) << 8 |
         static_cast<uint32_t>(byte_at(body, offset + 2)) << 16 |
         static_cast<uint32_t>(byte_at(body, offset + 3)) << 24;
}

inline int32_t i32_at(const Bytes& body, size_t offset) {
  return static_cast<int32_t>(u32_at(body, offset));
}

// The bytes of a text field up to its first NUL, or the whole field when it
// holds none.
inline std::string text_at(const Bytes& body, size_t offset, size_t width) {
  std::string out;
  for (size_t i = 0; i < width; ++i) {
    uint8_t b = byte_at(body, offset + i);
    if (b == 0) break;
    out.push_back(static_cast<char>(b));
  }
  return out;
}

// A zero-filled body under construction. Writes that would pass its end are
// cut at the end.
class BodyBuilder {
 public:
  explicit BodyBuilder(size_t size) : bytes_(size, 0) {}

  BodyBuilder& u8(size_t offset, uint8_t value) {
    if (offset < bytes_.size()) bytes_[offset] = value;
    return *this;
  }
  BodyBuilder& u16(size_t offset, uint16_t value) {
    u8(offset, static_cast<uint8_t>(value));
    return u8(offset + 1, static_cast<uint8_t>(value >> 8));
  }
  BodyBuilder& u32(size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) u8(offset + i, static_cast<uint8_t>(value >> (8 * i)));
    return *this;
  }
  BodyBuilder& i32(size_t offset, int32_t value) {
    return u32(offset, static_cast<uint32_t>(value));
  }
  // The text's bytes as given, cut to the field's width. A text of the full
  // width leaves no terminator: tests use that to check a client's bounds.
  BodyBuilder& text(size_t offset, size_t width, const std::string& value) {
    size_t n = std::min(width, value.size());
    for (size_t i = 0; i < n; ++i) u8(offset + i, static_cast<uint8_t>(value[i]));
    return *this;
  }
  BodyBuilder& raw(size_t offset, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) u8(offset + i, data[i]);
    return *this;
  }

  const Bytes& bytes() const { return bytes_; }
  Bytes take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

}  // namespace wire
}  // namespace sms_sim
