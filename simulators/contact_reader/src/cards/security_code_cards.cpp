#include "corvil_sim/cards/security_code_cards.h"

#include <array>

namespace corvil_sim {
namespace {

using Op = CardOperation;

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
MemoryCardConfig code_card(std::string name, size_t size, uint8_t channel) {
  return {
      .name = std::move(name),
      .size = size,
      .fold_addresses = false,
      .channels = {{channel, channel}},
      .writes_clear_bits = true,
      .strict = true,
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
  MemoryCardConfig c = code_card("sle4404", 52, kSle4404Channel);
  unzoned_commands(c, {{0x61, Op::kRead},
                       {0x60, Op::kWrite},
                       {0x76, Op::kErase},
                       {0x64, Op::kPresentCode},
                       {0x68, Op::kPresentEraseCode},
                       {0x80, Op::kBurnFuse},
                       {0x71, Op::kPersonalise}});
  c.code = code_in_memory({0x44, 0x04}, 8, 10, kCodeCounter4Bits);
  c.erase_codes = {{.address = 40,
                    .initial = {0xE4, 0x04, 0xE4, 0x04},
                    .counter_address = 44,
                    .counter_length = 8,
                    .initial_counter = 0xFF,
                    .guarded_first = 14,
                    .guarded_end = 44}};
  c.fuse_guards = AddressRange{0, 8};
  c.header = {0xB7, 0xA0};
  return c;
}

MemoryCardConfig sle4406_config() {
  MemoryCardConfig c = code_card("sle4406", 13, kSle4406Channel);
  unzoned_commands(c, {{0x61, Op::kRead}, {0x60, Op::kWrite}, {0x64, Op::kPresentCode}});
  c.commands.push_back(row(0x70, Op::kEraseByte, 0x0000, AddressRange{8, 13}));
  c.code = code_in_memory({0xFF, 0xFF, 0xFF}, 10, 9, kCounterAllBits);
  c.header = {0x98, 0x20, 0x22};
  return c;
}

MemoryCardConfig card101_config() {
  MemoryCardConfig c = code_card("card101", 172, kCard101Channel);
  unzoned_commands(c, {{0x61, Op::kRead},
                       {0x60, Op::kWrite},
                       {0x66, Op::kWriteCodeArea},
                       {0x76, Op::kErase},
                       {0x64, Op::kPresentCode},
                       {0x68, Op::kPresentEraseCode},
                       {0x80, Op::kBurnFuse},
                       {0x73, Op::kPersonalise}});
  c.code = code_in_memory({0x01, 0x01}, 10, 12, kCodeCounter4Bits);
  c.erase_codes = {{.address = 150,
                    .initial = {0xE1, 0x01, 0xE1, 0x01},
                    .counter_address = 154,
                    .counter_length = 16,
                    .initial_counter = 0xFF,
                    .guarded_first = 22,
                    .guarded_end = 154}};
  c.plain_write_skips_codes = true;
  c.fuse_guards = AddressRange{0, 10};
  c.header = {0x0F, 0x0F};
  return c;
}

MemoryCardConfig card102_config() {
  MemoryCardConfig c = code_card("card102", 178, kCard102Channel);
  constexpr std::array<AddressRange, 3> zones = {{{0, 22}, {22, 92}, {92, 178}}};
  for (uint16_t z = 0; z < zones.size(); ++z) {
    c.commands.push_back(row(0x61, Op::kRead, z, zones[z]));
    c.commands.push_back(row(0x60, Op::kWrite, z, zones[z]));
    c.commands.push_back(row(0x66, Op::kWriteCodeArea, z, zones[z]));
    CardCommand erase = row(0x76, Op::kErase, z, zones[z]);
    erase.runs_on = true;  // erases of zones 0 and 1 may run on to the card's end
    c.commands.push_back(erase);
  }
  c.commands.push_back(row(0x64, Op::kPresentCode, 0x0000, at(10)));
  c.commands.push_back(row(0x68, Op::kPresentEraseCode, 0x0001, at(86), 0));
  c.commands.push_back(row(0x68, Op::kPresentEraseCode, 0x0002, at(156), 1));
  c.commands.push_back(row(0x80, Op::kBurnFuse, 0x0000, at(0)));
  c.commands.push_back(row(0x73, Op::kPersonalise, 0x0000, at(0xC2)));
  c.code = code_in_memory({0x01, 0x02}, 10, 12, kCodeCounter4Bits);
  c.erase_codes = {{.address = 86,
                    .initial = {0xE1, 0x02, 0xE1, 0x02, 0xE1, 0x02},
                    .counter_length = 0,
                    .guarded_first = 22,
                    .guarded_end = 92},
                   {.address = 156,
                    .initial = {0xE2, 0x02, 0xE2, 0x02},
                    .counter_address = 160,
                    .counter_length = 16,
                    .initial_counter = 0xFF,
                    .guarded_first = 92,
                    .guarded_end = 178}};
  c.plain_write_skips_codes = true;
  c.fuse_guards = AddressRange{0, 10};
  c.header = {0x0F, 0x0F};
  return c;
}

namespace {

// A variant of the 1604 card: absolute addresses of its zones and codes.
struct Variant1604 {
  const char* name;
  size_t size;
  uint8_t variant;          // payload byte 1
  uint8_t present_variant;  // payload byte 1 of 0x64
  uint8_t sibling;          // the variant byte of the family's other card
  std::array<size_t, 5> bases;
  std::array<size_t, 5> write_bounds;  // 0x60: offsets below these
  std::array<size_t, 5> code_bounds;   // 0x66 and 0x76
  std::array<size_t, 5> codes;
  std::array<std::optional<size_t>, 5> code_counters;
  std::array<size_t, 4> erase_codes;  // erase codes 1-4
  std::array<size_t, 4> erase_counters;
  size_t personalisation;
  std::array<uint8_t, 2> identification;
};

MemoryCardConfig card1604(const Variant1604& v) {
  MemoryCardConfig c = code_card(v.name, v.size, kCard1604Channel);
  const auto selector = [&](uint8_t var, size_t low) {
    return static_cast<uint16_t>(var << 8 | low);
  };
  const auto zone = [&](size_t z) {
    return AddressRange{v.bases[z], z + 1 < v.bases.size() ? v.bases[z + 1] : v.size};
  };
  for (size_t z = 0; z < v.bases.size(); ++z) {
    const uint16_t s = selector(v.variant, z);
    c.commands.push_back(row(0x61, Op::kRead, s, zone(z)));
    c.commands.push_back(row(0x60, Op::kWrite, s, {{v.bases[z], v.bases[z] + v.write_bounds[z]}}));
    const AddressRange code_zone{v.bases[z], v.bases[z] + v.code_bounds[z]};
    c.commands.push_back(row(0x66, Op::kWriteCodeArea, s, code_zone));
    c.commands.push_back(row(0x76, Op::kErase, s, code_zone));
  }
  for (size_t k = 0; k < v.codes.size(); ++k)
    c.commands.push_back(
        row(0x64, Op::kPresentCode, selector(v.present_variant, k), at(v.codes[k]), k));
  for (size_t k = 0; k < v.erase_codes.size(); ++k)
    c.commands.push_back(
        row(0x68, Op::kPresentEraseCode, selector(v.variant, k), at(v.erase_codes[k]), k));
  c.commands.push_back(row(0x80, Op::kBurnFuse, selector(v.variant, 0), at(0)));
  c.commands.push_back(row(0x73, Op::kPersonalise, selector(v.variant, 0), at(v.personalisation)));

  for (size_t k = 0; k < v.codes.size(); ++k) {
    const auto counter = v.code_counters[k];
    SecurityCodeConfig code = code_in_memory({0x16, static_cast<uint8_t>(k)}, v.codes[k],
                                             counter.value_or(0), counter ? kCounterAllBits : 0);
    if (!counter) code.counter_address.reset();
    code.guards = zone(k);
    if (k == 0)
      c.code = code;
    else
      c.more_codes.push_back(code);
  }
  for (size_t k = 0; k < v.erase_codes.size(); ++k) {
    const AddressRange guarded = zone(k + 1);
    c.erase_codes.push_back({.address = v.erase_codes[k],
                             .initial = {0xE6, static_cast<uint8_t>(k + 1)},
                             .counter_address = v.erase_counters[k],
                             .counter_length = 1,
                             .initial_counter = 0xFF,
                             .guarded_first = guarded.first,
                             .guarded_end = guarded.end});
  }
  c.plain_write_skips_codes = true;
  c.fuse_guards = AddressRange{0, 10};
  c.sibling_variants = {v.sibling};
  c.header = {v.identification.begin(), v.identification.end()};
  return c;
}

}  // namespace

MemoryCardConfig card1604_config() {
  return card1604({
      .name = "card1604",
      .size = 2007,
      .variant = 0x00,
      .present_variant = 0x00,
      .sibling = 0x0B,
      .bases = {0, 27, 1227, 1488, 1749},
      .write_bounds = {21, 1195, 256, 256, 258},
      .code_bounds = {27, 1200, 261, 261, 258},
      .codes = {10, 21, 1222, 1483, 1744},
      .code_counters = {12, 23, std::nullopt, std::nullopt, std::nullopt},
      .erase_codes = {24, 1224, 1485, 1746},
      .erase_counters = {26, 1226, 1487, 1748},
      .personalisation = 0x7F4,
      .identification = {0x31, 0x3A},
  });
}

MemoryCardConfig card1604b_config() {
  return card1604({
      .name = "card1604b",
      .size = 2042,
      .variant = 0x0B,
      .present_variant = 0x0B,
      .sibling = 0x00,
      .bases = {0, 27, 545, 1063, 1581},
      .write_bounds = {21, 512, 512, 512, 461},
      .code_bounds = {27, 518, 518, 518, 461},
      .codes = {10, 21, 539, 1057, 1575},
      .code_counters = {12, 23, 541, 1059, 1577},
      .erase_codes = {24, 542, 1060, 1578},
      .erase_counters = {26, 544, 1062, 1580},
      .personalisation = 0x7FC,
      .identification = {0x72, 0x55},
  });
}

MemoryCardConfig card1604c_config() {
  return card1604({
      .name = "card1604c",
      .size = 2011,
      .variant = 0x0B,
      .present_variant = 0x00,
      .sibling = 0x00,
      .bases = {0, 27, 544, 1061, 1578},
      .write_bounds = {21, 512, 512, 512, 460},
      .code_bounds = {27, 517, 517, 517, 462},
      .codes = {10, 21, 539, 1056, 1573},
      .code_counters = {12, 23, std::nullopt, std::nullopt, std::nullopt},
      .erase_codes = {24, 541, 1058, 1575},
      .erase_counters = {26, 543, 1060, 1577},
      .personalisation = 0x7FC,
      .identification = {0x72, 0x55},
  });
}

}  // namespace corvil_sim
