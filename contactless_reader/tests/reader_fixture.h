// A simulated reader on a pseudo-terminal behind port name "COM3" (rf_init
// port 2), with the library's process-wide state reset for every test. The
// simulated reader is strict: every test ends by checking that the library
// broke the protocol nowhere.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contactless_reader_sim/reader_simulator.h"
#include "ferrund.h"
#include "link_state.h"
#include "platform/clock.h"
#include "platform/pseudo_terminal.h"

namespace ferrund_test {

using Bytes = std::vector<uint8_t>;
using contactless_sim::CommandFault;
using contactless_sim::DisplayModel;
using contactless_sim::ReaderSimulator;

constexpr int16_t kTestPort = 2;  // "COM3"
constexpr int kFrameWaitMs = 10000;

// Fails the test for every protocol violation the simulated reader counted.
inline void expect_no_violations(ReaderSimulator& sim) {
  EXPECT_EQ(sim.violations(), 0) << [&] {
    std::string notes;
    for (const std::string& note : sim.violation_notes()) notes += "\n  " + note;
    return notes;
  }();
}

class ReaderTest : public ::testing::Test {
 protected:
  explicit ReaderTest(DisplayModel display = DisplayModel::eight_position) : display_(display) {}

  void SetUp() override {
    ferrund::link_state() = ferrund::LinkState{};
    sim_ = std::make_unique<ReaderSimulator>(pty_.master_fd(), display_);
    setenv("COM3", pty_.slave_path().c_str(), 1);
  }

  void TearDown() override {
    if (handle_ > 0) rf_exit(handle_);
    unsetenv("COM3");
    expect_no_violations(*sim_);
  }

  // Opens the reader and forgets the probe's frame.
  ReaderHandle open_reader() {
    handle_ = rf_init(kTestPort, 9600);
    EXPECT_GT(handle_, 0);
    sim_->clear_frames();
    return handle_;
  }

  std::vector<contactless_sim::ReceivedFrame> frames() { return sim_->frames(); }

  platform::PseudoTerminal pty_;
  DisplayModel display_;
  std::unique_ptr<ReaderSimulator> sim_;
  ReaderHandle handle_ = 0;
};

// Time-outs run eight times faster: a 2 s byte time-out takes 250 ms.
class FastClockReaderTest : public ReaderTest {
 protected:
  platform::ScaledClock fast_clock_{8};
  platform::ScopedClock scoped_clock_{fast_clock_};
};

}  // namespace ferrund_test
