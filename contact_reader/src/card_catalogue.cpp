// The composite card operations (security codes, error counters, card
// identification, size probes), each one routine over a catalogue row.
#include "card_catalogue.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "reader_open.h"

namespace corvil {
namespace {

// Bound of the stack buffers in read_code and read_error_counter. A row's read_count and
// counter_count must not exceed it; the present rows ask for 4 bytes at most.
constexpr size_t kLargestCodeRead = 16;

Status exchange_at(int32_t handle, const CardArea& area, uint8_t command, uint16_t address,
                   std::span<const uint8_t> tail, ReceiveKind receive) {
  return memory_card_exchange(handle, area, receive,
                              memory_card_frame(area, command, address, tail));
}

// A read of `count` bytes with `command` at a fixed address (not split).
Status read_fixed(int32_t handle, const CardArea& area, uint8_t command, uint16_t address,
                  uint8_t count, uint8_t* out) {
  return memory_card_exchange(handle, area, area.read_receive,
                              memory_card_frame(area, command, address, {0x00, count}), out, count);
}

// XOR leaves the differing bits and the mask drops those not examined: with mask byte 0x00 any
// value passes, with 0xFF the bytes must be equal. An empty mask compares every bit; otherwise it
// needs `width` bytes.
bool matches(const IdentityCheck& check, const uint8_t* id, const uint8_t* code) {
  for (size_t i = 0; i < check.width; ++i) {
    const uint8_t mask = check.mask.empty() ? 0xFF : check.mask[i];
    if ((id[i] ^ code[i]) & mask) return false;
  }
  return true;
}

Status read_byte(int32_t handle, const CardArea& area, uint16_t address, uint8_t& value) {
  return read_area(handle, area, static_cast<int16_t>(address), 1, &value);
}

Status write_byte(int32_t handle, const CardArea& area, uint16_t address, uint8_t value) {
  return write_area(handle, area, static_cast<int16_t>(address), 1, &value);
}

// Writes a value at the top address that no fold address holds, and looks
// for it at the top and nowhere below. The top byte is written back
// whatever happens once the write was tried: a write whose reply was lost
// may still have reached the card.
bool probe_holds(int32_t handle, const SizeProbe& probe) {
  const CardArea& area = *probe.area;
  uint8_t original = 0;
  // Nothing has been written yet, so a failed read here or below can return without a restore.
  if (read_byte(handle, area, probe.top, original) != kOk) return false;
  uint8_t folded[2] = {};
  for (uint8_t i = 0; i < probe.fold_count; ++i) {
    if (read_byte(handle, area, probe.fold_addresses[i], folded[i]) != kOk) return false;
  }
  const uint8_t* folded_end = folded + probe.fold_count;
  // The marker starts one above the first folded byte, wrapping from 0xFF to 0x00, and steps past
  // the second if they collide: folded bytes 0x10 and 0x11 give 0x12.
  auto marker = static_cast<uint8_t>((probe.fold_count ? folded[0] : original) + 1);
  while (std::find(static_cast<const uint8_t*>(folded), folded_end, marker) != folded_end) ++marker;

  bool holds = write_byte(handle, area, probe.top, marker) == kOk;
  uint8_t back = 0;
  holds = holds && read_byte(handle, area, probe.top, back) == kOk && back == marker;
  // On a 128-byte card a write at 255 lands on 127, so the marker shows up at the fold address and
  // the probe fails.
  for (uint8_t i = 0; holds && i < probe.fold_count; ++i) {
    holds = read_byte(handle, area, probe.fold_addresses[i], back) == kOk && back != marker;
  }
  // Kept out of the && chain so that it runs after a failure too. On a folding card the original
  // was read through the same folded address, so this puts the right byte back.
  const bool restored = write_byte(handle, area, probe.top, original) == kOk;
  return holds && restored;
}

}  // namespace

Status present_code(int32_t handle, const SecurityCode& code, int16_t count, const uint8_t* bytes) {
  if (!reader_open()) return kNoReader;
  if (count != code.size) return kBadLength;
  return exchange_at(handle, *code.area, code.present_command, code.present_address,
                     {bytes, code.size}, ReceiveKind::normal);
}

Status write_code(int32_t handle, const SecurityCode& code, int16_t count, const uint8_t* bytes) {
  if (!reader_open()) return kNoReader;
  if (count != code.size) return kBadLength;
  // For the SLE4428 this is the plain write command at 0x03FE, above the main area's write bounds,
  // so the frame is built directly instead of through write_area.
  return exchange_at(handle, *code.area, code.write_command, code.write_address, {bytes, code.size},
                     code.area->write_receive);
}

Status read_code(int32_t handle, const SecurityCode& code, int16_t count, uint8_t* bytes) {
  if (!reader_open()) return kNoReader;
  if (count != code.size) return kBadLength;
  uint8_t memory[kLargestCodeRead] = {};
  if (Status s = read_fixed(handle, *code.area, code.read_command, code.read_address,
                            code.read_count, memory);
      s != kOk) {
    return s;
  }
  // The SLE4442 row reads 4 bytes and skips 1, so bytes 1 to 3 are copied. The caller's buffer is
  // untouched when the read fails.
  std::memcpy(bytes, memory + code.read_skip, code.size);
  return kOk;
}

// The attempts are counted as bits, not read as a number: 0x07 gives 3. A failed exchange leaves
// 0, while a closed reader leaves *attempts unchanged.
Status read_error_counter(int32_t handle, const SecurityCode& code, int16_t* attempts) {
  if (!reader_open()) return kNoReader;
  *attempts = 0;
  uint8_t memory[kLargestCodeRead] = {};
  if (Status s = read_fixed(handle, *code.area, code.counter_command, code.counter_address,
                            code.counter_count, memory);
      s != kOk) {
    return s;
  }
  *attempts =
      static_cast<int16_t>(std::popcount(static_cast<uint8_t>(memory[0] & code.counter_mask)));
  return kOk;
}

Status check_identity(int32_t handle, const IdentityCheck& check) {
  if (!reader_open()) return kNoReader;
  uint8_t id[kMaxIdentityWidth] = {};
  if (Status s =
          read_area(handle, *check.area, static_cast<int16_t>(check.offset), check.width, id);
      s != kOk) {
    return s;
  }
  // The host's registered code is tried first, and the row's mask is not passed to it.
  if (check.code_slot != kNoCodeSlot && extra_code_matches(check.code_slot, check.width, id)) {
    return kOk;
  }
  // Six accepted bytes of width 2 are tried at 0, 2 and 4; an incomplete code at the end would be
  // ignored.
  for (size_t at = 0; at + check.width <= check.accepted.size(); at += check.width) {
    if (matches(check, id, check.accepted.data() + at)) return kOk;
  }
  return kWrongCard;
}

Status check_size(int32_t handle, const SizeCheck& check) {
  if (!reader_open()) return kNoReader;
  const CardArea& area = *check.own.area;
  const bool keeps_byte = check.kept_address != kNoKeptByte;
  const auto kept_address = static_cast<uint16_t>(check.kept_address);
  uint8_t kept = 0;
  // Saved before either probe writes.
  if (keeps_byte && read_byte(handle, area, kept_address, kept) != kOk) return kWrongCard;
  if (!probe_holds(handle, check.own)) return kWrongCard;
  // A 512-byte card passes the 256-byte probe but also this one, so it is refused as an AT24C02. A
  // failed exchange here counts as not larger.
  const bool larger = check.larger && probe_holds(handle, *check.larger);
  if (keeps_byte && write_byte(handle, area, kept_address, kept) != kOk) return kWrongCard;
  return larger ? kWrongCard : kOk;
}

}  // namespace corvil
