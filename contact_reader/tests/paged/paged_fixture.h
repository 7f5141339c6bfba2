// Test fixture of the paged and three-wire cards: a simulated reader (basic
// or extended model) on a pseudo-terminal behind COM3 or as the in-process
// USB reader, opened through ic_init, under a clock 10 times faster than
// real time; the simulator's count of the host's protocol violations must
// stay 0.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvil.h"
#include "corvil_sim/cards/card_registry.h"
#include "corvil_sim/cards/paged_flash_card.h"
#include "corvil_sim/links.h"
#include "corvil_sim/reader.h"
#include "corvil_sim/usb_channel.h"
#include "link_state.h"
#include "platform/clock.h"
#include "platform/parallel_port.h"
#include "platform/usb_channel.h"

namespace corvil_test {

using Bytes = std::vector<uint8_t>;
using Frames = std::vector<Bytes>;

inline Bytes pattern(size_t count, uint8_t seed) {
  Bytes b(count);
  for (size_t i = 0; i < count; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}

// The parallel links open the port at 0x378 in byte or nibble mode.
enum class Link { serial, usb, parallel_byte, parallel_nibble };

class PagedReader : public ::testing::Test {
 protected:
  static constexpr uint32_t kSpeedup = 10;
  static constexpr int16_t kPort = 2;  // COM3
  static constexpr int16_t kParallelBase = 0x378;

  // Opens the reader on the link; `version` names the reader model.
  void open(Link link = Link::serial, const char* version = corvil_sim::kBasicVersion) {
    // The extended-model flag is process-wide and never cleared by the
    // library: each test starts from a reader not yet identified.
    corvil::link().ext_reader = false;
    reader_.set_version(version);
    if (link == Link::serial) {
      unsetenv("CORVIL_USB_DEVICE");
      serial_ = std::make_unique<corvil_sim::SerialLink>(reader_);
      setenv("COM3", serial_->device_path().c_str(), 1);
    } else if (link == Link::parallel_byte || link == Link::parallel_nibble) {
      unsetenv("CORVIL_USB_DEVICE");
      parallel_ = true;
      // The reader's configuration byte chooses its parallel mode.
      reader_.set_eeprom(corvil_sim::kConfigAddress,
                         {static_cast<uint8_t>(link == Link::parallel_byte ? 0xF4 : 0x04)});
      platform::set_parallel_port_factory(
          [this](uint16_t) { return corvil_sim::make_parallel_port(reader_); });
    } else {
      usb_receives_ = std::make_shared<corvil_sim::UsbReceiveLog>();
      platform::set_usb_channel_factory(
          [this] { return corvil_sim::make_usb_channel(reader_, usb_receives_); });
    }
    handle_ = parallel_ ? ic_init(kParallelBase, link == Link::parallel_byte ? 1 : 0)
                        : ic_init(kPort, 9600);
    ASSERT_GT(handle_, 0);
    if (link == Link::usb) {
      // Over USB no version is asked at the open: ask it as a host does.
      unsigned char text[20] = {};
      ASSERT_EQ(srd_ver(handle_, 18, text), 0);
    }
    reader_.clear_received_frames();
  }
  void TearDown() override {
    if (handle_ > 0) ic_exit(handle_);
    if (usb_receives_) platform::set_usb_channel_factory(nullptr);
    if (parallel_) platform::set_parallel_port_factory(nullptr);
    EXPECT_EQ(reader_.violations(), 0u) << reader_.last_violation();
  }
  std::shared_ptr<corvil_sim::MemoryCard> insert_memory_card(const char* name) {
    auto card = corvil_sim::make_card(name);
    EXPECT_NE(card, nullptr) << name;
    if (card) reader_.insert_card(card);
    return card;
  }
  std::shared_ptr<corvil_sim::PagedFlashCard> insert_flash_card(const char* name) {
    auto card =
        std::dynamic_pointer_cast<corvil_sim::PagedFlashCard>(corvil_sim::make_card_model(name));
    EXPECT_NE(card, nullptr) << name;
    if (card) reader_.insert_card(card);
    return card;
  }
  Frames take() { return reader_.take_received_frames(); }

  platform::ScaledClock clock_{kSpeedup};
  platform::ScopedClock use_clock_{clock_};
  corvil_sim::Reader reader_;
  std::unique_ptr<corvil_sim::SerialLink> serial_;
  std::shared_ptr<corvil_sim::UsbReceiveLog> usb_receives_;
  int32_t handle_ = 0;
  bool parallel_ = false;
};

// A command frame as the reader must see it: 0xAA, code, 16-bit length,
// payload, BCC.
inline Bytes command_frame(uint8_t code, const Bytes& payload) {
  Bytes f;
  f.reserve(payload.size() + 5);
  for (uint8_t b : {uint8_t{0xAA}, code, static_cast<uint8_t>(payload.size() >> 8),
                    static_cast<uint8_t>(payload.size())}) {
    f.push_back(b);
  }
  for (uint8_t b : payload) f.push_back(b);
  uint8_t x = 0;
  for (uint8_t b : f) x ^= b;
  f.push_back(x);
  return f;
}

// One turn of a scripted card: pass the command on, or answer a status, or
// withhold the reply, or answer a read without its data.
struct Turn {
  enum Kind : uint8_t { pass, status, withheld, no_data } kind = pass;
  uint8_t status_byte = 0;
};
inline constexpr Turn kPass{};
inline constexpr Turn kWithheld{Turn::withheld};
inline constexpr Turn kNoData{Turn::no_data};
constexpr Turn answer(uint8_t s) {
  return {Turn::status, s};
}
using Script = std::deque<Turn>;

// A card model that answers chosen exchanges in its own way: each command
// or raw message in turn takes the next turn of the script; once it is
// used up, everything passes on.
class ScriptedCard : public corvil_sim::CardModel {
 public:
  explicit ScriptedCard(std::shared_ptr<corvil_sim::CardModel> inner) : inner_(std::move(inner)) {}
  void script(Script turns) {
    std::lock_guard lock(mutex_);
    turns_ = std::move(turns);
  }
  corvil_sim::Reply handle(const corvil_sim::Command& command) override {
    corvil_sim::Reply r;
    if (scripted(r)) return r;
    return inner_->handle(command);
  }
  corvil_sim::Reply handle_raw(const std::vector<uint8_t>& message, bool extended) override {
    corvil_sim::Reply r;
    if (scripted(r)) return r;
    return inner_->handle_raw(message, extended);
  }
  void power_off() override { inner_->power_off(); }
  std::vector<corvil_sim::ChannelRange> channels() const override { return inner_->channels(); }

 private:
  bool scripted(corvil_sim::Reply& r) {
    std::lock_guard lock(mutex_);
    if (turns_.empty()) return false;
    const Turn t = turns_.front();
    turns_.pop_front();
    r.status = t.status_byte;
    r.withheld = t.kind == Turn::withheld;
    return t.kind != Turn::pass;
  }
  std::shared_ptr<corvil_sim::CardModel> inner_;
  std::mutex mutex_;
  Script turns_;
};

// The frame's payload bytes (after the four header bytes, before the BCC).
inline Bytes payload_of(const Bytes& frame) {
  if (frame.size() < 5) return {};
  return Bytes(frame.begin() + 4, frame.end() - 1);
}

}  // namespace corvil_test
