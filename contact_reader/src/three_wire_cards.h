// Three-wire serial EEPROM cards, 93C46A (64 words of two bytes), 93C46
// (128 bytes), 93C57 (256) and 93C66 (512), as catalogue rows: the address
// in the address bytes (the 93C66's high byte too), counts of words on the
// 93C46A and of bytes on the others. The 93C66 writes with 0x62, the others
// with 0x60; all read with 0x61 and erase the whole chip with 0x78.
//
// The type checks change one cell, look at the effect and put the cell
// back. A 93C46A or 93C46 must keep what was written at its top cell; the
// size tests write one above the top byte of the 256- or 512-byte size and
// look whether it shows at the address the top folds onto on the next
// smaller chip (no read-back at the top).
#pragma once

#include "card_catalogue.h"

namespace corvil::three_wire {

inline constexpr uint8_t kRead = 0x61;
inline constexpr uint8_t kWrite = 0x60;
inline constexpr uint8_t kWrite66 = 0x62;
inline constexpr uint8_t kEraseAll = 0x78;

inline constexpr CardArea k93c46a{.channel = 0x68,
                                  .read = {63, 64},
                                  .write = {63, 64},
                                  .piece_size = 128,
                                  .read_command = kRead,
                                  .write_command = kWrite,
                                  .reply_bytes_per_unit = 2,
                                  .write_bytes_per_unit = 2};
inline constexpr CardArea k93c46{.channel = 0x69,
                                 .read = {127, 128},
                                 .write = {127, 128},
                                 .piece_size = 128,
                                 .read_command = kRead,
                                 .write_command = kWrite};
// A read past the 93C57's end is refused as an address, not a length.
inline constexpr CardArea k93c57{.channel = 0x6A,
                                 .read = {255, 256, kBadAddress},
                                 .write = {255, 256},
                                 .piece_size = 144,
                                 .read_command = kRead,
                                 .write_command = kWrite};
inline constexpr CardArea k93c66{.channel = 0x6B,
                                 .read = {511, 512},
                                 .write = {511, 512},
                                 .piece_size = 144,
                                 .read_command = kRead,
                                 .write_command = kWrite66};

inline constexpr CardCommand kErase46a{&k93c46a, kEraseAll};
inline constexpr CardCommand kErase46{&k93c46, kEraseAll};
inline constexpr CardCommand kErase57{&k93c57, kEraseAll};
inline constexpr CardCommand kErase66{&k93c66, kEraseAll};

// The cell checks of the two small chips, and the 256- and 512-byte tests.
inline constexpr SizeProbe kTopWord46a{&k93c46a, 63, {}, 0, MarkerBase::top_byte, true};
inline constexpr SizeProbe kTopByte46{&k93c46, 127, {}, 0, MarkerBase::top_byte, true};
inline constexpr SizeProbe k256Test{&k93c57, 255, {127}, 1, MarkerBase::top_byte, false};
inline constexpr SizeProbe k512Test{&k93c66, 511, {255}, 1, MarkerBase::top_byte, false};

inline constexpr SizeCheck kCheck46a{kTopWord46a, nullptr, kNoKeptByte};
inline constexpr SizeCheck kCheck46{kTopByte46, &k256Test, kNoKeptByte, true};
inline constexpr SizeCheck kCheck57{k256Test, &k512Test, kNoKeptByte, true};
inline constexpr SizeCheck kCheck66{k512Test, nullptr, kNoKeptByte};

}  // namespace corvil::three_wire
