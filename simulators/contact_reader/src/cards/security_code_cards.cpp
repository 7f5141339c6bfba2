#include "corvil_sim/cards/security_code_cards.h"

#include <array>

namespace corvil_sim {
namespace {

using Op = CardOperation;

// The family's commands (personalisation differs: 0x71 on the 4404, 0x73
// on the others).
constexpr uint8_t kRead = 0x61;
constexpr uint8_t kWrite = 0x60;
constexpr uint8_t kWriteCodeArea = 0x66;
constexpr uint8_t kErase = 0x76;
constexpr uint8_t kPresent = 0x64;
constexpr uint8_t kPresentErase = 0x68;
constexpr uint8_t kFuse = 0x80;
constexpr uint8_t kPersonalise = 0x73;

constexpr uint8_t kCodeCounter4Bits = 0xF0;  // bits 4-7 count, 0-3 stay clear
constexpr uint8_t kCounterAllBits = 0xFF;

// One address: the commands that name a code's or a fixed place's address.
AddressRange at(size_t address) {
  return {address, address + 1};
}

CardCommand row(uint8_t code, Op op, uint16_t selector, std::optional<AddressRange> zone = {},
                size_t index = 0) {
  const bool runs_on = op == Op::kRead;
  return {code, op, selector, 0, index, zone, runs_on};
}

// What the cards of both families share.
MemoryCardConfig code_card(std::string name, size_t size, uint8_t channel,
                           std::vector<uint8_t> header) {
  return {
      .name = std::move(name),
      .size = size,
      .fold_addresses = false,
      .channels = {{channel, channel}},
      .writes_clear_bits = true,
      .strict = true,
      .header = std::move(header),
  };
}

SecurityCodeConfig code_in_memory(std::vector<uint8_t> code, size_t address, size_t counter,
                                  uint8_t mask) {
  return {
      .length = code.size(),
      .initial = std::move(code),
      .full_counter = mask,
      .initial_counter = mask,
      .memory_address = address,
      .counter_address = counter,
      .counter_mask = mask,
  };
}

// An erase code at `address` with counter_length counter bytes from
// counter_address (0: none), every attempt left on a new card, guarding the
// erases of `guarded`.
EraseCodeConfig erase_code(size_t address, std::vector<uint8_t> code, size_t counter_address,
                           size_t counter_length, AddressRange guarded) {
  return {.address = address,
          .initial = std::move(code),
          .counter_address = counter_address,
          .counter_length = counter_length,
          .guarded_first = guarded.first,
          .guarded_end = guarded.end};
}

// A burnt fuse keeps the bytes below the card's first code.
void fuse_below_code(MemoryCardConfig& c) {
  c.fuse_guards = AddressRange{0, *c.code.memory_address};
}

// The 4404, 4406 and 101 take selector 00 00 on every command; the
// presentations, the fuse and personalisation carry address 0.
void unzoned_commands(MemoryCardConfig& c, std::initializer_list<std::pair<uint8_t, Op>> rows) {
  for (const auto& [code, op] : rows) {
    const bool fixed_address = op == Op::kPresentCode || op == Op::kPresentEraseCode ||
                               op == Op::kBurnFuse || op == Op::kPersonalise;
    c.commands.push_back(
        row(code, op, 0x0000, fixed_address ? std::optional(at(0)) : std::nullopt));
  }
}

}  // namespace

MemoryCardConfig sle4404_config() {
  MemoryCardConfig c = code_card("sle4404", 52, 0x7A, {0xB7, 0xA0});
  unzoned_commands(c, {{kRead, Op::kRead},
                       {kWrite, Op::kWrite},
                       {kErase, Op::kErase},
                       {kPresent, Op::kPresentCode},
                       {kPresentErase, Op::kPresentEraseCode},
                       {kFuse, Op::kBurnFuse},
                       {0x71, Op::kPersonalise}});
  c.code = code_in_memory({0x44, 0x04}, 8, 10, kCodeCounter4Bits);
  c.erase_codes = {erase_code(40, {0xE4, 0x04, 0xE4, 0x04}, 44, 8, {14, 44})};
  fuse_below_code(c);
  return c;
}

MemoryCardConfig sle4406_config() {
  MemoryCardConfig c = code_card("sle4406", 13, 0x7B, {0x98, 0x20, 0x22});
  unzoned_commands(c, {{kRead, Op::kRead}, {kWrite, Op::kWrite}, {kPresent, Op::kPresentCode}});
  c.commands.push_back(row(0x70, Op::kEraseByte, 0x0000, AddressRange{8, 13}));
  c.code = code_in_memory({0xFF, 0xFF, 0xFF}, 10, 9, kCounterAllBits);
  return c;
}

MemoryCardConfig card101_config() {
  MemoryCardConfig c = code_card("card101", 172, 0x71, {0x0F, 0x0F});
  unzoned_commands(c, {{kRead, Op::kRead},
                       {kWrite, Op::kWrite},
                       {kWriteCodeArea, Op::kWriteCodeArea},
                       {kErase, Op::kErase},
                       {kPresent, Op::kPresentCode},
                       {kPresentErase, Op::kPresentEraseCode},
                       {kFuse, Op::kBurnFuse},
                       {kPersonalise, Op::kPersonalise}});
  c.code = code_in_memory({0x01, 0x01}, 10, 12, kCodeCounter4Bits);
  c.erase_codes = {erase_code(150, {0xE1, 0x01, 0xE1, 0x01}, 154, 16, {22, 154})};
  c.plain_write_skips_codes = true;
  fuse_below_code(c);
  return c;
}

MemoryCardConfig card102_config() {
  MemoryCardConfig c = code_card("card102", 178, 0x72, {0x0F, 0x0F});
  constexpr std::array<AddressRange, 3> zones = {{{0, 22}, {22, 92}, {92, 178}}};
  for (uint16_t z = 0; z < zones.size(); ++z) {
    c.commands.push_back(row(kRead, Op::kRead, z, zones[z]));
    c.commands.push_back(row(kWrite, Op::kWrite, z, zones[z]));
    c.commands.push_back(row(kWriteCodeArea, Op::kWriteCodeArea, z, zones[z]));
    CardCommand erase = row(kErase, Op::kErase, z, zones[z]);
    erase.runs_on = true;  // erases of zones 0 and 1 may run on to the card's end
    c.commands.push_back(erase);
  }
  c.code = code_in_memory({0x01, 0x02}, 10, 12, kCodeCounter4Bits);
  // Each application zone's erase key guards its zone; zone 1's has no counter.
  c.erase_codes = {erase_code(86, {0xE1, 0x02, 0xE1, 0x02, 0xE1, 0x02}, 0, 0, zones[1]),
                   erase_code(156, {0xE2, 0x02, 0xE2, 0x02}, 160, 16, zones[2])};
  c.commands.push_back(row(kPresent, Op::kPresentCode, 0x0000, at(10)));
  for (uint16_t k = 0; k < c.erase_codes.size(); ++k)
    c.commands.push_back(
        row(kPresentErase, Op::kPresentEraseCode, k + 1, at(c.erase_codes[k].address), k));
  c.commands.push_back(row(kFuse, Op::kBurnFuse, 0x0000, at(0)));
  c.commands.push_back(row(kPersonalise, Op::kPersonalise, 0x0000, at(0xC2)));
  c.plain_write_skips_codes = true;
  fuse_below_code(c);
  return c;
}

namespace {

// A variant of the 1604 card. Zone z holds, at its end, code z + 1 (two
// bytes), that code's counter byte where it has one, erase code z + 1 (two
// bytes) and its counter byte (zones 0-3); code 0 lies at 10 with its
// counter at 12.
struct Variant1604 {
  const char* name;
  size_t size;
  uint8_t variant;          // payload byte 1
  uint8_t present_variant;  // payload byte 1 of 0x64
  uint8_t sibling;          // the variant byte of the family's other card
  std::array<size_t, 5> bases;
  std::array<size_t, 5> write_bounds;  // 0x60: offsets below these
  std::array<size_t, 5> code_bounds;   // 0x66 and 0x76
  bool counters_beyond_zone_0;         // codes 2-4 have counters
  size_t personalisation;
  std::array<uint8_t, 2> identification;
};

// Where the codes at the end of a zone lie (`end`: the first address past it).
struct Tail {
  size_t code;
  std::optional<size_t> counter;
  size_t erase_code;
  size_t erase_counter;
};
Tail zone_tail(size_t end, bool with_counter) {
  const size_t code = end - (with_counter ? 6 : 5);
  return {code, with_counter ? std::optional(end - 4) : std::nullopt, end - 3, end - 1};
}

MemoryCardConfig card1604(const Variant1604& v) {
  MemoryCardConfig c =
      code_card(v.name, v.size, 0x73, {v.identification.begin(), v.identification.end()});
  const auto selector = [&](uint8_t var, size_t low) {
    return static_cast<uint16_t>(var << 8 | low);
  };
  const auto zone = [&](size_t z) {
    return AddressRange{v.bases[z], z + 1 < v.bases.size() ? v.bases[z + 1] : v.size};
  };
  for (size_t z = 0; z < v.bases.size(); ++z) {
    const uint16_t s = selector(v.variant, z);
    c.commands.push_back(row(kRead, Op::kRead, s, zone(z)));
    c.commands.push_back(
        row(kWrite, Op::kWrite, s, {{v.bases[z], v.bases[z] + v.write_bounds[z]}}));
    const AddressRange code_zone{v.bases[z], v.bases[z] + v.code_bounds[z]};
    c.commands.push_back(row(kWriteCodeArea, Op::kWriteCodeArea, s, code_zone));
    c.commands.push_back(row(kErase, Op::kErase, s, code_zone));
  }

  // Code k guards the writes and erases of zone k, erase code k (1-4) the
  // erases of zone k.
  std::array<SecurityCodeConfig, 5> codes;
  codes[0] = code_in_memory({0x16, 0x00}, 10, 12, kCounterAllBits);
  for (size_t z = 0; z < 4; ++z) {
    const Tail tail = zone_tail(zone(z).end, z == 0 || v.counters_beyond_zone_0);
    const auto k = static_cast<uint8_t>(z + 1);
    codes[k] = code_in_memory({0x16, k}, tail.code, tail.counter.value_or(0),
                              tail.counter ? kCounterAllBits : 0);
    if (!tail.counter) codes[k].counter_address.reset();
    c.erase_codes.push_back(erase_code(tail.erase_code, {0xE6, k}, tail.erase_counter, 1, zone(k)));
  }
  for (size_t k = 0; k < codes.size(); ++k) {
    codes[k].guards = zone(k);
    c.commands.push_back(row(kPresent, Op::kPresentCode, selector(v.present_variant, k),
                             at(*codes[k].memory_address), k));
  }
  c.code = codes[0];
  c.more_codes.assign(codes.begin() + 1, codes.end());
  for (size_t k = 0; k < c.erase_codes.size(); ++k)
    c.commands.push_back(row(kPresentErase, Op::kPresentEraseCode, selector(v.variant, k),
                             at(c.erase_codes[k].address), k));
  c.commands.push_back(row(kFuse, Op::kBurnFuse, selector(v.variant, 0), at(0)));
  c.commands.push_back(
      row(kPersonalise, Op::kPersonalise, selector(v.variant, 0), at(v.personalisation)));
  c.plain_write_skips_codes = true;
  fuse_below_code(c);
  c.sibling_variants = {v.sibling};
  return c;
}

}  // namespace

MemoryCardConfig card1604_config() {
  return card1604({.name = "card1604",
                   .size = 2007,
                   .variant = 0x00,
                   .present_variant = 0x00,
                   .sibling = 0x0B,
                   .bases = {0, 27, 1227, 1488, 1749},
                   .write_bounds = {21, 1195, 256, 256, 258},
                   .code_bounds = {27, 1200, 261, 261, 258},
                   .counters_beyond_zone_0 = false,
                   .personalisation = 0x7F4,
                   .identification = {0x31, 0x3A}});
}

MemoryCardConfig card1604b_config() {
  return card1604({.name = "card1604b",
                   .size = 2042,
                   .variant = 0x0B,
                   .present_variant = 0x0B,
                   .sibling = 0x00,
                   .bases = {0, 27, 545, 1063, 1581},
                   .write_bounds = {21, 512, 512, 512, 461},
                   .code_bounds = {27, 518, 518, 518, 461},
                   .counters_beyond_zone_0 = true,
                   .personalisation = 0x7FC,
                   .identification = {0x72, 0x55}});
}

MemoryCardConfig card1604c_config() {
  return card1604({.name = "card1604c",
                   .size = 2011,
                   .variant = 0x0B,
                   .present_variant = 0x00,
                   .sibling = 0x00,
                   .bases = {0, 27, 544, 1061, 1578},
                   .write_bounds = {21, 512, 512, 512, 460},
                   .code_bounds = {27, 517, 517, 517, 462},
                   .counters_beyond_zone_0 = false,
                   .personalisation = 0x7FC,
                   .identification = {0x72, 0x55}});
}

}  // namespace corvil_sim
