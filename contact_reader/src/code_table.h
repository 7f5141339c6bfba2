// The extra identification codes a host registers with set_code: nine
// process-wide slots, each a count (at most 20) and a 100-byte code area,
// read by the card-type checks of the memory-card families.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvil {

enum CodeSlot : int {
  kCodeSlot102 = 0,
  kCodeSlot1604 = 1,
  kCodeSlot1604B = 2,
  kCodeSlot4404 = 3,
  kCodeSlot4406 = 4,
  kCodeSlot4428 = 6,
  kCodeSlot4442 = 8,
};

constexpr int kCodeSlots = 9;
constexpr int16_t kMaxCodesPerSlot = 20;
constexpr size_t kCodeAreaSize = 100;

// True when `id` (width bytes) equals one of the first count codes of
// `slot`. A count of 0 or below accepts nothing.
bool extra_code_matches(int slot, size_t width, const uint8_t* id);

}  // namespace corvil
