// chk_card: the card checks in a fixed order, each on a card whose contacts
// were just powered off, the first that accepts naming the card type. The
// cheap identification-byte checks come first and the AT24C size probes,
// which write to the card and restore it, last.
#include <iterator>

#include "corvil.h"

namespace {

struct DetectionRow {
  int16_t (*check)(int32_t handle);
  uint16_t type;
};

// Not tried: chk_101, chk_1604c (a 1604B's first bytes satisfy it too),
// chk_4418 (it accepts every card), chk_4432 (the SLE4442 check), chk_93c66
// and chk_1608; hosts using those types call their checks themselves.
constexpr DetectionRow kDetectionOrder[] = {
    {chk_4404, 40},  {chk_4406, 41},  {chk_102, 51},  {chk_1604, 52},   {chk_1604b, 53},
    {chk_4428, 31},  {chk_4442, 21},  {chk_2042, 22}, {chk_45d041, 10}, {chk_93c46a, 60},
    {chk_93c46, 61}, {chk_93c57, 62}, {chk_24c64, 7}, {chk_24c32, 6},   {chk_24c16, 5},
    {chk_24c08, 4},  {chk_24c04, 3},  {chk_24c02, 2}, {chk_24c01a, 1},  {chk_ssf1101, 12},
};

}  // namespace

extern "C" {

CORVIL_API int16_t CORVIL_CALL chk_card(int32_t handle) {
  for (const DetectionRow& row : kDetectionOrder) {
    // A reader that refuses the power-off still gets the check: the check's
    // own result decides, and its failure is just a refusal.
    (void)turn_off(handle);
    if (row.check(handle) == 0) return row.type;
  }
  (void)turn_off(handle);
  return 0;
}

}  // extern "C"
