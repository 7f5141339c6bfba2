// A simulated microprocessor card or SAM speaking T=1 blocks, for the
// reader's user-card channel (0x20) or a SAM channel (0x21-0x23).
//
// Commands: 0x20 reset (answers the answer to reset), 0x21 block exchange,
// 0x22 card-side rate (recorded), 0x23 SAM select (recorded). A block is
// NAD, PCB, LEN, INF, EDC (LRC); the card checks LEN and EDC and answers a
// damaged block with reader status 0x95 (kStatusBlockError). Its answer
// block has the nibbles of NAD swapped, its own alternating N(S) in PCB, and
// the response APDU (data, SW1, SW2) as INF.
//
// Card power off (0xB3, a reader restart, taking the card out) ends the T=1
// session: the card's next block numbers start from N(S) = 0 again.
//
// What the card answers is up to the test: a queue of scripted responses
// (each exchange takes the next; an empty queue answers 90 00), or a
// responder function that sees each command APDU.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "corvil_sim/reader.h"

namespace corvil_sim {

inline constexpr uint8_t kUserCardChannel = 0x20;
inline constexpr uint8_t kStatusBlockError = 0x95;

class ProcessorCard : public CardModel {
 public:
  using Apdu = std::vector<uint8_t>;
  using Responder = std::function<Apdu(const Apdu& command)>;

  explicit ProcessorCard(std::vector<uint8_t> answer_to_reset = {0x3B, 0x6F, 0x00, 0x00, 0x80, 0x31,
                                                                 0xE0, 0x6B, 0x84, 0x06});
  Reply handle(const Command& command) override;
  void power_off() override;
  // Inserted (`Reader::insert_card`), it answers the user-card channel.
  std::vector<ChannelRange> channels() const override {
    return {{kUserCardChannel, kUserCardChannel}};
  }

  // Responses for the next exchanges, in order (data followed by SW1 SW2).
  void script(std::vector<Apdu> responses);
  void set_responder(Responder responder);

  std::vector<Apdu> received_commands() const;  // every command APDU, in order
  int resets() const;
  int power_offs() const;
  int last_rate() const;      // -1 before any rate command
  int last_selector() const;  // -1 before any select command

 private:
  Reply exchange(const Command& c);

  mutable std::mutex mutex_;
  std::vector<uint8_t> atr_;
  std::deque<Apdu> scripted_;
  Responder responder_;
  std::vector<Apdu> received_;
  int resets_ = 0;
  int power_offs_ = 0;
  int last_rate_ = -1;
  int last_selector_ = -1;
  bool ns_ = false;
};

}  // namespace corvil_sim
