/*
 * Builds the configurations of the simulated three-wire memory cards as data: a size, a channel
 * range and a table of command rows. Three cards share byte_organised() and differ in name and
 * size alone, while at93c46a_config() lays out its own single-channel table in two-byte units.
 * Commands are told apart by code and channel, so every row carries kNoSelector.
 */
#include "corvil_sim/cards/three_wire_cards.h"

#include <string>

namespace corvil_sim {
namespace {

constexpr uint8_t kRead = 0x61;
constexpr uint8_t kWrite = 0x60;
constexpr uint8_t kWriteNineBit = 0x62;  // the 93C66 request's write
constexpr uint8_t kEraseAll = 0x78;
constexpr uint16_t kNoSelector = 0x0000;

// What each channel's address bits reach, in its units.
constexpr AddressRange kWordChannelReach{0, 64};
// Indexed by channel minus kFirstByteThreeWireChannel, so the entries must stay in channel order
// and cover the whole range.
constexpr AddressRange kByteChannelReach[] = {{0, 128}, {0, 256}, {0, 512}};

CardCommand row(uint8_t code, CardOperation operation, uint8_t channel, AddressRange reach) {
  return {.code = code,
          .operation = operation,
          .selector = kNoSelector,
          .zone = reach,
          .channel = channel};
}

MemoryCardConfig byte_organised(std::string name, size_t size) {
  MemoryCardConfig config{
      .name = std::move(name),
      .size = size,
      .fold_addresses = true,
      .channels = {{kFirstByteThreeWireChannel, kLastByteThreeWireChannel}},
      .strict = true,
  };
  // Each channel gets its own three rows whatever the card's size, so the 128-byte at93c46 is also
  // given the 512 reach of the last channel.
  for (uint8_t channel = kFirstByteThreeWireChannel; channel <= kLastByteThreeWireChannel;
       ++channel) {
    const AddressRange reach = kByteChannelReach[channel - kFirstByteThreeWireChannel];
    const uint8_t write = channel == kLastByteThreeWireChannel ? kWriteNineBit : kWrite;
    config.commands.push_back(row(kRead, CardOperation::kRead, channel, reach));
    config.commands.push_back(row(write, CardOperation::kWrite, channel, reach));
    // Erase-all takes no address, so zone is left at its default.
    config.commands.push_back({.code = kEraseAll,
                               .operation = CardOperation::kEraseAll,
                               .selector = kNoSelector,
                               .channel = channel});
  }
  return config;
}

}  // namespace

MemoryCardConfig at93c46a_config() {
  const uint8_t channel = kWordThreeWireChannel;
  // Addresses count two-byte units here: a reach of 64 units covers the 128 bytes of size.
  return {
      .name = "at93c46a",
      .size = 128,
      .fold_addresses = true,
      .channels = {{channel, channel}},
      .commands =
          {
              row(kRead, CardOperation::kRead, channel, kWordChannelReach),
              row(kWrite, CardOperation::kWrite, channel, kWordChannelReach),
              {.code = kEraseAll,
               .operation = CardOperation::kEraseAll,
               .selector = kNoSelector,
               .channel = channel},
          },
      .strict = true,
      .unit_bytes = 2,
  };
}

MemoryCardConfig at93c46_config() {
  return byte_organised("at93c46", 128);
}

MemoryCardConfig at93c57_config() {
  return byte_organised("at93c57", 256);
}

MemoryCardConfig at93c66_config() {
  return byte_organised("at93c66", 512);
}

}  // namespace corvil_sim
