// The composite card operations (security codes, error counters, card
// identification, size probes), each one routine over a catalogue row.
#include "card_catalogue.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "reader_open.h"

namespace corvil {
namespace {

Status exchange_at(int32_t handle, const CardArea& area, uint8_t command, uint16_t address,
                   std::span<const uint8_t> tail) {
  return memory_card_exchange(handle, area, receive_for(area, command),
                              memory_card_frame(area, command, address, tail));
}

// A read of `count` bytes with `command` at an offset of the area (not
// split).
Status read_fixed(int32_t handle, const CardArea& area, uint8_t command, uint16_t offset,
                  uint8_t count, uint8_t* out) {
  const auto address = static_cast<uint16_t>(area.base + offset);
  return memory_card_exchange(handle, area, receive_for(area, command),
                              memory_card_frame(area, command, address, {0x00, count}), out, count);
}

// Accepted code `at` (width bytes) under its mask.
bool matches(const IdentityCheck& check, const uint8_t* id, size_t at) {
  for (size_t i = 0; i < check.width; ++i) {
    const uint8_t mask = check.mask.empty() ? 0xFF : check.mask[at + i];
    if ((id[i] ^ check.accepted[at + i]) & mask) return false;
  }
  return true;
}

// The code of the set at `index` after the set's own checks, or null with
// the refusal in `refusal`.
const SecurityCode* choose(const CodeSet& set, int16_t index, const int16_t* count,
                           Status& refusal) {
  if (count) {
    if (*count < 1) {
      refusal = kBadLength;
      return nullptr;
    }
    const bool shared = std::all_of(set.codes.begin(), set.codes.end(), [&](const auto& c) {
      return c.size == set.codes.front().size;
    });
    if (shared && !set.codes.empty() && *count != set.codes.front().size) {
      refusal = kBadLength;
      return nullptr;
    }
  }
  const int at = index - set.first_index;
  if (at < 0 || static_cast<size_t>(at) >= set.codes.size()) {
    refusal = kBadAddress;
    return nullptr;
  }
  return &set.codes[static_cast<size_t>(at)];
}

Status read_byte(int32_t handle, const CardArea& area, uint16_t address, uint8_t& value) {
  return read_area(handle, area, static_cast<int16_t>(address), 1, &value);
}

Status write_byte(int32_t handle, const CardArea& area, uint16_t address, uint8_t value) {
  return write_area(handle, area, static_cast<int16_t>(address), 1, &value);
}

// The largest unit a size probe moves.
constexpr size_t kLargestProbeUnit = 2;

// What a size probe found.
enum class ProbeResult : uint8_t { holds, fails, broken };

// Writes a marker at the top address that no fold address holds, and looks
// for it at the top and nowhere below. The top unit is written back
// whatever happens once the write was tried: a write whose reply was lost
// may still have reached the card. Every unit is read into a buffer of its
// whole size (a unit of a word-organised card is two bytes).
ProbeResult probe(int32_t handle, const SizeProbe& probe) {
  const CardArea& area = *probe.area;
  const size_t unit = area.reply_bytes_per_unit;
  if (unit > kLargestProbeUnit || area.write_bytes_per_unit != unit) return ProbeResult::broken;
  const auto top = static_cast<int16_t>(probe.top);
  uint8_t original[kLargestProbeUnit] = {};
  if (read_area(handle, area, top, 1, original) != kOk) return ProbeResult::broken;
  uint8_t folded[2] = {};
  for (uint8_t i = 0; i < probe.fold_count; ++i) {
    uint8_t at_fold[kLargestProbeUnit] = {};
    const auto fold = static_cast<int16_t>(probe.fold_addresses[i]);
    if (read_area(handle, area, fold, 1, at_fold) != kOk) return ProbeResult::broken;
    folded[i] = at_fold[0];
  }
  const uint8_t* folded_end = folded + probe.fold_count;
  const bool from_fold = probe.marker_base == MarkerBase::fold_byte && probe.fold_count > 0;
  uint8_t marker[kLargestProbeUnit] = {};
  for (size_t i = 0; i < unit; ++i) marker[i] = static_cast<uint8_t>(original[i] + 1);
  if (from_fold) marker[0] = static_cast<uint8_t>(folded[0] + 1);
  while (std::find(static_cast<const uint8_t*>(folded), folded_end, marker[0]) != folded_end) {
    ++marker[0];
  }

  ProbeResult result =
      write_area(handle, area, top, 1, marker) == kOk ? ProbeResult::holds : ProbeResult::broken;
  uint8_t back[kLargestProbeUnit] = {};
  if (result == ProbeResult::holds && probe.reads_back_top) {
    if (read_area(handle, area, top, 1, back) != kOk) {
      result = ProbeResult::broken;
    } else if (back[0] != marker[0]) {
      result = ProbeResult::fails;
    }
  }
  for (uint8_t i = 0; result == ProbeResult::holds && i < probe.fold_count; ++i) {
    const auto fold = static_cast<int16_t>(probe.fold_addresses[i]);
    if (read_area(handle, area, fold, 1, back) != kOk) {
      result = ProbeResult::broken;
    } else if (back[0] == marker[0]) {
      result = ProbeResult::fails;
    }
  }
  if (write_area(handle, area, top, 1, original) != kOk) return ProbeResult::broken;
  return result;
}

}  // namespace

Status present_code(int32_t handle, const SecurityCode& code, int16_t count, const uint8_t* bytes) {
  if (!reader_open()) return kNoReader;
  if (count != code.size || (code.verify_after_present && !fits_code_buffer(code))) {
    return kBadLength;
  }
  const CardArea& area = code.present_area ? *code.present_area : *code.area;
  if (Status s =
          exchange_at(handle, area, code.present_command, code.present_address, {bytes, code.size});
      s != kOk) {
    return s;
  }
  if (!code.verify_after_present) return kOk;
  uint8_t back[kLargestCodeRead] = {};
  if (Status s = read_code(handle, code, count, back); s != kOk) return s;
  return std::memcmp(back, bytes, code.size) == 0 ? kOk : kReadBackDiffers;
}

Status write_code(int32_t handle, const SecurityCode& code, int16_t count, const uint8_t* bytes) {
  if (!reader_open()) return kNoReader;
  if (count != code.size) return kBadLength;
  const CardArea& area = *code.area;
  const auto offset = static_cast<int16_t>(code.write_address);
  if (code.erase_before_write) {
    if (Status s = erase_area(handle, area, offset, code.size); s != kOk) return s;
  }
  return send_area(handle, area, code.write_command, offset, code.size, bytes);
}

Status read_code(int32_t handle, const SecurityCode& code, int16_t count, uint8_t* bytes) {
  if (!reader_open()) return kNoReader;
  if (count != code.size || !fits_code_buffer(code)) return kBadLength;
  uint8_t memory[kLargestCodeRead] = {};
  if (Status s = read_fixed(handle, *code.area, code.read_command, code.read_address,
                            code.read_count, memory);
      s != kOk) {
    return s;
  }
  std::memcpy(bytes, memory + code.read_skip, code.size);
  return kOk;
}

Status read_error_counter(int32_t handle, const SecurityCode& code, int16_t* attempts) {
  if (!reader_open()) return kNoReader;
  if (code.counter_count == 0) return kBadAddress;
  if (!fits_code_buffer(code)) return kBadLength;
  if (code.counter_result == CounterResult::zeroed_first) *attempts = 0;
  uint8_t memory[kLargestCodeRead] = {};
  if (Status s = read_fixed(handle, *code.area, code.counter_command, code.counter_address,
                            code.counter_count, memory);
      s != kOk) {
    return s;
  }
  int bits = 0;
  for (size_t i = 0; i < code.counted_bytes; ++i) {
    bits += std::popcount(static_cast<uint8_t>(memory[i] & code.counter_mask));
  }
  *attempts = static_cast<int16_t>(bits);
  return kOk;
}

Status present_code(int32_t handle, const CodeSet& set, int16_t index, int16_t count,
                    const uint8_t* bytes) {
  if (!reader_open()) return kNoReader;
  Status refusal = kOk;
  const SecurityCode* code = choose(set, index, &count, refusal);
  return code ? present_code(handle, *code, count, bytes) : refusal;
}

Status write_code(int32_t handle, const CodeSet& set, int16_t index, int16_t count,
                  const uint8_t* bytes) {
  if (!reader_open()) return kNoReader;
  Status refusal = kOk;
  const SecurityCode* code = choose(set, index, &count, refusal);
  return code ? write_code(handle, *code, count, bytes) : refusal;
}

Status read_code(int32_t handle, const CodeSet& set, int16_t index, int16_t count, uint8_t* bytes) {
  if (!reader_open()) return kNoReader;
  Status refusal = kOk;
  const SecurityCode* code = choose(set, index, &count, refusal);
  return code ? read_code(handle, *code, count, bytes) : refusal;
}

Status read_error_counter(int32_t handle, const CodeSet& set, int16_t index, int16_t* attempts) {
  if (!reader_open()) return kNoReader;
  Status refusal = kOk;
  const SecurityCode* code = choose(set, index, nullptr, refusal);
  return code ? read_error_counter(handle, *code, attempts) : refusal;
}

Status check_identity(int32_t handle, const IdentityCheck& check) {
  if (!reader_open()) return kNoReader;
  if (!fits_identity_buffer(check)) return kBadLength;
  const uint8_t read_count = check.read_count ? check.read_count : check.width;
  const uint8_t code_width = check.code_width ? check.code_width : check.width;
  uint8_t id[kMaxIdentityWidth] = {};
  if (Status s = read_area(handle, *check.area, static_cast<int16_t>(check.offset), read_count, id);
      s != kOk) {
    return check.failed_read_refuses ? kWrongCard : s;
  }
  if (check.code_slot != kNoCodeSlot && extra_code_matches(check.code_slot, code_width, id)) {
    return kOk;
  }
  for (size_t at = 0; at + check.width <= check.accepted.size(); at += check.width) {
    if (matches(check, id, at)) return kOk;
  }
  return kWrongCard;
}

Status clear_flag_bit(int32_t handle, const FlagByte& flag, uint8_t bit) {
  if (!reader_open()) return kNoReader;
  uint8_t value = 0;
  if (Status s = read_byte(handle, *flag.area, flag.offset, value); s != kOk) return s;
  const auto mask = static_cast<uint8_t>(1u << bit);
  if (!(value & mask)) return kOk;
  return write_byte(handle, *flag.area, flag.offset, static_cast<uint8_t>(value & ~mask));
}

Status clear_flag_bit(int32_t handle, const ZonedFlagByte& flag, int16_t zone, uint8_t bit) {
  if (!reader_open()) return kNoReader;
  const CardArea* area = zone < flag.first_zone ? nullptr : zone_area(flag.zones, zone);
  if (!area) return kBadAddress;
  return clear_flag_bit(handle, FlagByte{area, flag.offset}, bit);
}

Status send_command(int32_t handle, const CardCommand& command, std::span<const uint8_t> tail) {
  if (!reader_open()) return kNoReader;
  const CardArea& area = *command.area;
  const CommandFrame frame = memory_card_frame(area, command.command, command.address, tail);
  const ReceiveKind receive = receive_for(area, command.command);
  if (command.status_result == StatusResult::negated) {
    return memory_card_exchange(handle, area, receive, frame);
  }
  uint8_t status = 0;
  if (Status s = memory_card_exchange_raw(handle, area, receive, frame, status); s != kOk) {
    return s;
  }
  return static_cast<Status>(status);
}

Status send_fuse(int32_t handle, const CardCommand& command, int16_t flag) {
  const uint8_t value = flag != 0 ? 0xFF : 0x00;
  return send_command(handle, command, std::span<const uint8_t>(&value, 1));
}

Status command_at(int32_t handle, const CardArea& area, uint8_t command, const Bounds& bounds,
                  int16_t address) {
  if (!reader_open()) return kNoReader;
  if (Status s = check_bounds(bounds, address, 1); s != kOk) return s;
  return exchange_at(handle, area, command, static_cast<uint16_t>(area.base + address), {});
}

Status check_size(int32_t handle, const SizeCheck& check) {
  if (!reader_open()) return kNoReader;
  const CardArea& area = *check.own.area;
  const bool keeps_byte = check.kept_address != kNoKeptByte;
  const auto kept_address = static_cast<uint16_t>(check.kept_address);
  uint8_t kept = 0;
  if (keeps_byte && read_byte(handle, area, kept_address, kept) != kOk) return kWrongCard;
  if (probe(handle, check.own) != ProbeResult::holds) return kWrongCard;
  const ProbeResult larger = check.larger ? probe(handle, *check.larger) : ProbeResult::fails;
  if (keeps_byte && write_byte(handle, area, kept_address, kept) != kOk) return kWrongCard;
  if (larger == ProbeResult::holds) return kWrongCard;
  return larger == ProbeResult::broken && check.larger_must_answer ? kWrongCard : kOk;
}

}  // namespace corvil
