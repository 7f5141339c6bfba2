#include "platform/wire_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {
namespace {

// A whole line goes out in one write(2) on the unbuffered descriptor, so the
// lines of two threads (the SMS client's receive thread beside a host thread)
// never tear into each other; stdio would split a long line into several.
void write_line(const std::string& line) {
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // a trace must never fail the exchange it shows
    data += written;
    left -= static_cast<size_t>(written);
  }
}

std::string line_start(const char* variable, const char* tag) {
  std::string line;
  line.reserve(64);
  line += '[';
  line += variable;
  line += "] ";
  line += tag;
  return line;
}

}  // namespace

bool WireLog::enabled() {
  int state = state_.load(std::memory_order_relaxed);
  if (state < 0) {
    const char* value = std::getenv(variable_);
    state = value && *value && std::strcmp(value, "0") != 0 ? 1 : 0;
    state_.store(state, std::memory_order_relaxed);
  }
  return state == 1;
}

void WireLog::bytes(const char* direction, const uint8_t* data, size_t count) {
  if (!enabled()) return;
  static const char kHex[] = "0123456789ABCDEF";
  std::string line = line_start(variable_, direction);
  line.reserve(line.size() + count * 3 + 1);
  for (size_t i = 0; i < count; ++i) {
    line += ' ';
    line += kHex[data[i] >> 4];
    line += kHex[data[i] & 0x0F];
  }
  line += '\n';
  write_line(line);
}

void WireLog::note(const char* text) {
  if (!enabled()) return;
  std::string line = line_start(variable_, text);
  line += '\n';
  write_line(line);
}

}  // namespace platform
