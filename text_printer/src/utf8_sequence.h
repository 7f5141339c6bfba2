// One step through UTF-8 text: a well-formed sequence and its code point, or
// the bytes of one bad sequence. A bad sequence is the longest start of a
// well-formed sequence found there (at least one byte), so a character cut
// off by the next one or by the end of the file is one bad sequence, and a
// stray byte is one too, as Unicode recommends for replacing bad UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessaly {

struct Utf8Step {
  size_t length = 0;  // bytes taken, at least 1 when any were left
  bool valid = false;
  uint32_t code = 0;  // when valid
};

// The step at the start of `text` (not empty).
Utf8Step utf8_step(std::string_view text);

}  // namespace tessaly
