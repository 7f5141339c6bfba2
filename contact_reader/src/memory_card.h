// The command pattern every memory-card family follows. A family is a table
// row: its channel byte, capacity, piece size and the command codes of its
// reads and writes; the exports of a family are thin calls into here.
//
// Payload of every memory-card command: channel byte, two bytes that are
// 0x00 0x00 except where a family puts a zone, code index or variant there,
// the address (high, low), then a 16-bit count (reads) or the data (writes).
// Transfers go in pieces of the family's size, in address order; the first
// failing piece ends the call and earlier pieces stay written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "frame.h"
#include "status_codes.h"

namespace corvil {

struct MemoryArea {
  uint8_t channel;
  uint16_t capacity;  // bytes addressable by offset + count
  size_t piece_size;  // bytes per exchange
  uint8_t read_command;
  uint8_t write_command;
  // The two bytes after the channel byte (zone, code index or variant).
  uint8_t selector_high = 0;
  uint8_t selector_low = 0;
};

// The addressing block before a command's count or data: channel byte, two
// selector bytes, address high and low.
constexpr size_t kAddressingBlockSize = 5;
// The most a single exchange moves: a write's data after the addressing
// block in the 160-byte command area, a read's data in the 160-byte reply
// area. A table row or a field with a larger piece gets -143, never a cut
// piece.
constexpr size_t kMaxWritePiece = CommandFrame::kMaxPayload - kAddressingBlockSize;
constexpr size_t kMaxReadPiece = kServiceReplySize - kFrameOverhead;

// Frame of a memory-card command with an address and extra payload bytes
// (a count for reads, data for writes); a tail that does not fit gives a
// frame that does not fit (memory_card_exchange refuses it with -143).
CommandFrame memory_card_frame(const MemoryArea& area, uint8_t command, uint16_t address,
                               std::span<const uint8_t> tail);
CommandFrame memory_card_frame(const MemoryArea& area, uint8_t command, uint16_t address,
                               std::initializer_list<uint8_t> tail);

// One exchange; a non-zero reply status s gives -s, a frame that does not
// fit -143 without traffic. When `out` is given, the first out_count bytes
// of the reply data are copied to it; a reply with fewer data bytes is a
// damaged exchange (-138) and nothing is copied.
Status memory_card_exchange(int32_t handle, const CommandFrame& frame, uint8_t* out = nullptr,
                            size_t out_count = 0);

// Argument checks of the pattern: -144 for an offset outside the area (the
// write check of some families lets offset == capacity through), -143 for a
// count below 1 or past the end.
Status check_area(const MemoryArea& area, int16_t offset, int16_t count,
                  bool offset_may_equal_capacity = false);

// Reads / writes count bytes at offset in pieces, without argument checks.
// `out` may be null (commands whose reply data nobody wants, such as
// erases). A piece larger than kMaxReadPiece / kMaxWritePiece gives -143
// before any traffic.
Status read_area(int32_t handle, const MemoryArea& area, int16_t offset, int16_t count,
                 uint8_t* out);
Status write_area(int32_t handle, const MemoryArea& area, int16_t offset, int16_t count,
                  const uint8_t* data);

}  // namespace corvil
