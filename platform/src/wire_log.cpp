#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/wire_log.h"

namespace platform {

bool WireLog::enabled() {
  if (state_ < 0) {
    const char* value = std::getenv(variable_);
    state_ = value && *value && std::strcmp(value, "0") != 0 ? 1 : 0;
  }
  return state_ == 1;
}

void WireLog::bytes(const char* direction, const uint8_t* data, size_t count) {
  if (!enabled()) return;
  std::fprintf(stderr, "[%s] %s", variable_, direction);
  for (size_t i = 0; i < count; ++i) std::fprintf(stderr, " %02X", data[i]);
  std::fputc('\n', stderr);
}

void WireLog::note(const char* text) {
  if (enabled()) std::fprintf(stderr, "[%s] %s\n", variable_, text);
}

}  // namespace platform
