/*
 * Refills an internal buffer from the device only when it is empty, and a receive purge empties
 * both.
 */
#include "read_ahead_port.h"

#include <algorithm>
#include <cstring>

namespace quillon {

long ReadAheadPort::read(uint8_t* buffer, size_t n) {
  if (n == 0) return 0;
  if (held() == 0) {
    const long got = device_->read(bytes_, kReadSize);
    if (got <= 0) return got;
    next_ = 0;
    end_ = std::min(static_cast<size_t>(got), kReadSize);
  }
  // Asking for 10 bytes with 3 held gives 3 without touching the device.
  const size_t count = std::min(n, held());
  std::memcpy(buffer, bytes_ + next_, count);
  next_ += count;
  return static_cast<long>(count);
}

bool ReadAheadPort::purge(bool receive, bool transmit) {
  if (receive) next_ = end_ = 0;
  return device_->purge(receive, transmit);
}

}  // namespace quillon
