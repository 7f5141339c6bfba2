// Host buffers of the exact sizes parleto.h gives, as a host passes them:
// each on the heap between guard bytes that AddressSanitizer also poisons,
// so a write past either end is caught at once (under ASan) or when the
// guards are checked (every build).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PARLETO_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PARLETO_FUZZ_ASAN 1
#endif
#ifdef PARLETO_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace parleto_fuzz {

// A failed check names the line of the target that made it.
inline void require(bool condition, const char* file = __builtin_FILE(),
                    int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "%s:%d: check failed\n", file, line);
  std::abort();
}

class HostBuffer {
 public:
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kGuardByte = 0xA5;
  // Bytes of a buffer the library has not written.
  static constexpr uint8_t kUnwritten = 0xEE;

  // Laid out front guard, buffer, back guard by appending, rather than by
  // filling between iterators counted back from the end (a range g++ could
  // not prove to be in bounds, and warned about).
  explicit HostBuffer(size_t size) : size_(size) {
    storage_.reserve(size + 2 * kGuard);
    storage_.assign(kGuard, kGuardByte);
    storage_.insert(storage_.end(), size, kUnwritten);
    storage_.insert(storage_.end(), kGuard, kGuardByte);
    poison(true);
  }
  ~HostBuffer() { poison(false); }
  HostBuffer(const HostBuffer&) = delete;
  HostBuffer& operator=(const HostBuffer&) = delete;

  char* data() { return reinterpret_cast<char*>(storage_.data() + kGuard); }
  const char* data() const { return reinterpret_cast<const char*>(storage_.data() + kGuard); }
  size_t size() const { return size_; }

  // A NUL-terminated text of at most size bytes.
  void fill_text(const std::string& text) {
    require(text.size() < size_);
    std::memcpy(data(), text.data(), text.size());
    data()[text.size()] = '\0';
  }
  void fill_bytes(const uint8_t* bytes, size_t count) {
    require(count <= size_);
    std::memcpy(data(), bytes, count);
  }

  void check_guards() const {
    poison(false);
    for (size_t i = 0; i < kGuard; ++i)
      require(storage_[i] == kGuardByte && storage_[kGuard + size_ + i] == kGuardByte);
    poison(true);
  }
  // The library left a terminated string inside the buffer.
  bool terminated() const { return std::memchr(data(), '\0', size_) != nullptr; }
  bool untouched() const {
    for (size_t i = 0; i < size_; ++i)
      if (static_cast<uint8_t>(data()[i]) != kUnwritten) return false;
    return true;
  }

 private:
  void poison(bool on) const {
#ifdef PARLETO_FUZZ_ASAN
    const uint8_t* base = storage_.data();
    if (on) {
      ASAN_POISON_MEMORY_REGION(base, kGuard);
      ASAN_POISON_MEMORY_REGION(base + kGuard + size_, kGuard);
    } else {
      ASAN_UNPOISON_MEMORY_REGION(base, kGuard);
      ASAN_UNPOISON_MEMORY_REGION(base + kGuard + size_, kGuard);
    }
#else
    (void)on;
#endif
  }

  size_t size_;
  std::vector<uint8_t> storage_;
};

// Reads the fuzz input front to back; past its end every read gives zero.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  size_t left() const { return empty() ? 0 : size_ - at_; }
  uint8_t u8() { return empty() ? 0 : data_[at_++]; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
  uint32_t u32() { return static_cast<uint32_t>(u16() | static_cast<uint32_t>(u16()) << 16); }
  // Up to `count` bytes (fewer at the end of the input).
  std::vector<uint8_t> bytes(size_t count) {
    size_t n = std::min(count, left());
    std::vector<uint8_t> out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
  }
  // A text of up to `longest` bytes, without NULs.
  std::string text(size_t longest) {
    size_t n = u8() % (longest + 1);
    std::string out;
    for (uint8_t b : bytes(n)) out.push_back(b == 0 ? ' ' : static_cast<char>(b));
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace parleto_fuzz
