// Test fixture: a simulated reader on a pseudo-terminal behind COM3, opened
// through ic_init, with the platform clock running kSpeedup times faster so
// the library's 2000 ms limits pass in a fraction of that.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "corvil.h"
#include "corvil_sim/links.h"
#include "corvil_sim/reader.h"
#include "platform/clock.h"

namespace corvil_test {

using Bytes = std::vector<uint8_t>;

// A command frame as the reader must see it: 0xAA code 00 N payload BCC.
inline Bytes command_frame(uint8_t code, std::initializer_list<uint8_t> payload) {
  Bytes f;
  f.reserve(payload.size() + 5);
  for (uint8_t b : {uint8_t{0xAA}, code, uint8_t{0x00}, static_cast<uint8_t>(payload.size())}) {
    f.push_back(b);
  }
  for (uint8_t b : payload) f.push_back(b);
  uint8_t x = 0;
  for (uint8_t b : f) x ^= b;
  f.push_back(x);
  return f;
}

class SimulatedReader : public ::testing::Test {
 protected:
  static constexpr uint32_t kSpeedup = 5;
  static constexpr int16_t kPort = 2;  // COM3

  void SetUp() override {
    unsetenv("CORVIL_USB_DEVICE");
    link_ = std::make_unique<corvil_sim::SerialLink>(reader_);
    setenv("COM3", link_->device_path().c_str(), 1);
    if (open_on_setup_) {
      handle_ = ic_init(kPort, 9600);
      ASSERT_GT(handle_, 0);
      reader_.clear_received_frames();
    }
  }
  void TearDown() override {
    if (handle_ > 0) ic_exit(handle_);
    // The library kept to the protocol: whole, well-formed frames only.
    EXPECT_EQ(reader_.violations(), expected_violations_) << reader_.last_violation();
  }

  platform::ScaledClock clock_{kSpeedup};
  platform::ScopedClock use_clock_{clock_};
  corvil_sim::Reader reader_;
  std::unique_ptr<corvil_sim::SerialLink> link_;
  int32_t handle_ = 0;
  bool open_on_setup_ = true;
  // Broken frames a test has the library send on purpose (a caller's block
  // that carries its own check byte).
  size_t expected_violations_ = 0;
};

}  // namespace corvil_test
