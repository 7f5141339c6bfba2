// The library's result codes in words: one row per code any export returns,
// the CORVIL_E_* constants and the reader statuses (-s) a host meets.
// corvil_strerror reads this table; the tests walk it against the header.
#pragma once

#include <span>

namespace corvil {

struct ResultText {
  int code;
  const char* name;  // the CORVIL_E_* constant, or nullptr for a reader status
  const char* text;
};

std::span<const ResultText> result_texts();

// Texts for codes with no row: one in the range of reader statuses (-2 to
// -255), and anything else.
extern const char* const kUnknownReaderStatusText;
extern const char* const kUnknownResultText;

}  // namespace corvil
