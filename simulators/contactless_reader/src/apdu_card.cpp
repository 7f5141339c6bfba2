/*
 * Keeps the APDU side of a SAM or processor card as a power flag, scripted responses, a responder
 * and counters, all guarded by apdu_mutex_. A reset switches the power on, and exchanges are
 * recorded and answered until it goes off. ProcessorCard adds the contactless state under a second
 * lock, mutex_; where both are held, mutex_ is taken first.
 */
#include "contactless_reader_sim/apdu_card.h"

namespace contactless_sim {

ApduDevice::ApduDevice(std::vector<uint8_t> answer_to_reset)
    : answer_to_reset_(std::move(answer_to_reset)) {}

void ApduDevice::script(std::vector<Apdu> responses) {
  std::lock_guard lock(apdu_mutex_);
  scripted_.insert(scripted_.end(), responses.begin(), responses.end());
}

void ApduDevice::set_responder(Responder responder) {
  std::lock_guard lock(apdu_mutex_);
  responder_ = std::move(responder);
}

std::vector<Apdu> ApduDevice::received_commands() const {
  std::lock_guard lock(apdu_mutex_);
  return received_;
}

std::vector<uint8_t> ApduDevice::answer_to_reset() const {
  std::lock_guard lock(apdu_mutex_);
  return answer_to_reset_;
}

bool ApduDevice::powered() const {
  std::lock_guard lock(apdu_mutex_);
  return powered_;
}

int ApduDevice::resets() const {
  std::lock_guard lock(apdu_mutex_);
  return resets_;
}

int ApduDevice::power_offs() const {
  std::lock_guard lock(apdu_mutex_);
  return power_offs_;
}

int ApduDevice::last_baud_code() const {
  std::lock_guard lock(apdu_mutex_);
  return last_baud_code_;
}

std::vector<uint8_t> ApduDevice::reset(int baud_code) {
  std::lock_guard lock(apdu_mutex_);
  powered_ = true;
  ++resets_;
  if (baud_code >= 0) last_baud_code_ = baud_code;
  return answer_to_reset_;
}

std::optional<Apdu> ApduDevice::exchange(const Apdu& command) {
  Responder responder;
  {
    std::lock_guard lock(apdu_mutex_);
    if (!powered_) return std::nullopt;
    received_.push_back(command);
    // Scripted responses come before the responder, which is asked only once the queue is empty.
    if (!scripted_.empty()) {
      Apdu response = scripted_.front();
      scripted_.pop_front();
      return response;
    }
    // A copy, so that set_responder() during the call cannot destroy the function being run.
    responder = responder_;
  }
  // The responder runs unlocked, so that it may look at the device.
  if (responder) return responder(command);
  return Apdu{0x90, 0x00};
}

void ApduDevice::power_off() {
  std::lock_guard lock(apdu_mutex_);
  // Counts only a change from on to off, so a repeated power off adds nothing.
  if (powered_) ++power_offs_;
  powered_ = false;
}

ProcessorCard::ProcessorCard(uint32_t serial, std::vector<uint8_t> answer_to_select)
    : ContactlessCard(serial_bytes(serial), 0x0004, 0x20),
      ApduDevice(std::move(answer_to_select)) {}

std::vector<uint8_t> ProcessorCard::activate(int baud_code) {
  {
    std::lock_guard lock(mutex_);
    state_ = CardState::active;
  }
  return reset(baud_code);
}

void ProcessorCard::deactivate() {
  power_off();
  std::lock_guard lock(mutex_);
  state_ = CardState::halted;
}

// Runs with mutex_ held, so it must not lock that again. APDUs then need a new reset.
void ProcessorCard::on_power_up() {
  power_off();
}

}  // namespace contactless_sim
