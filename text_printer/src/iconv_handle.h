// An open iconv conversion, closed with the object, and iconv's name for the
// code points tessaly works on.
#pragma once

#include <iconv.h>

#include <cstdint>

namespace tessaly {

// UCS-4 in this machine's byte order, one code point per 32-bit unit.
inline constexpr const char* kCodePoints = "WCHAR_T";
static_assert(sizeof(wchar_t) == sizeof(uint32_t), "wchar_t holds a whole code point");

class Iconv {
 public:
  Iconv(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(handle_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

}  // namespace tessaly
