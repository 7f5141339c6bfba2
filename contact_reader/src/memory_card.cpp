#include "memory_card.h"

#include <algorithm>
#include <cstring>

#include "reader_open.h"

namespace corvil {

CommandFrame memory_card_frame(const CardArea& area, uint8_t command, uint16_t address,
                               std::span<const uint8_t> tail) {
  if (tail.size() > max_write_piece(area)) return CommandFrame::too_long(command);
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

CommandFrame memory_card_frame(const CardArea& area, uint8_t command, uint16_t address,
                               std::initializer_list<uint8_t> tail) {
  return memory_card_frame(area, command, address,
                           std::span<const uint8_t>(tail.begin(), tail.size()));
}

namespace {

// The row's reply area bounds what a reply may bring, whatever storage
// stands behind it.
ReplyArea row_reply_area(const CardArea& area, OwnedReplyArea<kLargestCardReplyArea>& storage) {
  return ReplyArea(storage.bytes(), std::min<size_t>(area.reply_area, storage.capacity()));
}

}  // namespace

Status memory_card_exchange(int32_t handle, const CardArea& area, ReceiveKind receive,
                            const CommandFrame& frame, uint8_t* out, size_t out_count) {
  OwnedReplyArea<kLargestCardReplyArea> storage;
  ReplyArea reply = row_reply_area(area, storage);
  if (Status s = transact(handle, frame, reply, receive); s != kOk) return s;
  if (!out) return kOk;
  // A reply with fewer data bytes than the read asked for lost some on the
  // way (its BCC may still be right): as damaged as one with a bad BCC.
  // Taking it would hand the caller stale bytes as data, and callers that
  // go on from a read (val_inc, set_baud, read-backs) would act on them.
  if (reply.data_length() < out_count) return kBadBcc;
  std::memcpy(out, reply.data(), out_count);
  return kOk;
}

Status memory_card_exchange_raw(int32_t handle, const CardArea& area, ReceiveKind receive,
                                const CommandFrame& frame, uint8_t& status) {
  OwnedReplyArea<kLargestCardReplyArea> storage;
  ReplyArea reply = row_reply_area(area, storage);
  if (Status s = transact_raw(handle, frame, reply, receive); s != kOk) return s;
  status = reply.status();
  return kOk;
}

namespace {

bool holds_offset(const Bounds& bounds, int16_t offset) {
  return offset >= bounds.lowest_offset && offset >= 0 && offset <= bounds.highest_offset;
}

}  // namespace

Status check_bounds(const Bounds& bounds, int16_t offset, int16_t count) {
  return check_bounds(std::span<const Bounds>(&bounds, 1), offset, count);
}

Status check_bounds(std::span<const Bounds> ranges, int16_t offset, int16_t count) {
  for (const Bounds& bounds : ranges) {
    if (!holds_offset(bounds, offset)) continue;
    if (count < 1) return kBadLength;
    if (offset + count > bounds.bound) return bounds.past_end;
    return kOk;
  }
  return kBadAddress;
}

Status read_area(int32_t handle, const CardArea& area, int16_t offset, int16_t count,
                 uint8_t* out) {
  const size_t units = area.reply_bytes_per_unit;
  const size_t piece = area.piece_size / units;
  const size_t total = static_cast<size_t>(count);
  for (size_t at = 0; at < total; at += piece) {
    const size_t n = std::min(piece, total - at);
    // The first piece is the largest, so a piece too large for the reply
    // area is refused before anything is read.
    if (n * units > max_read_piece(area)) return kBadLength;
    const auto address = static_cast<uint16_t>(area.base + offset + at);
    CommandFrame frame = memory_card_frame(area, area.read_command, address,
                                           {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    uint8_t* piece_out = out ? out + at * units : nullptr;
    if (Status s = memory_card_exchange(handle, area, receive_for(area, area.read_command), frame,
                                        piece_out, n * units);
        s != kOk) {
      return s;
    }
  }
  return kOk;
}

Status send_area(int32_t handle, const CardArea& area, uint8_t command, int16_t offset,
                 int16_t count, const uint8_t* data) {
  const size_t units = area.write_bytes_per_unit;
  const size_t piece = area.piece_size / units;
  const size_t total = static_cast<size_t>(count);
  for (size_t at = 0; at < total; at += piece) {
    const size_t n = std::min(piece, total - at);
    const auto address = static_cast<uint16_t>(area.base + offset + at);
    CommandFrame frame = memory_card_frame(area, command, address,
                                           std::span<const uint8_t>(data + at * units, n * units));
    if (Status s = memory_card_exchange(handle, area, receive_for(area, command), frame);
        s != kOk) {
      return s;
    }
  }
  return kOk;
}

Status erase_area(int32_t handle, const CardArea& area, int16_t offset, int16_t count) {
  const size_t total = static_cast<size_t>(count);
  for (size_t at = 0; at < total; at += area.piece_size) {
    const size_t n = std::min<size_t>(area.piece_size, total - at);
    const auto address = static_cast<uint16_t>(area.base + offset + at);
    CommandFrame frame = memory_card_frame(area, area.erase_command, address,
                                           {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    if (Status s = memory_card_exchange(handle, area, receive_for(area, area.erase_command), frame);
        s != kOk) {
      return s;
    }
  }
  return kOk;
}

Status read_export(int32_t handle, const CardArea& area, int16_t offset, int16_t count,
                   uint8_t* out) {
  if (!reader_open()) return kNoReader;
  if (Status s = check_bounds(area.read, offset, count); s != kOk) return s;
  return read_area(handle, area, offset, count, out);
}

Status write_export(int32_t handle, const CardArea& area, int16_t offset, int16_t count,
                    const uint8_t* data) {
  if (!reader_open()) return kNoReader;
  if (Status s = check_bounds(area.write, offset, count); s != kOk) return s;
  return send_area(handle, area, area.write_command, offset, count, data);
}

Status compare_export(int32_t handle, const CardArea& area, int16_t offset, int16_t count,
                      const uint8_t* data) {
  if (!reader_open()) return kNoReader;
  if (Status s = check_bounds(area.write, offset, count); s != kOk) return s;
  return send_area(handle, area, area.compare_command, offset, count, data);
}

}  // namespace corvil

namespace corvil {

Status erase_export(int32_t handle, const CardArea& area, int16_t offset, int16_t count) {
  if (!reader_open()) return kNoReader;
  if (Status s = check_bounds(area.erase, offset, count); s != kOk) return s;
  return erase_area(handle, area, offset, count);
}

const CardArea* zone_area(std::span<const CardArea> zones, int16_t zone) {
  if (zone < 0 || static_cast<size_t>(zone) >= zones.size()) return nullptr;
  return &zones[static_cast<size_t>(zone)];
}

Status zoned_read_export(int32_t handle, const ZonedMemory& memory, int16_t zone, int16_t offset,
                         int16_t count, uint8_t* out) {
  if (!reader_open()) return kNoReader;
  const CardArea* area = zone_area(memory.zones, zone);
  return area ? read_export(handle, *area, offset, count, out) : memory.read_bad_zone;
}

Status zoned_write_export(int32_t handle, const ZonedMemory& memory, int16_t zone, int16_t offset,
                          int16_t count, const uint8_t* data) {
  if (!reader_open()) return kNoReader;
  const CardArea* area = zone_area(memory.zones, zone);
  return area ? write_export(handle, *area, offset, count, data) : memory.write_bad_zone;
}

Status zoned_erase_export(int32_t handle, const ZonedMemory& memory, int16_t zone, int16_t offset,
                          int16_t count) {
  if (!reader_open()) return kNoReader;
  const CardArea* area = zone_area(memory.zones, zone);
  return area ? erase_export(handle, *area, offset, count) : memory.erase_bad_zone;
}

}  // namespace corvil
