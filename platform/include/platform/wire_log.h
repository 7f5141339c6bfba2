// Hex dump of the bytes on a link, for field engineers. Off unless the
// component's environment variable (for example CORVIL_DEBUG=1) is set;
// written to standard error.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class WireLog {
 public:
  // `variable` is read once, at the first log call.
  explicit WireLog(const char* variable) : variable_(variable) {}
  // direction: a short tag such as ">>" (host to device) or "<<".
  void bytes(const char* direction, const uint8_t* data, size_t count);
  void note(const char* text);
  bool enabled();

 private:
  const char* variable_;
  int state_ = -1;  // -1 not read yet, 0 off, 1 on
};

}  // namespace platform
