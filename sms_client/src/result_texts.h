// The result codes of the exported functions and their texts, one row per
// code, behind parleto_strerror.
#pragma once

#include <cstdint>
#include <span>

namespace parleto {

struct ResultRow {
  int32_t value;
  // The header's constants of this value, separated by ", "; the codes
  // are shared by the connect and the message operations.
  const char* names;
  const char* text;
};

std::span<const ResultRow> result_rows();

// Text of every positive result (a count, or 1 for done).
extern const char* const kPositiveResultText;
// Text of a value no function returns.
extern const char* const kUnknownResultText;

// Static English text of a result; never null.
const char* result_text(int32_t result);

}  // namespace parleto
