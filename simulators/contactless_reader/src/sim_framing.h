// The reader's side of the frame format, written apart from the library's
// so that the two check each other: checks in the three modes (table-driven
// CRCs here), body stuffing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace contactless_sim {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kDle = 0x10;
constexpr uint8_t kNak = 0x15;

size_t check_length(uint8_t mode);
// The check bytes of `body` in `mode` (1 or 2 bytes).
std::vector<uint8_t> check_bytes(const std::vector<uint8_t>& body, uint8_t mode);
// True when `body_with_check` ends in its correct check and is long enough to
// carry a header.
bool check_verifies(const std::vector<uint8_t>& body_with_check, uint8_t mode);
// STX is not included; every DLE doubled, then DLE ETX.
std::vector<uint8_t> stuffed(const std::vector<uint8_t>& body_with_check);

}  // namespace contactless_sim
