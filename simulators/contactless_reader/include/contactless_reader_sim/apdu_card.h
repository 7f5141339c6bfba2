// Cards that answer APDUs: the SAM in the reader's slot (ApduDevice) and a
// contactless processor card in the field (ProcessorCard). What they answer
// is up to the test: a queue of scripted responses (each exchange takes the
// next; an empty queue answers 90 00), or a responder function that sees
// each command APDU.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "contactless_reader_sim/contactless_card.h"

namespace contactless_sim {

using Apdu = std::vector<uint8_t>;

class ApduDevice {
 public:
  using Responder = std::function<Apdu(const Apdu& command)>;
  explicit ApduDevice(std::vector<uint8_t> answer_to_reset);
  virtual ~ApduDevice() = default;

  // Responses for the next exchanges, in order (data followed by SW1 SW2).
  void script(std::vector<Apdu> responses);
  void set_responder(Responder responder);
  std::vector<Apdu> received_commands() const;  // every command APDU, in order
  std::vector<uint8_t> answer_to_reset() const;
  bool powered() const;
  int resets() const;
  int power_offs() const;
  int last_baud_code() const;  // -1 before a reset that carried one

  // --- what the reader does ---
  std::vector<uint8_t> reset(int baud_code);  // baud_code -1: none given
  // nullopt when the device is not powered (no reset since power off).
  std::optional<Apdu> exchange(const Apdu& command);
  void power_off();

 private:
  mutable std::mutex apdu_mutex_;
  std::vector<uint8_t> answer_to_reset_;
  std::deque<Apdu> scripted_;
  Responder responder_;
  std::vector<Apdu> received_;
  bool powered_ = false;
  int resets_ = 0;
  int power_offs_ = 0;
  int last_baud_code_ = -1;
};

// A contactless processor card: answers requests like any card (SAK 0x20),
// and after a reset (the reader activates it) exchanges APDUs until halted.
class ProcessorCard : public ContactlessCard, public ApduDevice {
 public:
  explicit ProcessorCard(uint32_t serial = 0x0A0B0C0D,
                         std::vector<uint8_t> answer_to_select = {0x05, 0x78, 0x80, 0x70, 0x02});
  // The reader's reset activates the card from any state but absence.
  std::vector<uint8_t> activate(int baud_code);
  // Halt after the channel: the card powers its APDU side down and halts.
  void deactivate();

 protected:
  void on_power_up() override;
};

}  // namespace contactless_sim
