// Power saving: waking a sleeping terminal around commands, giving up after
// five attempts, and the address change that wakes one address and puts
// another to sleep.
#include <memory>

#include "link_state.h"
#include "memory_serial_port.h"
#include "platform/clock.h"
#include "terminal_line.h"

namespace quillon_test {
namespace {

// The library discards received bytes before every command and keeps what
// it has sent: the wake byte, written 800 ticks before the '7', reaches the
// simulator whenever the simulator gets round to reading it, so these tests
// need no help against the scheduler (see WakeByteSurvivesTheNextCommand).
using PowerSaving = TerminalLine;

quillon_sim::Power power_of(quillon_sim::TerminalSimulator& sim, uint8_t address) {
  return sim.with_terminal(address, [](quillon_sim::Terminal& t) { return t.power; });
}

void put_to_sleep(quillon_sim::TerminalSimulator& sim, uint8_t address, bool never_wakes = false) {
  sim.with_terminal(address, [&](quillon_sim::Terminal& t) {
    t.power = quillon_sim::Power::asleep;
    t.never_wakes = never_wakes;
  });
}

TEST_F(PowerSaving, WrappedCommandsWakeTheTerminalAndPutItBackToSleep) {
  EXPECT_EQ(HM_set_power_saving_status(1), 1);
  put_to_sleep(sim, kTerminal);
  EXPECT_EQ(HM_warm_start(kPort, kTerminal), QUILLON_OK);
  EXPECT_EQ(commands_received(), "7A8");
  EXPECT_EQ(sim.wake_bytes(), 1);
  EXPECT_EQ(power_of(sim, kTerminal), quillon_sim::Power::asleep);
  EXPECT_EQ(HM_get_power_saving_return(), QUILLON_OK);
}

TEST_F(PowerSaving, WakeOnlyCommandsLeaveTheTerminalAwake) {
  HM_set_power_saving_status(1);
  struct Case {
    const char* name;
    int32_t (*run)();
    std::string commands;
  } cases[] = {
      {"cold_start", [] { return HM_cold_start(kPort, kTerminal); }, "7H"},
      {"terminal_id",
       [] {
         char out[256];
         return HM_terminal_id(kPort, kTerminal, out);
       },
       "7R"},
      {"ups (not wrapped)", [] { return HM_ups(kPort, kTerminal); }, "F"},
  };
  for (const auto& c : cases) {
    clear_log();
    EXPECT_EQ(c.run(), QUILLON_OK) << c.name;
    EXPECT_EQ(commands_received(), c.commands) << c.name;
    EXPECT_EQ(power_of(sim, kTerminal), quillon_sim::Power::awake) << c.name;
  }
}

TEST_F(PowerSaving, ATerminalThatNeverWakesGivesUpAfterFiveAttempts) {
  HM_set_time_out(kShortTimeOutMs);
  HM_set_power_saving_status(1);
  put_to_sleep(sim, kTerminal, /*never_wakes=*/true);
  const uint32_t start = platform::tick_ms();
  EXPECT_EQ(HM_warm_start(kPort, kTerminal), QUILLON_NOT_WOKEN);
  // Each attempt: the wake byte, 800 ms, the reply wait of 400 ms, 250 ms.
  EXPECT_GE(platform::ticks_since(start), 5u * (800 + 400 + 250));
  EXPECT_TRUE(eventually([&] { return commands_received() == "77777"; }))
      << "nothing but wake commands is sent: " << commands_received();
  EXPECT_EQ(sim.wake_bytes(), 5);
  EXPECT_EQ(HM_get_power_saving_return(), QUILLON_TIMEOUT);
}

TEST_F(PowerSaving, ATerminalWakesOnALaterAttempt) {
  HM_set_power_saving_status(1);
  put_to_sleep(sim, kTerminal);
  sim.nak_next_packets(10);  // the first '7' is refused ten times
  EXPECT_EQ(HM_power_saving_off(kPort, kTerminal), QUILLON_OK);
  EXPECT_EQ(sim.wake_bytes(), 2);
  EXPECT_EQ(commands_received(), std::string(11, '7'));
}

TEST_F(PowerSaving, EveryExchangeClearsThePowerSavingReturn) {
  HM_set_time_out(kShortTimeOutMs);
  sim.set_silent(true);
  EXPECT_EQ(HM_power_saving_on(kPort, kTerminal), QUILLON_TIMEOUT);
  EXPECT_EQ(HM_get_power_saving_return(), QUILLON_TIMEOUT);
  sim.set_silent(false);
  HM_ups(kPort, kTerminal);
  EXPECT_EQ(HM_get_power_saving_return(), 0);
}

TEST_F(PowerSaving, AddressChangeWakesTheOldAddressAndSleepsTheNew) {
  HM_set_power_saving_status(1);
  put_to_sleep(sim, kTerminal);
  EXPECT_EQ(HM_set_address(kPort, '1', '2'), QUILLON_OK);
  const auto sent = packets();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].command, '7');
  EXPECT_EQ(sent[0].address, '1');
  EXPECT_EQ(sent[1].command, '5');
  EXPECT_EQ(sent[1].address, '1');
  EXPECT_EQ(sent[2].command, '8');
  EXPECT_EQ(sent[2].address, '2');
  ASSERT_TRUE(sim.has_terminal('2'));
  EXPECT_FALSE(sim.has_terminal('1'));
  EXPECT_EQ(power_of(sim, '2'), quillon_sim::Power::asleep);
}

TEST_F(PowerSaving, AddressChangeRefusedWhenTheNewAddressIsTaken) {
  sim.add_terminal('2');
  EXPECT_EQ(HM_set_address(kPort, '1', '2'), QUILLON_REFUSED);
  EXPECT_TRUE(sim.has_terminal('1'));
}

// Bytes the host has written stay on their way when the next command
// clears the line: a port's purge of its transmit side would drop the wake
// byte whenever the terminal had not taken it yet.
TEST(PowerSavingWake, WakeByteSurvivesTheNextCommand) {
  platform::ScaledClock fast_clock{20};
  platform::ScopedClock use_fast_clock{fast_clock};
  constexpr int32_t kMemoryPort = 11;
  auto port = std::make_shared<MemorySerialPort>("\x06");  // the '7' acknowledged
  quillon::state().ports[kMemoryPort].port = port;
  EXPECT_EQ(HM_power_saving_off(kMemoryPort, kTerminal), QUILLON_OK);
  EXPECT_EQ(port->transmit_purges(), 0);
  EXPECT_EQ(port->written().substr(0, 4), std::string("\x00\x02\x1B\x37", 4));
  HM_CloseCommPort(kMemoryPort);
}

}  // namespace
}  // namespace quillon_test
