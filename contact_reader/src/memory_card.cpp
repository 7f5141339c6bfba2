#include "memory_card.h"

#include <algorithm>
#include <cstring>

#include "link.h"

namespace corvil {

CommandFrame memory_card_frame(const MemoryArea& area, uint8_t command, uint16_t address,
                               std::span<const uint8_t> tail) {
  if (tail.size() > kMaxWritePiece) return CommandFrame::too_long(command);
  uint8_t payload[CommandFrame::kMaxPayload];
  payload[0] = area.channel;
  payload[1] = area.selector_high;
  payload[2] = area.selector_low;
  payload[3] = static_cast<uint8_t>(address >> 8);
  payload[4] = static_cast<uint8_t>(address);
  std::copy_n(tail.begin(), tail.size(), payload + kAddressingBlockSize);
  return CommandFrame(command,
                      std::span<const uint8_t>(payload, kAddressingBlockSize + tail.size()));
}

CommandFrame memory_card_frame(const MemoryArea& area, uint8_t command, uint16_t address,
                               std::initializer_list<uint8_t> tail) {
  return memory_card_frame(area, command, address,
                           std::span<const uint8_t>(tail.begin(), tail.size()));
}

Status memory_card_exchange(int32_t handle, const CommandFrame& frame, uint8_t* out,
                            size_t out_count) {
  ServiceReply reply;
  if (Status s = transact(handle, frame, reply); s != kOk) return s;
  if (!out) return kOk;
  // A reply with fewer data bytes than the read asked for lost some on the
  // way (its BCC may still be right): as damaged as one with a bad BCC.
  // Taking it would hand the caller stale bytes as data, and callers that
  // go on from a read (val_inc, set_baud, read-backs) would act on them.
  if (reply.data_length() < out_count) return kBadBcc;
  std::memcpy(out, reply.data(), out_count);
  return kOk;
}

Status check_area(const MemoryArea& area, int16_t offset, int16_t count,
                  bool offset_may_equal_capacity) {
  const int limit = offset_may_equal_capacity ? area.capacity : area.capacity - 1;
  if (offset < 0 || offset > limit) return kBadAddress;
  if (count < 1 || offset + count > area.capacity) return kBadLength;
  return kOk;
}

Status read_area(int32_t handle, const MemoryArea& area, int16_t offset, int16_t count,
                 uint8_t* out) {
  const size_t total = static_cast<size_t>(count);
  for (size_t at = 0; at < total; at += area.piece_size) {
    const size_t n = std::min(area.piece_size, total - at);
    // The first piece is the largest, so a piece too large for the reply
    // area is refused before anything is read.
    if (n > kMaxReadPiece) return kBadLength;
    const auto address = static_cast<uint16_t>(offset + at);
    CommandFrame frame = memory_card_frame(area, area.read_command, address,
                                           {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    uint8_t* piece_out = out ? out + at : nullptr;
    if (Status s = memory_card_exchange(handle, frame, piece_out, n); s != kOk) return s;
  }
  return kOk;
}

Status write_area(int32_t handle, const MemoryArea& area, int16_t offset, int16_t count,
                  const uint8_t* data) {
  const size_t total = static_cast<size_t>(count);
  for (size_t at = 0; at < total; at += area.piece_size) {
    const size_t n = std::min(area.piece_size, total - at);
    const auto address = static_cast<uint16_t>(offset + at);
    CommandFrame frame = memory_card_frame(area, area.write_command, address,
                                           std::span<const uint8_t>(data + at, n));
    if (Status s = memory_card_exchange(handle, frame); s != kOk) return s;
  }
  return kOk;
}

}  // namespace corvil
