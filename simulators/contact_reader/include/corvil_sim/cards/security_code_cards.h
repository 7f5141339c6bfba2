// The security-code memory cards of the catalogue, as configurations of the
// generic memory card (memory_card.h): the 4404, 4406, 101 and 102 cards
// and the three variants of the zoned 1604 card.
//
// Common to all of them: strict about the host's commands (memory_card.h),
// addresses do not fold, a write only clears bits (old AND data) so a code
// is rewritten by erasing it first, the security codes read as zeros until
// presented, counters live in main memory and change by presentations only.
// The fuse (0x80, not on the 4406) keeps, once burnt, the identification
// and issuer bytes below the first code from every write and erase (0x97).
// Personalisation (0x71 on the 4404, 0x73 on the others but the 4406) needs
// the security code and marks the card personalised; a second one answers
// 0x96.
//
//   sle4404   channel 0x7A, 52 bytes, identification B7 A0 at 0-1; code
//             44 04 at 8-9, counter byte 10 (bits 4-7, 0xF0 = 4 attempts);
//             flag byte 14; erase code E4 04 E4 04 at 40-43 with 64 attempts
//             in bytes 44-51, guarding the erase of bytes 14-43; the fuse
//             guards 0-7. Commands 61 60 76 64 68 80 71.
//   sle4406   channel 0x7B, 13 bytes, identification 98 20 22 at 0-2; flag
//             byte 8; counter byte 9 (all bits, 8 attempts); code FF FF FF
//             at 10-12. Commands 61 60 64 and 70 (erases the one byte at
//             its address, 8-12 only; the counter byte stays).
//   card101   channel 0x71, 172 bytes, identification 0F 0F; code 01 01 at
//             10-11, counter byte 12 (bits 4-7, 0xF0 = 4 attempts, so a
//             count of all eight bits gives the same); flag byte 22; erase
//             code E1 01 E1 01 at 150-153 with 128 attempts in 154-169,
//             guarding the erase of bytes 22-153; fuse guards 0-9. Plain
//             writes (0x60) leave the code bytes alone; 0x66 writes them.
//             Commands 61 60 66 76 64 68 80 73.
//   card102   channel 0x72, 178 bytes in zones 0-2 at 0, 22 and 92 (zone
//             byte in payload byte 2, absolute addresses: reads and erases
//             start in the zone, writes stay in it); identification 0F 0F;
//             code 01 02 at 10-11 (0x64 at address 0x0A), counter byte 12
//             (bits 4-7); erase key of zone 1 E1 02 E1 02 E1 02 at 86-91
//             without counter, of zone 2 E2 02 E2 02 at 156-159 with 128
//             attempts in 160-175 (0x68 with the zone and the key's
//             address); personalisation at address 0xC2.
//   card1604  channel 0x73, variant byte 0x00, 2007 bytes, identification
//   card1604b 31 3A; the 1604B (variant 0x0B, 2042 bytes) and 1604C
//   card1604c (variant 0x0B, 2011 bytes) 72 55. Zones 0-4 with the bases
//             and code map of each variant: code k (16 0k) guards the
//             writes and erases of zone k, erase code k (E6 0k, k 1-4)
//             the erases of zone k; counters of codes 0 and 1 (all bits, 8
//             attempts), of codes 2-4 on the 1604B only (the others have
//             none and never lock); each erase counter one byte (8
//             attempts). Payload byte 2 carries the zone, the code index
//             (0x64) or the erase code index - 1 (0x68); the address is
//             absolute. A plain write (0x60) must stay below the code bytes
//             at the end of zones 0-3. The 1604C takes its 0x64 with variant
//             0x00. A command with the variant byte of the family's other
//             card answers 0x89 (that card is not in the slot).
#pragma once

#include "corvil_sim/cards/memory_card.h"

namespace corvil_sim {

MemoryCardConfig sle4404_config();
MemoryCardConfig sle4406_config();
MemoryCardConfig card101_config();
MemoryCardConfig card102_config();
MemoryCardConfig card1604_config();
MemoryCardConfig card1604b_config();
MemoryCardConfig card1604c_config();

}  // namespace corvil_sim
