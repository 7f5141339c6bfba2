// The command pattern every memory-card family follows, driven by the rows
// of the card catalogue (card_catalogue.h): a row says where an area of a
// card lies, what it accepts and how its bytes travel; the routines here
// never ask which family they serve.
//
// Payload of every memory-card command: channel byte, two selector bytes
// (0x00 0x00 except where a family puts a zone, code index or variant
// there), the address (high, low), then a 16-bit count (reads) or the data
// (writes). Transfers go in pieces in address order; the first failing
// piece ends the call and earlier pieces stay written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "frame.h"
#include "link.h"
#include "status_codes.h"

namespace corvil {

// What an operation accepts: offsets lowest_offset..highest_offset, and
// counts of at least 1 with offset + count <= bound. A count past the bound
// gives past_end (-143 on every card but one). Bounds{} accept nothing.
struct Bounds {
  int16_t highest_offset = -1;
  int16_t bound = 0;
  Status past_end = kBadLength;
  int16_t lowest_offset = 0;
};

// The frame areas of the reader's memory-card commands and replies.
constexpr size_t kCardCommandArea = 160;
constexpr size_t kCardReplyArea = kServiceReplySize;

// One area of a card: a part of its memory reached on one channel and
// selector, with the commands that move its bytes.
struct CardArea {
  uint8_t channel;
  uint8_t selector_high = 0;
  uint8_t selector_low = 0;
  uint16_t base = 0;  // card address of offset 0
  Bounds read;        // reads
  Bounds write;       // writes, compares and the like
  // Erases: an offset in the first of these ranges that holds it (a card
  // may leave a hole between two); none accepts it: -144.
  std::array<Bounds, 2> erase{};
  // Data bytes one frame carries: the data of a write piece, the reply data
  // of a read piece. A read piece covers piece_size / reply_bytes_per_unit
  // card bytes.
  uint16_t piece_size;
  uint8_t read_command;
  uint8_t write_command;
  uint8_t erase_command = 0;
  uint8_t compare_command = 0;
  // Commands whose reply comes with the slow receive (long writes and
  // erases); every other command of the area takes the normal one.
  std::array<uint8_t, 2> slow_commands{};
  // Reply data bytes per card byte read (two where each byte comes with
  // its protection bit).
  uint8_t reply_bytes_per_unit = 1;
  uint16_t command_area = kCardCommandArea;
  uint16_t reply_area = kCardReplyArea;
  // Data bytes per card unit a write carries (two for a word-organised
  // card, whose addresses and counts are in words). A write piece covers
  // piece_size / write_bytes_per_unit units.
  uint8_t write_bytes_per_unit = 1;
};

// The addressing block before a command's count or data: channel byte, two
// selector bytes, address high and low.
constexpr size_t kAddressingBlockSize = 5;
// The largest reply area any row may name.
constexpr size_t kLargestCardReplyArea = CommandFrame::kCapacity;

// The most a single exchange of the area moves: a write's data after the
// addressing block in its command area, a read's reply data in its reply
// area. A row or a field with a larger piece gets -143, never a cut piece.
constexpr size_t max_write_piece(const CardArea& area) {
  return area.command_area - kFrameOverhead - kAddressingBlockSize;
}
constexpr size_t max_read_piece(const CardArea& area) {
  return area.reply_area - kFrameOverhead;
}

// The receive a command of the area takes its reply with.
constexpr ReceiveKind receive_for(const CardArea& area, uint8_t command) {
  for (uint8_t slow : area.slow_commands) {
    if (slow != 0 && slow == command) return ReceiveKind::slow;
  }
  return ReceiveKind::normal;
}

// Frame of a memory-card command at card address `address` (base not
// added) with extra payload bytes (a count for reads, data for writes); a
// tail that does not fit the area's command area gives a frame that does
// not fit (refused with -143 before any traffic).
CommandFrame memory_card_frame(const CardArea& area, uint8_t command, uint16_t address,
                               std::span<const uint8_t> tail);
CommandFrame memory_card_frame(const CardArea& area, uint8_t command, uint16_t address,
                               std::initializer_list<uint8_t> tail);

// One exchange in the area's reply area with the given receive; a non-zero
// reply status s gives -s, a frame that does not fit -143 without traffic.
// When `out` is given, the first out_count bytes of the reply data are
// copied to it; a reply with fewer data bytes is a damaged exchange (-138)
// and nothing is copied.
Status memory_card_exchange(int32_t handle, const CardArea& area, ReceiveKind receive,
                            const CommandFrame& frame, uint8_t* out = nullptr,
                            size_t out_count = 0);

// As memory_card_exchange, but a non-zero reply status is the caller's:
// 0 with the status in `status`, or a link code.
Status memory_card_exchange_raw(int32_t handle, const CardArea& area, ReceiveKind receive,
                                const CommandFrame& frame, uint8_t& status);

// Argument checks of the pattern: -144 for an offset outside the bounds,
// -143 for a count below 1, the bounds' past-end code beyond them.
Status check_bounds(const Bounds& bounds, int16_t offset, int16_t count);
// The same over several ranges: the first range holding the offset judges
// the count; an offset in none of them gives -144.
Status check_bounds(std::span<const Bounds> ranges, int16_t offset, int16_t count);

// Reads count card units at offset (the caller's buffer takes count x
// reply_bytes_per_unit bytes) / writes count units with `command` (count x
// write_bytes_per_unit data bytes), in pieces, without argument checks. `out` may be null (commands
// whose reply data nobody wants). A piece larger than one exchange carries gives -143 before any
// traffic.
Status read_area(int32_t handle, const CardArea& area, int16_t offset, int16_t count, uint8_t* out);
Status send_area(int32_t handle, const CardArea& area, uint8_t command, int16_t offset,
                 int16_t count, const uint8_t* data);
inline Status write_area(int32_t handle, const CardArea& area, int16_t offset, int16_t count,
                         const uint8_t* data) {
  return send_area(handle, area, area.write_command, offset, count, data);
}
// Erases count bytes at offset with the area's erase command, in pieces:
// the addressing block and a 16-bit count, no data.
Status erase_area(int32_t handle, const CardArea& area, int16_t offset, int16_t count);

// The exports' whole read / write / compare: reader open, bounds, pieces.
Status read_export(int32_t handle, const CardArea& area, int16_t offset, int16_t count,
                   uint8_t* out);
Status write_export(int32_t handle, const CardArea& area, int16_t offset, int16_t count,
                    const uint8_t* data);
Status compare_export(int32_t handle, const CardArea& area, int16_t offset, int16_t count,
                      const uint8_t* data);
Status erase_export(int32_t handle, const CardArea& area, int16_t offset, int16_t count);

// A card whose transfers name a zone: zone z is zones[z], an area with its
// own base, bounds and selectors. A zone outside them is refused with the
// export's own code, after the reader-open check and before the bounds.
struct ZonedMemory {
  std::span<const CardArea> zones;
  Status read_bad_zone;
  Status write_bad_zone;
  Status erase_bad_zone;
};
// The zone's area, or null.
const CardArea* zone_area(std::span<const CardArea> zones, int16_t zone);
Status zoned_read_export(int32_t handle, const ZonedMemory& memory, int16_t zone, int16_t offset,
                         int16_t count, uint8_t* out);
Status zoned_write_export(int32_t handle, const ZonedMemory& memory, int16_t zone, int16_t offset,
                          int16_t count, const uint8_t* data);
Status zoned_erase_export(int32_t handle, const ZonedMemory& memory, int16_t zone, int16_t offset,
                          int16_t count);

}  // namespace corvil
