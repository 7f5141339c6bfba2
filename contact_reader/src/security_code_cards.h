// Rows of the security-code memory cards: the SLE4404 (52 bytes, a 2-byte
// code and a 4-byte erase code), the SLE4406 (13 bytes, a 3-byte code), the
// 101 card (172 bytes, a 2-byte code and a 4-byte erase code) and the 102
// card (178 bytes in three zones, a 2-byte code and an erase key per
// application zone). The cards and the reader keep the counters; the
// library holds no state for them.
#pragma once

#include <array>
#include <cstdint>

#include "card_catalogue.h"

namespace corvil {

inline constexpr uint8_t kSecurityCardRead = 0x61;
inline constexpr uint8_t kSecurityCardWrite = 0x60;
inline constexpr uint8_t kSecurityCardWriteCodeArea = 0x66;
inline constexpr uint8_t kSecurityCardErase = 0x76;
inline constexpr uint8_t kPresentSecurityCode = 0x64;
inline constexpr uint8_t kPresentEraseCode = 0x68;
inline constexpr uint8_t kSecurityCardFuse = 0x80;

// ---- SLE4404 -----------------------------------------------------------------
// Code 8-9, attempt counter 10 (bits 4-7), flag byte 14, erase code 40-43,
// erase counter 44-51. Erases reach 0-13 and 40-51 only.
namespace sle4404 {
inline constexpr CardArea kMemory{.channel = 0x7A,
                                  .read = {51, 52},
                                  .write = {51, 52},
                                  .erase = {Bounds{13, 52}, Bounds{51, 52, kBadLength, 40}},
                                  .piece_size = 52,
                                  .read_command = kSecurityCardRead,
                                  .write_command = kSecurityCardWrite,
                                  .erase_command = kSecurityCardErase};
inline constexpr SecurityCode kCode{.area = &kMemory,
                                    .size = 2,
                                    .present_command = kPresentSecurityCode,
                                    .present_address = 0,
                                    .write_command = kSecurityCardWrite,
                                    .write_address = 8,
                                    .read_command = kSecurityCardRead,
                                    .read_address = 8,
                                    .read_count = 2,
                                    .read_skip = 0,
                                    .counter_command = kSecurityCardRead,
                                    .counter_address = 10,
                                    .counter_count = 1,
                                    .counter_mask = 0xF0,
                                    .erase_before_write = true};
inline constexpr SecurityCode kEraseCode{.area = &kMemory,
                                         .size = 4,
                                         .present_command = kPresentEraseCode,
                                         .present_address = 0,
                                         .write_command = kSecurityCardWrite,
                                         .write_address = 40,
                                         .read_command = kSecurityCardRead,
                                         .read_address = 40,
                                         .read_count = 4,
                                         .read_skip = 0,
                                         .counter_command = kSecurityCardRead,
                                         .counter_address = 44,
                                         .counter_count = 8,
                                         .counted_bytes = 8,
                                         .erase_before_write = true};
inline constexpr FlagByte kFlags{&kMemory, 14};
inline constexpr CardCommand kFuse{&kMemory, kSecurityCardFuse};
// The reader's answer to the personalisation is handed back as it comes.
inline constexpr CardCommand kPersonalise{&kMemory, 0x71, 0, StatusResult::as_is};
inline constexpr uint8_t kIds[] = {0xB7, 0xA0, 0x81, 0x24};
inline constexpr IdentityCheck kIdentity{.area = &kMemory,
                                         .offset = 0,
                                         .width = 2,
                                         .code_slot = kCodeSlot4404,
                                         .accepted = kIds,
                                         .read_count = 3};
}  // namespace sle4404

// ---- SLE4406 -----------------------------------------------------------------
// Flag byte 8, attempt counter 9 (all bits), code 10-12.
namespace sle4406 {
inline constexpr CardArea kMemory{.channel = 0x7B,
                                  .read = {12, 13},
                                  .write = {12, 13},
                                  .piece_size = 13,
                                  .read_command = kSecurityCardRead,
                                  .write_command = kSecurityCardWrite};
// The command 0x70 reaches addresses 8-12.
inline constexpr uint8_t kAddressCommand = 0x70;
inline constexpr Bounds kAddressCommandBounds{12, 13, kBadLength, 8};
// The code is written without an erase, and a presentation is trusted only
// when the code then reads back as presented.
inline constexpr SecurityCode kCode{.area = &kMemory,
                                    .size = 3,
                                    .present_command = kPresentSecurityCode,
                                    .present_address = 0,
                                    .write_command = kSecurityCardWrite,
                                    .write_address = 10,
                                    .read_command = kSecurityCardRead,
                                    .read_address = 10,
                                    .read_count = 3,
                                    .read_skip = 0,
                                    .counter_command = kSecurityCardRead,
                                    .counter_address = 9,
                                    .counter_count = 1,
                                    .verify_after_present = true};
inline constexpr FlagByte kFlags{&kMemory, 8};
// 98 20 xx, or xx xx 22.
inline constexpr uint8_t kIds[] = {0x98, 0x20, 0x00, 0x00, 0x00, 0x22};
inline constexpr uint8_t kIdMasks[] = {0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF};
inline constexpr IdentityCheck kIdentity{.area = &kMemory,
                                         .offset = 0,
                                         .width = 3,
                                         .code_slot = kCodeSlot4406,
                                         .accepted = kIds,
                                         .mask = kIdMasks,
                                         .code_width = 2,
                                         .failed_read_refuses = true};
}  // namespace sle4406

// ---- 101 ---------------------------------------------------------------------
// Code 10-11, attempt counter 12 (bits 4-7, as on its sibling cards), flag
// byte 22, erase code 150-153, erase counter 154-169. Codes are written
// with the write-code-area command.
namespace card101 {
inline constexpr CardArea kMemory{.channel = 0x71,
                                  .read = {171, 172},
                                  .write = {171, 172},
                                  .erase = {Bounds{171, 172}},
                                  .piece_size = 144,
                                  .read_command = kSecurityCardRead,
                                  .write_command = kSecurityCardWrite,
                                  .erase_command = kSecurityCardErase};
inline constexpr SecurityCode kCode{.area = &kMemory,
                                    .size = 2,
                                    .present_command = kPresentSecurityCode,
                                    .present_address = 0,
                                    .write_command = kSecurityCardWriteCodeArea,
                                    .write_address = 10,
                                    .read_command = kSecurityCardRead,
                                    .read_address = 10,
                                    .read_count = 2,
                                    .read_skip = 0,
                                    .counter_command = kSecurityCardRead,
                                    .counter_address = 12,
                                    .counter_count = 1,
                                    .counter_mask = 0xF0,
                                    .erase_before_write = true};
inline constexpr SecurityCode kEraseCode{.area = &kMemory,
                                         .size = 4,
                                         .present_command = kPresentEraseCode,
                                         .present_address = 0,
                                         .write_command = kSecurityCardWriteCodeArea,
                                         .write_address = 150,
                                         .read_command = kSecurityCardRead,
                                         .read_address = 150,
                                         .read_count = 4,
                                         .read_skip = 0,
                                         .counter_command = kSecurityCardRead,
                                         .counter_address = 154,
                                         .counter_count = 16,
                                         .counted_bytes = 16,
                                         .erase_before_write = true};
inline constexpr FlagByte kFlags{&kMemory, 22};
inline constexpr CardCommand kFuse{&kMemory, kSecurityCardFuse};
inline constexpr CardCommand kPersonalise{&kMemory, 0x73};
inline constexpr uint8_t kIds[] = {0x0F, 0x0F};
inline constexpr IdentityCheck kIdentity{.area = &kMemory,
                                         .offset = 0,
                                         .width = 2,
                                         .code_slot = kNoCodeSlot,
                                         .accepted = kIds,
                                         .failed_read_refuses = true};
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
  return CardArea{.channel = 0x72,
                  .selector_low = z,
                  .base = base,
                  .read = read,
                  .write = write,
                  .erase = {read},
                  .piece_size = 144,
                  .read_command = kSecurityCardRead,
                  .write_command = kSecurityCardWrite,
                  .erase_command = kSecurityCardErase};
}
inline constexpr std::array<CardArea, 3> kZones = {zone(0, 0, {21, 178}, {21, 22}),
                                                   zone(1, 22, {69, 156}, {69, 70}),
                                                   zone(2, 92, {85, 86}, {85, 86})};
inline constexpr ZonedMemory kMemory{.zones = kZones,
                                     .read_bad_zone = kBadAddress,
                                     .write_bad_zone = kBadLength,
                                     .erase_bad_zone = kBadLength};
inline constexpr SecurityCode kCode{.area = &kZones[0],
                                    .size = 2,
                                    .present_command = kPresentSecurityCode,
                                    .present_address = 10,
                                    .write_command = kSecurityCardWriteCodeArea,
                                    .write_address = 10,
                                    .read_command = kSecurityCardRead,
                                    .read_address = 10,
                                    .read_count = 2,
                                    .read_skip = 0,
                                    .counter_command = kSecurityCardRead,
                                    .counter_address = 12,
                                    .counter_count = 1,
                                    .counter_mask = 0xF0,
                                    .erase_before_write = true};
// The erase keys, chosen by their zone; only zone 2's has a counter.
constexpr SecurityCode key(const CardArea& zone, uint8_t size, uint8_t counter_count) {
  return SecurityCode{.area = &zone,
                      .size = size,
                      .present_command = kPresentEraseCode,
                      .present_address = static_cast<uint16_t>(zone.base + 64),
                      .write_command = kSecurityCardWriteCodeArea,
                      .write_address = 64,
                      .read_command = kSecurityCardRead,
                      .read_address = 64,
                      .read_count = size,
                      .read_skip = 0,
                      .counter_command = kSecurityCardRead,
                      .counter_address = 68,
                      .counter_count = counter_count,
                      .counted_bytes = counter_count,
                      .erase_before_write = true};
}
inline constexpr std::array<SecurityCode, 2> kKeys = {key(kZones[1], 6, 0), key(kZones[2], 4, 16)};
inline constexpr CodeSet kKeySet{kKeys, 1};
inline constexpr ZonedFlagByte kFlags{kZones, 1, 0};
inline constexpr CardCommand kFuse{&kZones[0], kSecurityCardFuse};
inline constexpr CardCommand kPersonalise{&kZones[0], 0x73, 0x00C2};
inline constexpr uint8_t kIds[] = {0x0F, 0x0F, 0x71, 0x55, 0x17, 0xAA, 0x77, 0x57};
inline constexpr IdentityCheck kIdentity{
    .area = &kZones[0], .offset = 0, .width = 2, .code_slot = kCodeSlot102, .accepted = kIds};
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
