// A line with simulated terminals on a pseudo-terminal, opened as port 7
// through the library's exports, on a clock running 20 times faster.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/pseudo_terminal.h"
#include "quillon.h"
#include "terminal_simulator.h"

namespace quillon_test {

inline constexpr int32_t kPort = 7;
inline constexpr int32_t kTerminal = '1';
inline constexpr int32_t kBaud9600 = 6;
// Reply wait for exchanges expected to succeed: long enough for a loaded
// machine (5 s of real time at the test clock's speed).
inline constexpr int32_t kGenerousTimeOutMs = 100000;
// Reply wait for exchanges expected to time out (20 ms of real time).
inline constexpr int32_t kShortTimeOutMs = 400;
// Reply wait where earlier exchanges must succeed before the one that times
// out (200 ms of real time, enough for a loaded machine).
inline constexpr int32_t kSilenceTimeOutMs = 4000;

class TerminalLine : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("COM7", pty.slave_path().c_str(), 1);
    sim.add_terminal(kTerminal);
    sim.start();
    ASSERT_EQ(HM_OpenCommPort(kPort, kBaud9600, 8, 0, 1), 1);
    HM_set_time_out(kGenerousTimeOutMs);
  }
  void TearDown() override {
    HM_CloseCommPort(kPort);
    sim.stop();
    // The simulated terminals judge every byte the host sent.
    EXPECT_EQ(sim.violations(), expected_violations) << sim.violation_log();
    HM_set_time_out(400);
    HM_set_ESC_delay(10);
    HM_set_NAK_delay(50);
    HM_set_power_saving_status(0);
    HM_set_text_buffer_size(0);
    HM_set_message_pump(nullptr, nullptr);
  }
  // Every packet the terminals received since the last clear_log().
  const std::vector<quillon_sim::Packet>& packets() {
    for (auto& packet : sim.take_packets()) packets_seen_.push_back(std::move(packet));
    return packets_seen_;
  }
  void clear_log() {
    sim.clear_log();
    packets_seen_.clear();
  }
  // The command packets (not polls) the terminals received, as command bytes.
  std::string commands_received() {
    std::string commands;
    for (const auto& packet : packets()) {
      if (!packet.poll) commands += static_cast<char>(packet.command);
    }
    return commands;
  }
  // Waits (in real time, up to 2 s) for the simulator to catch up with the
  // last bytes the host sent.
  static bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 200; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
  }
  // Waits (in real time) until the line has been quiet for a while and
  // drops what came: a terminal repeats its last frame after the host's
  // final NAK, and that frame must not pass for the reply to what follows.
  static void drain_line() {
    for (int quiet_turns = 0; quiet_turns < 3;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      quiet_turns = HC_getch(kPort) == 0xFF ? quiet_turns + 1 : 0;
    }
  }
  quillon_sim::Packet last_packet() {
    const auto& all = packets();
    return all.empty() ? quillon_sim::Packet{} : all.back();
  }

  // A test that breaks the protocol on purpose says how often.
  int expected_violations = 0;
  platform::ScaledClock fast_clock{20};
  platform::ScopedClock use_fast_clock{fast_clock};
  platform::PseudoTerminal pty;
  quillon_sim::TerminalSimulator sim{pty.master_fd()};

 private:
  std::vector<quillon_sim::Packet> packets_seen_;
};

}  // namespace quillon_test
