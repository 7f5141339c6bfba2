// Rows of the zoned security-code cards 1604 (2007 bytes), 1604B (2042)
// and 1604C (2011): a fixed zone 0 and application zones 1-4, five 2-byte
// security codes (index 0-4) and four 2-byte erase codes (index 1-4). Each
// variant is one layout in the numbers of its data sheet; the areas, code
// rows and checks are built from it.
#pragma once

#include <array>
#include <cstdint>

#include "card_catalogue.h"
#include "security_code_cards.h"

namespace corvil::card1604 {

inline constexpr uint8_t kChannel = 0x73;
inline constexpr size_t kZoneCount = 5;
inline constexpr size_t kCodeCount = 5;       // security codes 0-4
inline constexpr size_t kEraseCodeCount = 4;  // erase codes 1-4
// The commands are the security-code cards' own (security_code_cards.h);
// personalisation is 0x73 as on the 101 and 102.
inline constexpr uint8_t kPersonalise = 0x73;

// A place in the card's map; zone kNowhere: the card has none.
struct Place {
  int16_t zone;
  uint16_t offset;
};
inline constexpr Place kNowhere{-1, 0};

struct Layout {
  uint8_t variant;          // the first selector byte of every command...
  uint8_t present_variant;  // ...but the presentation of a security code
  std::array<uint16_t, kZoneCount> bases;
  // Per zone: the highest offset and the bound of offset + count.
  std::array<Bounds, kZoneCount> read;
  std::array<Bounds, kZoneCount> write;
  std::array<Bounds, kZoneCount> erase;  // also the write-code-area command's
  std::array<Place, kCodeCount> codes;
  std::array<Place, kCodeCount> code_counters;
  std::array<Place, kEraseCodeCount> erase_codes;
  std::array<Place, kEraseCodeCount> erase_counters;
  uint16_t personalise_address;
  std::array<uint8_t, 2> slow_commands;  // replies taken with the slow receive
};

inline constexpr Layout k1604{
    .variant = 0x00,
    .present_variant = 0x00,
    .bases = {0, 27, 1227, 1488, 1749},
    .read = {{{26, 2007}, {1199, 1980}, {260, 780}, {260, 519}, {257, 258}}},
    .write = {{{20, 21}, {1194, 1195}, {255, 256}, {255, 256}, {257, 258}}},
    .erase = {{{26, 27}, {1199, 1200}, {260, 261}, {260, 261}, {257, 258}}},
    .codes = {{{0, 10}, {0, 21}, {1, 1195}, {2, 256}, {3, 256}}},
    .code_counters = {{{0, 12}, {0, 23}, kNowhere, kNowhere, kNowhere}},
    .erase_codes = {{{0, 24}, {1, 1197}, {2, 258}, {3, 258}}},
    .erase_counters = {{{0, 26}, {1, 1199}, {2, 260}, {3, 260}}},
    .personalise_address = 0x07F4,
    .slow_commands = {kSecurityCardWrite, kSecurityCardWriteCodeArea}};

inline constexpr Layout k1604B{
    .variant = 0x0B,
    .present_variant = 0x0B,
    .bases = {0, 27, 545, 1063, 1581},
    .read = {{{26, 2042}, {517, 2015}, {517, 1497}, {517, 979}, {460, 461}}},
    .write = {{{20, 21}, {511, 512}, {511, 512}, {511, 512}, {460, 461}}},
    .erase = {{{26, 27}, {517, 518}, {517, 518}, {517, 518}, {460, 461}}},
    .codes = {{{0, 10}, {0, 21}, {1, 512}, {2, 512}, {3, 512}}},
    .code_counters = {{{0, 12}, {0, 23}, {1, 514}, {2, 514}, {3, 514}}},
    .erase_codes = {{{0, 24}, {1, 515}, {2, 515}, {3, 515}}},
    .erase_counters = {{{0, 26}, {1, 517}, {2, 517}, {3, 517}}},
    .personalise_address = 0x07FC,
    .slow_commands = {kSecurityCardWrite, kSecurityCardErase}};

// Zone 4 reads: offsets 433-461 pass the offset check and always fail the
// count check, as the data sheet gives the bound.
inline constexpr Layout k1604C{
    .variant = 0x0B,
    .present_variant = 0x00,
    .bases = {0, 27, 544, 1061, 1578},
    .read = {{{26, 2011}, {516, 1984}, {516, 1467}, {516, 950}, {461, 433}}},
    .write = {{{20, 21}, {511, 512}, {511, 512}, {511, 512}, {459, 460}}},
    .erase = {{{26, 27}, {516, 517}, {516, 517}, {516, 517}, {461, 462}}},
    .codes = {{{0, 10}, {0, 21}, {1, 512}, {2, 512}, {3, 512}}},
    .code_counters = {{{0, 12}, {0, 23}, kNowhere, kNowhere, kNowhere}},
    .erase_codes = {{{0, 24}, {1, 514}, {2, 514}, {3, 514}}},
    .erase_counters = {{{0, 26}, {1, 516}, {2, 516}, {3, 516}}},
    .personalise_address = 0x07FC,
    .slow_commands = {kSecurityCardWrite, kSecurityCardErase}};

// ---- Building the rows from a layout -------------------------------------------

// Zone z: selectors (variant, z), its base and bounds; transfers in pieces
// of 144 bytes.
constexpr std::array<CardArea, kZoneCount> zones(const Layout& layout) {
  std::array<CardArea, kZoneCount> areas{};
  for (size_t z = 0; z < kZoneCount; ++z) {
    areas[z] = code_card_area(kChannel, layout.read[z], layout.write[z], 144, {layout.erase[z]});
    areas[z].selector_high = layout.variant;
    areas[z].selector_low = static_cast<uint8_t>(z);
    areas[z].base = layout.bases[z];
    areas[z].slow_commands = layout.slow_commands;
  }
  return areas;
}

// The selectors of presentations: (variant, first + i).
template <size_t N>
constexpr std::array<CardArea, N> present_areas(uint8_t variant, uint8_t first) {
  std::array<CardArea, N> areas{};
  for (size_t i = 0; i < N; ++i) {
    areas[i] = code_card_area(kChannel, {}, {}, 0);
    areas[i].selector_high = variant;
    areas[i].selector_low = static_cast<uint8_t>(first + i);
  }
  return areas;
}

// A 2-byte code at `place`, presented with `present` at its card address,
// read and written (erase, then the write-code-area command) in its zone,
// its one-byte counter (all bits) at `counter` in the same zone; a counter
// export sets its result only when the counter was read.
constexpr SecurityCode code_row(const std::array<CardArea, kZoneCount>& zone, Place place,
                                Place counter, uint8_t present_command, const CardArea& present) {
  const uint8_t counter_count = counter.zone == kNowhere.zone ? 0 : 1;
  SecurityCode row = code_in_memory(zone[static_cast<size_t>(place.zone)], present_command,
                                    PresentedAt::code_address, 2, place.offset,
                                    {counter.offset, counter_count}, kEraseThenWriteCodeArea);
  row.counter_result = CounterResult::set_on_success;
  row.present_area = &present;
  return row;
}

template <size_t N>
constexpr std::array<SecurityCode, N> code_rows(const std::array<CardArea, kZoneCount>& zone,
                                                const std::array<Place, N>& places,
                                                const std::array<Place, N>& counters,
                                                uint8_t present_command,
                                                const std::array<CardArea, N>& present) {
  std::array<SecurityCode, N> rows{};
  for (size_t i = 0; i < N; ++i) {
    rows[i] = code_row(zone, places[i], counters[i], present_command, present[i]);
  }
  return rows;
}

// Every counter lies in its code's zone (the rows read both through it).
template <size_t N>
constexpr bool counters_beside_codes(const std::array<Place, N>& places,
                                     const std::array<Place, N>& counters) {
  for (size_t i = 0; i < N; ++i) {
    if (counters[i].zone != kNowhere.zone && counters[i].zone != places[i].zone) return false;
  }
  return true;
}

template <size_t N>
constexpr bool rows_fit(const std::array<SecurityCode, N>& rows) {
  for (const SecurityCode& row : rows) {
    if (!fits_code_buffer(row)) return false;
  }
  return true;
}

// Every row of a variant, from its layout.
#define CORVIL_1604_ROWS(layout)                                                                  \
  static_assert(counters_beside_codes(layout.codes, layout.code_counters) &&                      \
                counters_beside_codes(layout.erase_codes, layout.erase_counters));                \
  inline constexpr std::array<CardArea, kZoneCount> kZones = zones(layout);                       \
  inline constexpr ZonedMemory kMemory{.zones = kZones,                                           \
                                       .read_bad_zone = kBadLength,                               \
                                       .write_bad_zone = kBadLength,                              \
                                       .erase_bad_zone = kBadLength};                             \
  inline constexpr auto kCodePresent = present_areas<kCodeCount>(layout.present_variant, 0);      \
  inline constexpr auto kErasePresent = present_areas<kEraseCodeCount>(layout.variant, 0);        \
  inline constexpr auto kCodeRows =                                                               \
      code_rows(kZones, layout.codes, layout.code_counters, kPresentSecurityCode, kCodePresent);  \
  inline constexpr auto kEraseRows = code_rows(kZones, layout.erase_codes, layout.erase_counters, \
                                               kPresentEraseCode, kErasePresent);                 \
  static_assert(rows_fit(kCodeRows) && rows_fit(kEraseRows));                                     \
  inline constexpr CodeSet kCodes{kCodeRows, 0};                                                  \
  inline constexpr CodeSet kEraseCodes{kEraseRows, 1};                                            \
  inline constexpr ZonedFlagByte kFlags{kZones, 1, 0};                                            \
  inline constexpr CardCommand kFuseCommand{&kZones[0], kSecurityCardFuse};                       \
  inline constexpr CardCommand kPersonaliseCommand{&kZones[0], kPersonalise,                      \
                                                   layout.personalise_address};

namespace plain {
CORVIL_1604_ROWS(k1604)
// Byte 0 is 31 or 69, byte 1 3A or 35, each on its own.
inline constexpr uint8_t kIds[] = {0x31, 0x3A, 0x31, 0x35, 0x69, 0x3A, 0x69, 0x35};
inline constexpr IdentityCheck kIdentity = leading_bytes(kZones[0], 2, kCodeSlot1604, kIds);
}  // namespace plain

namespace b {
CORVIL_1604_ROWS(k1604B)
inline constexpr uint8_t kIds[] = {0x72, 0x55};
inline constexpr IdentityCheck kIdentity = leading_bytes(kZones[0], 2, kCodeSlot1604B, kIds);
}  // namespace b

namespace c {
CORVIL_1604_ROWS(k1604C)
inline constexpr uint8_t kIds[] = {0x72, 0x55};
inline constexpr IdentityCheck kIdentity = leading_bytes(kZones[0], 2, kNoCodeSlot, kIds);
}  // namespace c

#undef CORVIL_1604_ROWS

static_assert(fits_identity_buffer(plain::kIdentity) && fits_identity_buffer(b::kIdentity) &&
              fits_identity_buffer(c::kIdentity));

}  // namespace corvil::card1604
