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

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "frame.h"
#include "link.h"
#include "status_codes.h"

namespace corvil {

// What an operation accepts: offsets 0..highest_offset, and counts of at
// least 1 with offset + count <= bound. A count past the bound gives
// past_end (-143 on every card but one).
struct Bounds {
  int16_t highest_offset;
  int16_t bound;
  Status past_end = kBadLength;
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
  Bounds read;        // reads (and erases)
  Bounds write;       // writes, compares and the like
  // Data bytes one frame carries: the data of a write piece, the reply data
  // of a read piece. A read piece covers piece_size / reply_bytes_per_unit
  // card bytes.
  uint16_t piece_size;
  uint8_t read_command;
  uint8_t write_command;
  uint8_t erase_command = 0;
  uint8_t compare_command = 0;
  ReceiveKind read_receive = ReceiveKind::normal;
  ReceiveKind write_receive = ReceiveKind::normal;
  // Reply data bytes per card byte read (two where each byte comes with
  // its protection bit).
  uint8_t reply_bytes_per_unit = 1;
  uint16_t command_area = kCardCommandArea;
  uint16_t reply_area = kCardReplyArea;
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

// Argument checks of the pattern: -144 for an offset outside the bounds,
// -143 for a count below 1, the bounds' past-end code beyond them.
Status check_bounds(const Bounds& bounds, int16_t offset, int16_t count);

// Reads count card bytes at offset (the caller's buffer takes count x
// reply_bytes_per_unit bytes) / writes count bytes with `command`, in
// pieces, without argument checks. `out` may be null (commands whose reply
// data nobody wants). A piece larger than one exchange carries gives -143
// before any traffic.
Status read_area(int32_t handle, const CardArea& area, int16_t offset, int16_t count, uint8_t* out);
Status send_area(int32_t handle, const CardArea& area, uint8_t command, int16_t offset,
                 int16_t count, const uint8_t* data);
inline Status write_area(int32_t handle, const CardArea& area, int16_t offset, int16_t count,
                         const uint8_t* data) {
  return send_area(handle, area, area.write_command, offset, count, data);
}

// The exports' whole read / write / compare: reader open, bounds, pieces.
Status read_export(int32_t handle, const CardArea& area, int16_t offset, int16_t count,
                   uint8_t* out);
Status write_export(int32_t handle, const CardArea& area, int16_t offset, int16_t count,
                    const uint8_t* data);
Status compare_export(int32_t handle, const CardArea& area, int16_t offset, int16_t count,
                      const uint8_t* data);

}  // namespace corvil
