// The card catalogue: every memory-card family as rows of data. The
// exports, the card detection and the script executor's size caps all read
// these rows; no routine asks which family it serves. A new family is new
// rows here (its areas, its code, its identification, its size probe) and
// one line per export.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "code_table.h"
#include "memory_card.h"

namespace corvil {

// A security code and its error counter, as a family reaches them.
struct SecurityCode {
  const CardArea* area;  // channel and selectors of the code commands
  uint8_t size;          // code bytes (the count the exports demand)
  uint8_t present_command;
  uint16_t present_address;
  uint8_t write_command;
  uint16_t write_address;
  // Reading the code back: read_count bytes with read_command at
  // read_address; the code is read_count's bytes from read_skip on.
  uint8_t read_command;
  uint16_t read_address;
  uint8_t read_count;
  uint8_t read_skip;
  // The error counter: counter_count bytes at counter_address; the attempts
  // left are the 1 bits of the first byte under counter_mask.
  uint8_t counter_command;
  uint16_t counter_address;
  uint8_t counter_count;
  uint8_t counter_mask = 0xFF;
};

// A card recognised by bytes it carries: `width` bytes at `offset`, equal
// to a code the host registered in `code_slot` or to one of the `accepted`
// codes (width bytes each) under `mask` (a 0 bit is not examined).
struct IdentityCheck {
  const CardArea* area;
  uint16_t offset;
  uint8_t width;
  int code_slot;  // kNoCodeSlot: none
  std::span<const uint8_t> accepted;
  std::span<const uint8_t> mask = {};
};
constexpr int kNoCodeSlot = -1;
constexpr size_t kMaxIdentityWidth = 8;

// A size probe of a card that folds addresses modulo its size: the top
// address T of the size and up to two addresses H below it that the top
// folds onto on smaller cards (none: only a write and read-back at T).
struct SizeProbe {
  const CardArea* area;  // the exports the probe is made with
  uint16_t top;
  std::array<uint16_t, 2> fold_addresses;
  uint8_t fold_count;
};

// A type check by size: this type's probe must succeed and the next larger
// type's probe must fail. `kept_address` names a byte the check saves
// first and writes back once the larger probe has run (none: kNoKeptByte).
struct SizeCheck {
  SizeProbe own;
  const SizeProbe* larger;  // null: the largest type
  int32_t kept_address;
};
constexpr int32_t kNoKeptByte = -1;

// ---- SLE4442 / SLE4432 -------------------------------------------------------
namespace sle4442 {
inline constexpr uint8_t kChannel = 0x79;
inline constexpr CardArea kMain{.channel = kChannel,
                                .read = {255, 256},
                                // Writes let offset 256 through to fail on
                                // their count.
                                .write = {256, 256},
                                .piece_size = 65,
                                .read_command = 0x61,
                                .write_command = 0x60};
inline constexpr CardArea kProtection{.channel = kChannel,
                                      .read = {31, 32},
                                      .write = {31, 32},
                                      .piece_size = 32,
                                      .read_command = 0x74,
                                      .write_command = 0x75};
inline constexpr SecurityCode kCode{.area = &kMain,
                                    .size = 3,
                                    .present_command = 0x64,
                                    .present_address = 0,
                                    .write_command = 0x66,
                                    .write_address = 0,
                                    .read_command = 0x65,
                                    .read_address = 0,
                                    .read_count = 4,
                                    .read_skip = 1,
                                    .counter_command = 0x67,
                                    .counter_address = 0,
                                    .counter_count = 4};
inline constexpr uint8_t kIds[] = {0x81, 0x15, 0x88, 0x15, 0xA0, 0x15};
inline constexpr IdentityCheck kIdentity{
    .area = &kMain, .offset = 6, .width = 2, .code_slot = kCodeSlot4442, .accepted = kIds};
// Bytes 4 and 5 are not examined.
inline constexpr uint8_t kId2042[] = {0xA2, 0x13, 0x10, 0x91, 0x00, 0x00, 0x82, 0x15};
inline constexpr uint8_t kMask2042[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF};
inline constexpr IdentityCheck kIdentity2042{.area = &kMain,
                                             .offset = 0,
                                             .width = 8,
                                             .code_slot = kNoCodeSlot,
                                             .accepted = kId2042,
                                             .mask = kMask2042};
}  // namespace sle4442

// ---- SLE4418 / SLE4428 -------------------------------------------------------
// Each family has its main memory (plain reads and writes) and the same
// memory reached with protection bits (reads bring two bytes per card byte;
// writes protect what they write; compares protect bytes that match).
struct Sle44x8 {
  CardArea main;
  CardArea protection;
};
// `write` bounds the write-type commands and the reads with protection bits.
constexpr Sle44x8 byte_protected(uint8_t channel, Bounds write, uint16_t main_piece) {
  return Sle44x8{.main = {.channel = channel,
                          .read = {1023, 1024},
                          .write = write,
                          .piece_size = main_piece,
                          .read_command = 0x61,
                          .write_command = 0x60},
                 .protection = {.channel = channel,
                                .read = write,
                                .write = write,
                                .piece_size = 90,
                                .read_command = 0x6E,
                                .write_command = 0x6D,
                                .compare_command = 0x6F,
                                .reply_bytes_per_unit = 2}};
}
namespace sle4418 {
inline constexpr Sle44x8 kCard = byte_protected(0x76, {1023, 1024}, 90);
}  // namespace sle4418
namespace sle4428 {
// Bytes 1021-1023 are out of reach of the write-type commands; 1022-1023
// hold the security code.
inline constexpr Sle44x8 kCard = byte_protected(0x77, {1020, 1021}, 65);
inline constexpr SecurityCode kCode{.area = &kCard.main,
                                    .size = 2,
                                    .present_command = 0x64,
                                    .present_address = 0,
                                    .write_command = 0x60,
                                    .write_address = 0x03FE,
                                    .read_command = 0x61,
                                    .read_address = 0x03FE,
                                    .read_count = 2,
                                    .read_skip = 0,
                                    .counter_command = 0x67,
                                    .counter_address = 0,
                                    .counter_count = 1};
inline constexpr uint8_t kIds[] = {0x92, 0x23, 0x10, 0x91};
inline constexpr IdentityCheck kIdentity{
    .area = &kCard.main, .offset = 0, .width = 4, .code_slot = kCodeSlot4428, .accepted = kIds};
}  // namespace sle4428

// ---- AT24C01A .. AT24C64 -----------------------------------------------------
namespace at24c {
inline constexpr uint8_t kRead = 0x61;
inline constexpr uint8_t kWrite = 0x62;
inline constexpr uint16_t kPiece = 144;

constexpr CardArea eeprom(uint8_t channel, int16_t capacity, uint16_t piece_size,
                          Status write_past_end = kBadLength) {
  return CardArea{.channel = channel,
                  .read = {static_cast<int16_t>(capacity - 1), capacity},
                  .write = {static_cast<int16_t>(capacity - 1), capacity, write_past_end},
                  .piece_size = piece_size,
                  .read_command = kRead,
                  .write_command = kWrite};
}

// The AT24C01A moves a whole transfer in one frame. The AT24C04 answers a
// write past its end with -144, every other type with -143.
inline constexpr CardArea k01a = eeprom(0x60, 128, 128);
inline constexpr CardArea k02 = eeprom(0x61, 256, kPiece);
inline constexpr CardArea k04 = eeprom(0x62, 512, kPiece, kBadAddress);
inline constexpr CardArea k08 = eeprom(0x62, 1024, kPiece);
inline constexpr CardArea k16 = eeprom(0x64, 2048, kPiece);
inline constexpr CardArea k32 = eeprom(0x65, 4096, kPiece);
inline constexpr CardArea k64 = eeprom(0x66, 8192, kPiece);

inline constexpr SizeProbe kProbe01a{&k01a, 127, {}, 0};
inline constexpr SizeProbe kProbe02{&k02, 255, {127}, 1};
inline constexpr SizeProbe kProbe04{&k04, 511, {255}, 1};
inline constexpr SizeProbe kProbe08{&k08, 1023, {511}, 1};
inline constexpr SizeProbe kProbe16{&k16, 2047, {1023}, 1};
inline constexpr SizeProbe kProbe32{&k32, 4095, {3840}, 1};
inline constexpr SizeProbe kProbe64{&k64, 8191, {4095, 7936}, 2};

inline constexpr SizeCheck kCheck01a{kProbe01a, &kProbe02, kNoKeptByte};
inline constexpr SizeCheck kCheck02{kProbe02, &kProbe04, kNoKeptByte};
inline constexpr SizeCheck kCheck04{kProbe04, &kProbe08, kNoKeptByte};
inline constexpr SizeCheck kCheck08{kProbe08, &kProbe16, kNoKeptByte};
inline constexpr SizeCheck kCheck16{kProbe16, &kProbe32, 15};
inline constexpr SizeCheck kCheck32{kProbe32, &kProbe64, kNoKeptByte};
inline constexpr SizeCheck kCheck64{kProbe64, nullptr, kNoKeptByte};
}  // namespace at24c

// ---- Composite operations, one routine each, driven by the rows ----------------
// Each starts with the reader-open check and the count the row demands.
Status present_code(int32_t handle, const SecurityCode& code, int16_t count, const uint8_t* bytes);
Status write_code(int32_t handle, const SecurityCode& code, int16_t count, const uint8_t* bytes);
Status read_code(int32_t handle, const SecurityCode& code, int16_t count, uint8_t* bytes);
// Sets *attempts to 0, then to the 1 bits of the counter byte.
Status read_error_counter(int32_t handle, const SecurityCode& code, int16_t* attempts);
// 0 when the card carries an accepted code; -133 otherwise; a failed read
// returns its code.
Status check_identity(int32_t handle, const IdentityCheck& check);
// 0 when the card is exactly the check's size; -133 otherwise, and for any
// failed exchange. Leaves the probed bytes as they were.
Status check_size(int32_t handle, const SizeCheck& check);

}  // namespace corvil
