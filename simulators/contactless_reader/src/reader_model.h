// The simulated reader's devices and how it carries out each command.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "card_side.h"
#include "contactless_reader_sim/reader_simulator.h"

namespace contactless_sim {

class ReaderModel {
 public:
  explicit ReaderModel(DisplayModel display);

  // Carries out one command. A check-mode switch is returned in
  // `switch_to`; it takes effect after the reply, which still travels in the
  // old mode. Reply data a frame cannot carry (more than 155 bytes, 154 in
  // CRC-16 mode) are refused with kStatusBadParameter instead.
  ReaderReply execute(uint8_t command, const std::vector<uint8_t>& data,
                      std::optional<uint8_t>& switch_to);

  DisplayModel display_model;
  std::string status_text;
  uint8_t check_mode = kCheckXor;
  std::array<uint8_t, kMemorySize> memory{};
  std::array<uint8_t, kClockSize> clock{};
  std::vector<uint8_t> display_data;
  std::vector<uint16_t> beeps;
  uint8_t port_byte = 0;
  // Takes every card command when set, in place of card_side.
  std::shared_ptr<CardModel> card;
  CardSide card_side;

  std::string display_text() const;

 private:
  ReaderReply carry_out(uint8_t command, const std::vector<uint8_t>& data,
                        std::optional<uint8_t>& switch_to);
  ReaderReply show(const std::vector<uint8_t>& data);
  ReaderReply read_memory(const std::vector<uint8_t>& data) const;
  ReaderReply write_memory(const std::vector<uint8_t>& data);
};

}  // namespace contactless_sim
