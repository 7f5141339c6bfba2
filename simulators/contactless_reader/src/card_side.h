// The reader's card side: the RF field with the card in it, the key store
// loaded with command 0x4C (each key checked against the reader's copy of
// the key-load code table), control bits, configuration and the SAM slot.
// Carries out the card commands of the reader.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "contactless_reader_sim/reader_simulator.h"

namespace contactless_sim {

class CardSide {
 public:
  CardSide();

  // The reply to a card command, nullopt for a command that is not one.
  std::optional<ReaderReply> execute(uint8_t command, const std::vector<uint8_t>& data);

  void insert(std::shared_ptr<ContactlessCard> card);
  void remove() { card_.reset(); }

  std::shared_ptr<ContactlessCard> card_;
  std::shared_ptr<ApduDevice> sam_;
  KeyLoadTable codes_;
  std::map<std::pair<uint8_t, uint8_t>, Key> keys_;  // (mode, sector)
  int rf_resets_ = 0;
  std::set<uint8_t> control_bits_;
  std::vector<uint8_t> configuration_;
  std::vector<std::vector<uint8_t>> pass_through_;

 private:
  ReaderReply request(const std::vector<uint8_t>& data);
  ReaderReply anticollision(const std::vector<uint8_t>& data);
  ReaderReply select(const std::vector<uint8_t>& data);
  ReaderReply authenticate(uint8_t mode, uint8_t key_slot, int sector);
  ReaderReply load_key(const std::vector<uint8_t>& data);
  ReaderReply memory_command(uint8_t command, const std::vector<uint8_t>& data);
  ReaderReply processor_command(uint8_t command, const std::vector<uint8_t>& data);
  ReaderReply sam_command(uint8_t command, const std::vector<uint8_t>& data);
};

}  // namespace contactless_sim
