// The library's result codes with their meanings, one row per value, for
// quillon_strerror and for the documentation's list.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace quillon {

struct ResultCode {
  int32_t value;
  // The header's constants of this value (the command codes and the modem's
  // answers share 0 to 8); unused places are null.
  std::array<const char*, 3> names;
  const char* text;
};

std::span<const ResultCode> result_codes();

// The row's text, or kUnknownResultText for a value without a row.
const char* result_text(int32_t value);

inline constexpr const char* kUnknownResultText = "unknown result code";

}  // namespace quillon
