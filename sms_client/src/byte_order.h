// Little-endian field access for message headers and bodies. Reads past the
// end of a received body yield 0: a reply shorter than the layout its handler
// reads is not rejected, the missing bytes simply count as zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace parleto {

using Bytes = std::vector<uint8_t>;

inline void put_u16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

inline void put_u32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint32_t get_u32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// A read-only view of a received body with zero-extension past its end.
class BodyReader {
 public:
  BodyReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit BodyReader(const Bytes& body) : data_(body.data()), size_(body.size()) {}

  size_t size() const { return size_; }
  uint8_t u8(size_t offset) const { return offset < size_ ? data_[offset] : 0; }
  uint16_t u16(size_t offset) const {
    return static_cast<uint16_t>(u8(offset) | u8(offset + 1) << 8);
  }
  uint32_t u32(size_t offset) const {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(u8(offset + i)) << (8 * i);
    return value;
  }
  int32_t i32(size_t offset) const { return static_cast<int32_t>(u32(offset)); }
  // The NUL-terminated text of a field of `width` bytes; a field without a
  // terminator yields its full width.
  std::string text(size_t offset, size_t width) const {
    std::string out;
    for (size_t i = 0; i < width; ++i) {
      uint8_t c = u8(offset + i);
      if (c == 0) break;
      out.push_back(static_cast<char>(c));
    }
    return out;
  }
  // `count` bytes from `offset`, zero-filled past the end.
  Bytes bytes(size_t offset, size_t count) const {
    Bytes out(count, 0);
    for (size_t i = 0; i < count; ++i) out[i] = u8(offset + i);
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

// A zero-filled body under construction.
class BodyWriter {
 public:
  explicit BodyWriter(size_t size) : body_(size, 0) {}
  BodyWriter& u8(size_t offset, uint8_t value) {
    body_.at(offset) = value;
    return *this;
  }
  BodyWriter& u16(size_t offset, uint16_t value) {
    check(offset, 2);
    put_u16(&body_[offset], value);
    return *this;
  }
  BodyWriter& u32(size_t offset, uint32_t value) {
    check(offset, 4);
    put_u32(&body_[offset], value);
    return *this;
  }
  // Copies at most width - 1 bytes of `value`, leaving the terminator and the
  // rest of the field zero.
  BodyWriter& text(size_t offset, size_t width, const std::string& value) {
    check(offset, width);
    size_t count = value.size() < width ? value.size() : width - 1;
    std::memcpy(&body_[offset], value.data(), count);
    return *this;
  }
  BodyWriter& raw(size_t offset, const uint8_t* data, size_t count) {
    check(offset, count);
    if (count) std::memcpy(&body_[offset], data, count);
    return *this;
  }
  Bytes take() { return std::move(body_); }

 private:
  void check(size_t offset, size_t count) const {
    if (offset > body_.size() || count > body_.size() - offset)
      throw std::out_of_range("body field outside its layout");
  }
  Bytes body_;
};

}  // namespace parleto
