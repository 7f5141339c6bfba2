#include "secure_memory_engine.h"

#include <span>

#include "memory_card.h"
#include "reader_open.h"

namespace corvil::card1608 {

Status check_span(Transfer direction, int16_t zone, int16_t address, int16_t count) {
  if (count < 1) return kBadLength;
  if (zone < 0 || zone > kLastZone || address < 0) return kBadAddress;
  const int end = address + count;
  if (direction == Transfer::read) {
    return end > kUserMemory - kZoneSize * zone ? kBadAddress : kOk;
  }
  const int limit = zone == kLastZone ? kLastZoneSize : (kUserZones - zone) * kZoneSize;
  return end > limit ? kBadAddress : kOk;
}

namespace {

const CardArea& zone_row(int16_t zone) {
  return kUserZoneRows[static_cast<size_t>(zone)];
}

}  // namespace

Status read_user_memory(int32_t handle, int16_t zone, int16_t address, int16_t count,
                        uint8_t* out) {
  if (!reader_open()) return kNoReader;
  if (Status s = check_span(Transfer::read, zone, address, count); s != kOk) return s;
  return for_each_frame(zone, address, count, [&](const ZoneFrame& f) {
    const CardArea& row = zone_row(f.zone);
    const auto n = static_cast<uint8_t>(f.count);
    return memory_card_exchange(
        handle, row, ReceiveKind::normal,
        memory_card_frame(row, kRead, static_cast<uint16_t>(f.address), {0x00, n}), out + f.offset,
        static_cast<size_t>(f.count));
  });
}

Status write_user_memory(int32_t handle, int16_t zone, int16_t address, int16_t count,
                         const uint8_t* data) {
  if (!reader_open()) return kNoReader;
  if (Status s = check_span(Transfer::write, zone, address, count); s != kOk) return s;
  return for_each_frame(zone, address, count, [&](const ZoneFrame& f) {
    const CardArea& row = zone_row(f.zone);
    const std::span<const uint8_t> piece(data + f.offset, static_cast<size_t>(f.count));
    return memory_card_exchange(
        handle, row, ReceiveKind::normal,
        memory_card_frame(row, kWrite, static_cast<uint16_t>(f.address), piece));
  });
}

}  // namespace corvil::card1608
