// Rows of the security-code memory cards: the SLE4404 (52 bytes, a 2-byte
// code and a 4-byte erase code), the SLE4406 (13 bytes, a 3-byte code), the
// 101 card (172 bytes, a 2-byte code and a 4-byte erase code) and the 102
// card (178 bytes in three zones, a 2-byte code and an erase key per
// application zone). The cards and the reader keep the counters; the
// library holds no state for them.
//
// The cards share their commands and the way their codes are kept, so each
// row is a builder call that names only what sets the card apart: where
// the memory ends and what erases reach; the code's size, address and
// counter; how a new code is written; where a presentation names it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "card_catalogue.h"

namespace corvil {

inline constexpr uint8_t kSecurityCardRead = 0x61;
inline constexpr uint8_t kSecurityCardWrite = 0x60;
inline constexpr uint8_t kSecurityCardWriteCodeArea = 0x66;
inline constexpr uint8_t kSecurityCardErase = 0x76;
inline constexpr uint8_t kPresentSecurityCode = 0x64;
inline constexpr uint8_t kPresentEraseCode = 0x68;
inline constexpr uint8_t kSecurityCardFuse = 0x80;

// ---- Builders ----------------------------------------------------------------

// Every offset below `end`, a count running to `end` at the most.
constexpr Bounds offsets_below(int16_t end) {
  return Bounds{static_cast<int16_t>(end - 1), end};
}

// An area of a security-code card: reads and writes within `read` and
// `write`, `piece` data bytes a frame; erases (the erase command) within
// the `erase` ranges, and none at all when the card has no such range.
constexpr CardArea code_card_area(uint8_t channel, Bounds read, Bounds write, uint16_t piece,
                                  std::array<Bounds, 2> erase = {}) {
  const bool erasable = erase[0].highest_offset >= 0;
  return CardArea{.channel = channel,
                  .read = read,
                  .write = write,
                  .erase = erase,
                  .piece_size = piece,
                  .read_command = kSecurityCardRead,
                  .write_command = kSecurityCardWrite,
                  .erase_command = erasable ? kSecurityCardErase : uint8_t{0}};
}

// The memory of a card that is one area: `size` bytes, read and written
// anywhere.
constexpr CardArea one_area_memory(uint8_t channel, int16_t size, uint16_t piece,
                                   std::array<Bounds, 2> erase = {}) {
  return code_card_area(channel, offsets_below(size), offsets_below(size), piece, erase);
}

// A code's attempt counter: `count` bytes at `address` of the code's area,
// every one counted, the 1 bits under `mask` (0 bytes: the code has none).
struct CodeCounter {
  uint16_t address;
  uint8_t count;
  uint8_t mask = 0xFF;
};
// The counter nibble of the SLE4404, 101 and 102: bits 4-7 count.
inline constexpr uint8_t kUpperCounterBits = 0xF0;

// How a new code gets onto the card: the write command, and whether the
// code bytes are erased first.
struct CodeWrite {
  uint8_t command;
  bool erase_first;
};
inline constexpr CodeWrite kEraseThenWrite{kSecurityCardWrite, true};
inline constexpr CodeWrite kEraseThenWriteCodeArea{kSecurityCardWriteCodeArea, true};
inline constexpr CodeWrite kWriteOver{kSecurityCardWrite, false};

// The address a presentation carries: 0, or the code's card address (its
// offset plus the area's base, on the zoned cards).
enum class PresentedAt : uint8_t { zero, code_address };

// A code of `size` bytes kept in the area's memory at offset `address`:
// presented with `present_command`, written as `write` says, read back
// whole there with the read command, its counter read with it too.
constexpr SecurityCode code_in_memory(const CardArea& area, uint8_t present_command,
                                      PresentedAt presented, uint8_t size, uint16_t address,
                                      CodeCounter counter, CodeWrite write) {
  const auto card_address = static_cast<uint16_t>(area.base + address);
  return SecurityCode{
      .area = &area,
      .size = size,
      .present_command = present_command,
      .present_address = presented == PresentedAt::zero ? uint16_t{0} : card_address,
      .write_command = write.command,
      .write_address = address,
      .read_command = kSecurityCardRead,
      .read_address = address,
      .read_count = size,
      .read_skip = 0,
      .counter_command = kSecurityCardRead,
      .counter_address = counter.address,
      .counter_count = counter.count,
      .counter_mask = counter.mask,
      .counted_bytes = counter.count,
      .erase_before_write = write.erase_first};
}
constexpr SecurityCode security_code(const CardArea& area, uint8_t size, uint16_t address,
                                     CodeCounter counter, CodeWrite write,
                                     PresentedAt presented = PresentedAt::zero) {
  return code_in_memory(area, kPresentSecurityCode, presented, size, address, counter, write);
}
constexpr SecurityCode erase_code(const CardArea& area, uint8_t size, uint16_t address,
                                  CodeCounter counter, CodeWrite write,
                                  PresentedAt presented = PresentedAt::zero) {
  return code_in_memory(area, kPresentEraseCode, presented, size, address, counter, write);
}

// A presentation trusted only when the code then reads back as presented.
constexpr SecurityCode verified_by_reading_back(SecurityCode code) {
  code.verify_after_present = true;
  return code;
}

// A card recognised by its first `width` bytes, equal to one of `accepted`
// or to the code the host registered in `code_slot`.
constexpr IdentityCheck leading_bytes(const CardArea& area, uint8_t width, int code_slot,
                                      std::span<const uint8_t> accepted) {
  return IdentityCheck{
      .area = &area, .offset = 0, .width = width, .code_slot = code_slot, .accepted = accepted};
}
// The same where a failed read is a refusal (-133).
constexpr IdentityCheck refusing_failed_reads(IdentityCheck check) {
  check.failed_read_refuses = true;
  return check;
}

// ---- SLE4404 -----------------------------------------------------------------
// Code 8-9, attempt counter 10 (bits 4-7), flag byte 14, erase code 40-43,
// erase counter 44-51. Erases reach 0-13 and 40-51 only.
namespace sle4404 {
inline constexpr CardArea kMemory =
    one_area_memory(0x7A, 52, 52, {Bounds{13, 52}, Bounds{51, 52, kBadLength, 40}});
inline constexpr SecurityCode kCode =
    security_code(kMemory, 2, 8, {10, 1, kUpperCounterBits}, kEraseThenWrite);
inline constexpr SecurityCode kEraseCode = erase_code(kMemory, 4, 40, {44, 8}, kEraseThenWrite);
inline constexpr FlagByte kFlags{&kMemory, 14};
inline constexpr CardCommand kFuse{&kMemory, kSecurityCardFuse};
// The reader's answer to the personalisation is handed back as it comes.
inline constexpr CardCommand kPersonalise{&kMemory, 0x71, 0, StatusResult::as_is};
inline constexpr uint8_t kIds[] = {0xB7, 0xA0, 0x81, 0x24};
// Three bytes are read for the two compared.
inline constexpr IdentityCheck kIdentity = [] {
  IdentityCheck check = leading_bytes(kMemory, 2, kCodeSlot4404, kIds);
  check.read_count = 3;
  return check;
}();
}  // namespace sle4404

// ---- SLE4406 -----------------------------------------------------------------
// Flag byte 8, attempt counter 9 (all bits), code 10-12.
namespace sle4406 {
inline constexpr CardArea kMemory = one_area_memory(0x7B, 13, 13);
// The command 0x70 reaches addresses 8-12.
inline constexpr uint8_t kAddressCommand = 0x70;
inline constexpr Bounds kAddressCommandBounds{12, 13, kBadLength, 8};
// The code is written without an erase, and a presentation is trusted only
// when the code then reads back as presented.
inline constexpr SecurityCode kCode =
    verified_by_reading_back(security_code(kMemory, 3, 10, {9, 1}, kWriteOver));
inline constexpr FlagByte kFlags{&kMemory, 8};
// 98 20 xx, or xx xx 22; a registered code is compared on two bytes.
inline constexpr uint8_t kIds[] = {0x98, 0x20, 0x00, 0x00, 0x00, 0x22};
inline constexpr uint8_t kIdMasks[] = {0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF};
inline constexpr IdentityCheck kIdentity = [] {
  IdentityCheck check = refusing_failed_reads(leading_bytes(kMemory, 3, kCodeSlot4406, kIds));
  check.mask = kIdMasks;
  check.code_width = 2;
  return check;
}();
}  // namespace sle4406

// ---- 101 ---------------------------------------------------------------------
// Code 10-11, attempt counter 12 (bits 4-7, as on its sibling cards), flag
// byte 22, erase code 150-153, erase counter 154-169. Codes are written
// with the write-code-area command.
namespace card101 {
inline constexpr CardArea kMemory = one_area_memory(0x71, 172, 144, {offsets_below(172)});
inline constexpr SecurityCode kCode =
    security_code(kMemory, 2, 10, {12, 1, kUpperCounterBits}, kEraseThenWriteCodeArea);
inline constexpr SecurityCode kEraseCode =
    erase_code(kMemory, 4, 150, {154, 16}, kEraseThenWriteCodeArea);
inline constexpr FlagByte kFlags{&kMemory, 22};
inline constexpr CardCommand kFuse{&kMemory, kSecurityCardFuse};
inline constexpr CardCommand kPersonalise{&kMemory, 0x73};
inline constexpr uint8_t kIds[] = {0x0F, 0x0F};
inline constexpr IdentityCheck kIdentity =
    refusing_failed_reads(leading_bytes(kMemory, 2, kNoCodeSlot, kIds));
}  // namespace card101

// ---- 102 ---------------------------------------------------------------------
// Zone 0 at 0 (22 bytes: identification 0-1, code 10-11, attempt counter 12
// with bits 4-7), zone 1 at 22 (70 bytes), zone 2 at 92 (86 bytes); each
// application zone has a flag byte at its offset 0 and an erase key at 64
// (6 bytes in zone 1, 4 in zone 2), zone 2 its erase counter at 68-83. The
// zone travels in the second selector byte, the address is the card's.
// Reads and erases of zones 0 and 1 may run on to the end of the card;
// writes stay in the zone.
namespace card102 {
constexpr CardArea zone(uint8_t z, uint16_t base, Bounds read, Bounds write) {
  CardArea area = code_card_area(0x72, read, write, 144, {read});
  area.selector_low = z;
  area.base = base;
  return area;
}
inline constexpr std::array<CardArea, 3> kZones = {
    zone(0, 0, {21, 178}, offsets_below(22)),
    zone(1, 22, {69, 156}, offsets_below(70)),
    zone(2, 92, offsets_below(86), offsets_below(86)),
};
inline constexpr ZonedMemory kMemory{.zones = kZones,
                                     .read_bad_zone = kBadAddress,
                                     .write_bad_zone = kBadLength,
                                     .erase_bad_zone = kBadLength};
inline constexpr SecurityCode kCode =
    security_code(kZones[0], 2, 10, {12, 1, kUpperCounterBits}, kEraseThenWriteCodeArea,
                  PresentedAt::code_address);
// The erase keys, chosen by their zone; only zone 2's has a counter.
constexpr SecurityCode key(const CardArea& zone, uint8_t size, uint8_t counter_count) {
  return erase_code(zone, size, 64, {68, counter_count}, kEraseThenWriteCodeArea,
                    PresentedAt::code_address);
}
inline constexpr std::array<SecurityCode, 2> kKeys = {key(kZones[1], 6, 0), key(kZones[2], 4, 16)};
inline constexpr CodeSet kKeySet{kKeys, 1};
inline constexpr ZonedFlagByte kFlags{kZones, 1, 0};
inline constexpr CardCommand kFuse{&kZones[0], kSecurityCardFuse};
inline constexpr CardCommand kPersonalise{&kZones[0], 0x73, 0x00C2};
inline constexpr uint8_t kIds[] = {0x0F, 0x0F, 0x71, 0x55, 0x17, 0xAA, 0x77, 0x57};
inline constexpr IdentityCheck kIdentity = leading_bytes(kZones[0], 2, kCodeSlot102, kIds);
}  // namespace card102

static_assert(fits_code_buffer(sle4404::kCode) && fits_code_buffer(sle4404::kEraseCode));
static_assert(fits_code_buffer(sle4406::kCode));
static_assert(fits_code_buffer(card101::kCode) && fits_code_buffer(card101::kEraseCode));
static_assert(fits_code_buffer(card102::kCode) && fits_code_buffer(card102::kKeys[0]) &&
              fits_code_buffer(card102::kKeys[1]));
static_assert(fits_identity_buffer(sle4404::kIdentity) &&
              fits_identity_buffer(sle4406::kIdentity) &&
              fits_identity_buffer(card101::kIdentity) && fits_identity_buffer(card102::kIdentity));

}  // namespace corvil
