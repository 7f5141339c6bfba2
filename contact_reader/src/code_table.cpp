#include "code_table.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "corvil.h"
#include "status_codes.h"

namespace corvil {
namespace {

struct CodeSlotData {
  int16_t count = 0;
  std::array<uint8_t, kCodeAreaSize> codes{};
};

std::array<CodeSlotData, kCodeSlots>& table() {
  static std::array<CodeSlotData, kCodeSlots> slots;
  return slots;
}

}  // namespace

bool extra_code_matches(int slot, size_t width, const uint8_t* id) {
  const CodeSlotData& s = table()[static_cast<size_t>(slot)];
  for (int16_t i = 0; i < s.count; ++i) {
    const size_t at = static_cast<size_t>(i) * width;
    // With width 6, sixteen codes fill 96 bytes and a seventeenth would end at 102, so the scan
    // stops there even if count is 20.
    if (at + width > kCodeAreaSize) break;
    if (std::memcmp(s.codes.data() + at, id, width) == 0) return true;
  }
  return false;
}

}  // namespace corvil

extern "C" CORVIL_API int16_t CORVIL_CALL set_code(int16_t slot, int16_t count, int16_t length,
                                                   const unsigned char* codes) {
  using namespace corvil;
  if (slot < 0 || slot >= kCodeSlots) return kBadAddress;
  if (length < 0) return kBadLength;
  CodeSlotData& s = table()[static_cast<size_t>(slot)];
  s.count = std::min(count, kMaxCodesPerSlot);
  const size_t copied = std::min<size_t>(static_cast<size_t>(length), kCodeAreaSize);
  // A host empties a slot with length 0 and may pass no area at all.
  if (copied > 0) std::memcpy(s.codes.data(), codes, copied);
  return kOk;
}
