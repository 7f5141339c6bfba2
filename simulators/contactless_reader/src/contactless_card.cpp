/*
 * Plays the card's part in activation: power_up leaves it idle, request makes it ready, select
 * makes it active, and halt or a refusal ends the session. Steps out of order get nullopt and
 * leave the state alone. Each public call that touches the state holds mutex_, and the on_power_up
 * and on_deselect hooks run with it held.
 */
#include "contactless_reader_sim/contactless_card.h"

namespace contactless_sim {

const char* to_string(CardState state) {
  switch (state) {
    case CardState::idle:
      return "idle";
    case CardState::ready:
      return "ready";
    case CardState::active:
      return "active";
    case CardState::authenticated:
      return "authenticated";
    case CardState::halted:
      return "halted";
  }
  return "?";
}

// Lowest byte first: 1A 2B 3C 4D gives 4D3C2B1A. serial_bytes is the exact inverse.
uint32_t serial_number(const Serial& serial) {
  return static_cast<uint32_t>(serial[0]) | static_cast<uint32_t>(serial[1]) << 8 |
         static_cast<uint32_t>(serial[2]) << 16 | static_cast<uint32_t>(serial[3]) << 24;
}

Serial serial_bytes(uint32_t number) {
  return {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
          static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
}

ContactlessCard::ContactlessCard(Serial serial, uint16_t atqa, uint8_t sak)
    : serial_(serial), atqa_(atqa), sak_(sak) {}

CardState ContactlessCard::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::string ContactlessCard::last_refusal() const {
  std::lock_guard lock(mutex_);
  return last_refusal_;
}

void ContactlessCard::power_up() {
  std::lock_guard lock(mutex_);
  state_ = CardState::idle;
  on_power_up();
}

std::optional<uint16_t> ContactlessCard::request(bool wake_halted) {
  std::lock_guard lock(mutex_);
  // A selected card takes the first request as an unexpected command and
  // falls back to idle; the reader's second request then wakes it.
  if (state_ == CardState::active || state_ == CardState::authenticated) {
    on_deselect();
    state_ = CardState::idle;
  }
  if (state_ == CardState::halted && !wake_halted) return std::nullopt;
  state_ = CardState::ready;
  return atqa_;
}

// Compares bits from the lowest of each byte up, so known_bits 10 checks all of byte 0 and bits 0
// and 1 of byte 1. Zero matches any card, and a match returns the whole serial.
std::optional<Serial> ContactlessCard::anticollision(int known_bits, const Serial& known) {
  std::lock_guard lock(mutex_);
  if (state_ != CardState::ready) return std::nullopt;
  for (int i = 0; i < known_bits && i < 32; ++i) {
    const int byte = i / 8, bit = i % 8;
    if (((known[byte] ^ serial_[byte]) >> bit) & 1) return std::nullopt;
  }
  return serial_;
}

std::optional<uint8_t> ContactlessCard::select(const Serial& serial) {
  std::lock_guard lock(mutex_);
  if (state_ != CardState::ready || serial != serial_) return std::nullopt;
  state_ = CardState::active;
  return sak_;
}

void ContactlessCard::halt() {
  std::lock_guard lock(mutex_);
  if (state_ != CardState::active && state_ != CardState::authenticated) return;
  on_deselect();
  state_ = CardState::halted;
}

// Takes no lock itself, unlike the other state changes here. The reason stays readable through
// last_refusal after the card drops to idle.
void ContactlessCard::refuse(const std::string& why) {
  last_refusal_ = why;
  on_deselect();
  state_ = CardState::idle;
}

}  // namespace contactless_sim
