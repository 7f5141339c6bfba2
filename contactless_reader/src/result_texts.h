// The text of every result code the library's exports return, for
// ferrund_strerror and for the tests that hold it against the header.
#pragma once

#include <span>

namespace ferrund {

struct ResultText {
  int code;
  const char* name;  // the header's constant, or "" for a code without one
  const char* text;
};

// One row per library code (the reader's status bytes 1 to 255 apart: they
// share one text, as their meaning is the reader's).
std::span<const ResultText> result_texts();

}  // namespace ferrund
