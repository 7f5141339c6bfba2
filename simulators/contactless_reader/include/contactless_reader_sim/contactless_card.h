// A card in the simulated reader's field: the type A states every card goes
// through (idle, ready, active, halted) with request, anticollision, select
// and halt. Mifare Classic cards add authentication and block operations,
// processor cards an APDU channel.
//
// The reader calls these methods on its own thread; tests may look at a card
// at any time: every public method is thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace contactless_sim {

enum class CardState { idle, ready, active, authenticated, halted };
const char* to_string(CardState state);

using Serial = std::array<uint8_t, 4>;

// The serial as the library holds it: the four bytes in the order the reader
// sends them, read as a little-endian number.
uint32_t serial_number(const Serial& serial);
Serial serial_bytes(uint32_t number);

class ContactlessCard {
 public:
  ContactlessCard(Serial serial, uint16_t atqa, uint8_t sak);
  virtual ~ContactlessCard() = default;
  ContactlessCard(const ContactlessCard&) = delete;
  ContactlessCard& operator=(const ContactlessCard&) = delete;

  Serial serial() const { return serial_; }
  uint16_t atqa() const { return atqa_; }
  uint8_t sak() const { return sak_; }
  CardState state() const;
  // Why the card last refused a command (for test diagnostics; the reader
  // only sees that it did): "" while it has refused nothing.
  std::string last_refusal() const;

  // --- what the reader does to the card ---
  // The field comes on (card placed in it, or an RF reset): the card powers
  // up idle and forgets any authentication.
  void power_up();
  // Request idle (wake_halted false) or request all: the answer to request
  // from an idle card (or a halted one, on request all), nullopt when the
  // card stays silent. A card still selected from an earlier transaction
  // falls back and answers the reader's repeated request.
  std::optional<uint16_t> request(bool wake_halted);
  // The serial when the card is ready and its first `known_bits` bits match
  // those of `known`.
  std::optional<Serial> anticollision(int known_bits, const Serial& known);
  // The select acknowledge (SAK) when the card is ready and `serial` is its
  // own; the card is then active.
  std::optional<uint8_t> select(const Serial& serial);
  void halt();

 protected:
  // Called with mutex_ held.
  virtual void on_power_up() {}
  virtual void on_deselect() {}
  void refuse(const std::string& why);  // mutex_ held; the card falls back to idle

  mutable std::mutex mutex_;
  CardState state_ = CardState::idle;
  std::string last_refusal_;

 private:
  Serial serial_;
  uint16_t atqa_;
  uint8_t sak_;
};

}  // namespace contactless_sim
