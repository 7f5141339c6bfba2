/*
 * Describes the SLE4442 and its code-less sibling SLE4432 as a MemoryCardConfig and wraps it in a
 * MemoryCard. Behaviour lives in the base class; the options choose only header, code and starting
 * counter.
 */
#include "corvil_sim/cards/sle4442_card.h"

#include <algorithm>

namespace corvil_sim {

MemoryCardConfig sle4442_config(const Sle4442Card::Options& options) {
  const bool has_code = options.has_security_code;
  // Without folding, a transfer past byte 255 is refused instead of wrapping. The 32 protectable
  // bytes make a four-byte protection memory.
  MemoryCardConfig config{
      .name = has_code ? "sle4442" : "sle4432",
      .size = 256,
      .fold_addresses = false,
      .channels = {{kSle4442Channel, kSle4442Channel}},
      .commands =
          {
              {0x61, CardOperation::kRead},
              {0x60, CardOperation::kWrite},
              {0x74, CardOperation::kReadProtectionMemory},
              {0x75, CardOperation::kWriteWithProtection},
          },
      .protectable_bytes = 32,
      .header = {options.header.begin(), options.header.end()},
  };
  // Without these rows the card answers code commands as unknown.
  if (has_code) {
    config.commands.insert(config.commands.end(), {
                                                      {0x64, CardOperation::kPresentCode},
                                                      {0x66, CardOperation::kWriteCode},
                                                      {0x65, CardOperation::kReadSecurityMemory},
                                                      {0x67, CardOperation::kReadSecurityMemory},
                                                  });
    // No memory address is given here, so code and counter stay outside the 256 bytes. The counter
    // 0x07 has three bits set, one per attempt; starting with 0x01 leaves a single one.
    config.code = {
        .length = 3,
        .initial = {options.code.begin(), options.code.end()},
        .full_counter = 0x07,
        .initial_counter = options.error_counter,
    };
  }
  return config;
}

Sle4442Card::Sle4442Card() : Sle4442Card(Options{}) {}

Sle4442Card::Sle4442Card(const Options& options) : MemoryCard(sle4442_config(options)) {}

std::array<uint8_t, 3> Sle4442Card::code() const {
  std::array<uint8_t, 3> code{};
  const std::vector<uint8_t> bytes = security_code();
  // Copies what exists and leaves the rest zero, so a shorter code is not read past its end.
  std::copy_n(bytes.begin(), std::min(bytes.size(), code.size()), code.begin());
  return code;
}

}  // namespace corvil_sim
