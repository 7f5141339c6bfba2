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

// What a counter export does with its result argument.
enum class CounterResult : uint8_t {
  zeroed_first,    // set to 0 once the arguments pass, then to the count
  set_on_success,  // set only when the counter was read
};

// The buffer the code routines read a code or a counter into: a row whose
// reads pass it gets -143 and sends nothing.
constexpr size_t kLargestCodeRead = 16;

// A security code (or an erase code) and its counter, as a family reaches
// them. Addresses of writes, reads and the counter are offsets in `area`
// (its base is added); the presented address is sent as it is.
struct SecurityCode {
  const CardArea* area;  // the memory holding the code and its counter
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
  // The counter: counter_count bytes at counter_address (0: the code has
  // none, -144); the count is the 1 bits under counter_mask of its first
  // counted_bytes bytes.
  uint8_t counter_command;
  uint16_t counter_address;
  uint8_t counter_count;
  uint8_t counter_mask = 0xFF;
  uint8_t counted_bytes = 1;
  CounterResult counter_result = CounterResult::zeroed_first;
  // Channel and selectors of the presentation, where they are not the
  // memory's (a code index in the zone byte); null: area.
  const CardArea* present_area = nullptr;
  // The code bytes are erased (area's erase command) before a new code is
  // written; a failing erase ends the write.
  bool erase_before_write = false;
  // After a presentation the code is read back and must equal what was
  // presented (-129).
  bool verify_after_present = false;
};

// True when the row's reads fit the code routines' buffer.
constexpr bool fits_code_buffer(const SecurityCode& code) {
  return code.read_count <= kLargestCodeRead && code.read_skip + code.size <= code.read_count &&
         code.counter_count <= kLargestCodeRead && code.counted_bytes <= code.counter_count;
}

// Codes chosen by an index (a code number, or the zone whose key it is):
// codes[i] is index first_index + i.
struct CodeSet {
  std::span<const SecurityCode> codes;
  int16_t first_index;
};

// A card recognised by bytes it carries: read_count bytes read at
// `offset` (0: width), whose first code_width bytes (0: width) equal a code
// the host registered in `code_slot`, or whose first `width` bytes equal
// one of the `accepted` codes (width bytes each) under its mask (`mask`
// holds one per accepted code, a 0 bit is not examined; empty: every bit).
struct IdentityCheck {
  const CardArea* area;
  uint16_t offset;
  uint8_t width;
  int code_slot;  // kNoCodeSlot: none
  std::span<const uint8_t> accepted;
  std::span<const uint8_t> mask = {};
  uint8_t read_count = 0;
  uint8_t code_width = 0;
  // A failed read is a refusal (-133) rather than the read's own code.
  bool failed_read_refuses = false;
};
constexpr int kNoCodeSlot = -1;
constexpr size_t kMaxIdentityWidth = 8;

constexpr bool fits_identity_buffer(const IdentityCheck& check) {
  const size_t read = check.read_count ? check.read_count : check.width;
  const size_t code_width = check.code_width ? check.code_width : check.width;
  return read <= kMaxIdentityWidth && check.width <= read && code_width <= read &&
         check.accepted.size() % check.width == 0 &&
         (check.mask.empty() || check.mask.size() == check.accepted.size());
}

// A flag byte at `offset` of an area, of which exports clear single bits.
struct FlagByte {
  const CardArea* area;
  uint16_t offset;
};
// The flag byte at `offset` of each zone from first_zone on.
struct ZonedFlagByte {
  std::span<const CardArea> zones;
  int16_t first_zone;
  uint16_t offset;
};

// A command without data at a fixed address (personalisation, the fuse).
enum class StatusResult : uint8_t {
  negated,  // a reply status s gives -s
  as_is,    // a reply status s gives +s
};
struct CardCommand {
  const CardArea* area;
  uint8_t command;
  uint16_t address = 0;
  StatusResult status_result = StatusResult::negated;
};

// Where a size probe's marker starts: one above the first fold address's
// byte (a value that fold cannot hold already), or one above the top's own.
enum class MarkerBase : uint8_t { fold_byte, top_byte };

// A size probe of a card that folds addresses modulo its size: the top
// address T of the size and up to two addresses H below it that the top
// folds onto on smaller cards (none: only a write and read-back at T).
// The probe moves one unit of the area (reply_bytes_per_unit bytes, the
// same for writes); only its first byte is compared, the others are each
// written one above what they held.
struct SizeProbe {
  const CardArea* area;  // the exports the probe is made with
  uint16_t top;
  std::array<uint16_t, 2> fold_addresses;
  uint8_t fold_count;
  MarkerBase marker_base = MarkerBase::fold_byte;
  // The marker is read back at the top before the folds are looked at.
  bool reads_back_top = true;
};

// A type check by size: this type's probe must succeed and the next larger
// type's probe must fail. `kept_address` names a byte the check saves
// first and writes back once the larger probe has run (none: kNoKeptByte).
struct SizeCheck {
  SizeProbe own;
  const SizeProbe* larger;  // null: the largest type
  int32_t kept_address;
  // A failed exchange of the larger probe refuses the card too (otherwise
  // a larger probe that cannot be made counts as one that fails).
  bool larger_must_answer = false;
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
// The counted 1 bits of the counter, *attempts set as the row says.
Status read_error_counter(int32_t handle, const SecurityCode& code, int16_t* attempts);
// The same with the code chosen by index. A count below 1 gives -143; so
// does a count other than the size every code of the set shares (before the
// index is looked at); an index outside the set -144; then the code's own
// checks.
Status present_code(int32_t handle, const CodeSet& set, int16_t index, int16_t count,
                    const uint8_t* bytes);
Status write_code(int32_t handle, const CodeSet& set, int16_t index, int16_t count,
                  const uint8_t* bytes);
Status read_code(int32_t handle, const CodeSet& set, int16_t index, int16_t count, uint8_t* bytes);
Status read_error_counter(int32_t handle, const CodeSet& set, int16_t index, int16_t* attempts);
// 0 when the card carries an accepted code; -133 otherwise; a failed read
// returns its code (or -133, as the row says).
Status check_identity(int32_t handle, const IdentityCheck& check);
// Reads the flag byte; when the bit is set, writes it back (the area's
// write command) with the bit cleared; else 0 without writing.
Status clear_flag_bit(int32_t handle, const FlagByte& flag, uint8_t bit);
// The same in a zone: one outside first_zone..the last zone gives -144.
Status clear_flag_bit(int32_t handle, const ZonedFlagByte& flag, int16_t zone, uint8_t bit);
// The command with an optional tail after the addressing block.
Status send_command(int32_t handle, const CardCommand& command, std::span<const uint8_t> tail = {});
// The fuse command: the tail is 0xFF for a non-zero flag, else 0x00.
Status send_fuse(int32_t handle, const CardCommand& command, int16_t flag);
// The area's `command` at an address the bounds accept (-144 otherwise),
// without a tail.
Status command_at(int32_t handle, const CardArea& area, uint8_t command, const Bounds& bounds,
                  int16_t address);
// 0 when the card is exactly the check's size; -133 otherwise, and for any
// failed exchange. Leaves the probed bytes as they were.
Status check_size(int32_t handle, const SizeCheck& check);

}  // namespace corvil
