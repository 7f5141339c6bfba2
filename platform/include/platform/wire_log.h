// Hex dump of the bytes on a link, for field engineers. Off unless the
// component's environment variable (for example CORVIL_DEBUG=1) is set;
// written to standard error, one write per line so that the lines of
// several threads stay whole.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform {

class WireLog {
 public:
  // `variable` is read once, at the first log call.
  explicit WireLog(const char* variable) : variable_(variable) {}
  WireLog(const WireLog& other) : variable_(other.variable_), state_(other.state_.load()) {}
  WireLog& operator=(const WireLog& other) {
    variable_ = other.variable_;
    state_.store(other.state_.load());
    return *this;
  }
  // direction: a short tag such as ">>" (host to device) or "<<".
  void bytes(const char* direction, const uint8_t* data, size_t count);
  void note(const char* text);
  bool enabled();

 private:
  const char* variable_;
  std::atomic<int> state_{-1};  // -1 not read yet, 0 off, 1 on
};

}  // namespace platform
