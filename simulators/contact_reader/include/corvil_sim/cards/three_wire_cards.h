// The three-wire (Microwire) EEPROM cards of the catalogue, as
// configurations of the generic memory card (memory_card.h).
//
// The reader talks three-wire to whatever chip is in the slot and clocks as
// many address bits as the chip its channel names has: 6 word address bits
// on 0x68 (93C46A, 16-bit words), 7 on 0x69 (93C46), 8 on 0x6A (93C57), 9 on
// 0x6B (93C66). A smaller chip ignores the bits it does not have, so every
// address folds modulo its size: the card checks of a host write one cell
// through the requests of the larger chip and look for the fold.
//
//   at93c46a  64 words of 16 bits (128 bytes), word-organised, channel 0x68
//             only: word address, word count, two bytes a word in the
//             order they cross the line (word w is bytes 2w and 2w + 1 of
//             the test's view)
//   at93c46   128 bytes, byte-organised, channels 0x69-0x6B
//   at93c57   256 bytes, channels 0x69-0x6B
//   at93c66   512 bytes, channels 0x69-0x6B
//
// Requests (channel c, address a, count n): read 0x61 c 00 00 aH aL 00 n;
// write 0x60 c 00 00 00 a data on 0x68-0x6A, 0x62 c 00 00 aH aL data on
// 0x6B; erase all 0x78 c 00 00 00 00 (every byte 0xFF). A new card is
// erased (all 0xFF).
//
// Strict: the host's broken requests are protocol violations (the reader
// counts them): a selector other than 00 00, a payload that is not the
// request's length, a write of part of a word, a write code the channel
// does not use (0x62 but on 0x6B, 0x60 on 0x6B), and an address or transfer
// the channel's address bits cannot carry (a transfer past the end of the
// chip the channel names: hosts cut their transfers at the end). The
// word-organised chip does not answer the byte channels nor the byte chips
// the word channel (0x89, as a reader with no card there: a host trying the
// types in turn is no fault).
#pragma once

#include <cstdint>

#include "corvil_sim/cards/memory_card.h"

namespace corvil_sim {

inline constexpr uint8_t kWordThreeWireChannel = 0x68;  // 93C46A
inline constexpr uint8_t kFirstByteThreeWireChannel = 0x69;
inline constexpr uint8_t kLastByteThreeWireChannel = 0x6B;

MemoryCardConfig at93c46a_config();
MemoryCardConfig at93c46_config();
MemoryCardConfig at93c57_config();
MemoryCardConfig at93c66_config();

}  // namespace corvil_sim
