// Opening a serial reader: port numbers, speeds, refusals, and the speed
// searches of chk_baud and auto_init against a reader that only answers at
// its own speed.
#include <gtest/gtest.h>

#include <cstring>

#include "link_state.h"
#include "platform/serial_port.h"
#include "simulated_reader.h"

namespace corvil_test {
namespace {

class Openers : public SimulatedReader {
 protected:
  Openers() { open_on_setup_ = false; }
  // Points COMn at the simulated reader and nothing else at COM1.
  void reader_behind(int n) {
    unsetenv("COM1");
    std::string name = "COM" + std::to_string(n);
    setenv(name.c_str(), link_->device_path().c_str(), 1);
  }
  // The port is free again: nothing was left open.
  void expect_port_free() {
    platform::OpenResult r;
    EXPECT_NE(platform::open_serial_port(link_->device_path(), r), nullptr);
  }
};

TEST_F(Openers, PortNumbersMapToComNames) {
  struct Case {
    int16_t port;
    int com;
  } cases[] = {{0, 1}, {9, 10}, {19, 20}, {20, 1}, {50, 1}, {100, 1}, {-3, 1}};
  for (const auto& c : cases) {
    reader_behind(c.com);
    int32_t h = ic_init(c.port, 9600);
    EXPECT_GT(h, 0) << "port " << c.port;
    EXPECT_EQ(ic_exit(h), 0);
    unsetenv(("COM" + std::to_string(c.com)).c_str());
  }
}

TEST_F(Openers, SpeedOutsideTheListOpensAt9600) {
  EXPECT_GT(handle_ = ic_init(kPort, 14400), 0);  // the reader runs at 9600
  ic_exit(handle_);
  reader_.set_eeprom(0x180, {0x05});  // reader restarts at 19200
  EXPECT_GT(handle_ = ic_init(kPort, 19200), 0);
}

TEST_F(Openers, PortHeldByAnotherProgramIsAccessDenied) {
  platform::OpenResult r;
  auto holder = platform::open_serial_port(link_->device_path(), r);
  ASSERT_TRUE(holder);
  EXPECT_EQ(ic_init(kPort, 9600), -149);
  int16_t state;
  EXPECT_EQ(get_status0(0x104, &state), -1);  // a failed ic_init leaves no reader selected
}

TEST_F(Openers, MissingDeviceIsPortFailure) {
  setenv("COM3", "/dev/corvil-no-such-port", 1);
  EXPECT_EQ(ic_init(kPort, 9600), -136);
}

TEST_F(Openers, VersionProbeAcceptsStatus83AndRejectsOthersClosingThePort) {
  reader_.inject({.forced_status_replies = 1, .forced_status = 0x83});
  EXPECT_GT(handle_ = ic_init(kPort, 9600), 0);
  ic_exit(handle_);
  handle_ = 0;

  reader_.inject({.forced_status_replies = 1, .forced_status = 0x90});
  EXPECT_EQ(ic_init(kPort, 9600), -0x90);
  expect_port_free();

  reader_.inject({.silent_replies = 1});
  EXPECT_EQ(ic_init(kPort, 9600), -132);
  expect_port_free();
}

TEST_F(Openers, ChkBaudFindsTheReadersSpeedAndLeavesNoPortOpen) {
  EXPECT_EQ(chk_baud(kPort), 9600);
  expect_port_free();

  reader_.set_eeprom(0x180, {0x07});  // 38400: fourth in the search order
  EXPECT_EQ(chk_baud(kPort), 38400);
  expect_port_free();
  auto frames = reader_.received_frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back(), command_frame(0xB0, {0x80, 0, 0, 0, 0, 0, 10}));  // the probe
}

TEST_F(Openers, ChkBaudWithNoReaderFindsNothing) {
  platform::ScaledClock faster(40);
  platform::ScopedClock use(faster);
  reader_.inject({.silent_replies = 100});  // ...but never answers
  EXPECT_EQ(chk_baud(kPort), -141);
  expect_port_free();
}

TEST_F(Openers, AutoInitBringsTheReaderToTheRequestedSpeed) {
  platform::ScaledClock faster(10);
  platform::ScopedClock use(faster);
  reader_.set_eeprom(0x180, {0x05});  // reader at 19200
  handle_ = auto_init(kPort, 57600);
  ASSERT_GT(handle_, 0);
  EXPECT_EQ(reader_.baud(), 57600u);
  EXPECT_EQ(reader_.eeprom(0x180, 1)[0] & 0x0F, 8);
  int16_t state = -1;
  EXPECT_EQ(get_status0(handle_, &state), 0);  // the host port followed
}

TEST_F(Openers, AutoInitReturnsAtOnceWhenTheReaderAnswers) {
  handle_ = auto_init(kPort, 9600);
  ASSERT_GT(handle_, 0);
  EXPECT_EQ(reader_.received_frames().size(), 1u);  // one status request, no speed change
}

TEST_F(Openers, AutoInitWithNoReaderClosesThePort) {
  platform::ScaledClock faster(40);
  platform::ScopedClock use(faster);
  reader_.inject({.silent_replies = 100});
  EXPECT_EQ(auto_init(kPort, 9600), -141);
  expect_port_free();
}

// A host that opens again after an error, without closing first, gets its
// reader back: the library never holds the port against its own next open.
TEST_F(Openers, SecondInitOnTheSamePortReplacesTheFirst) {
  const int32_t first = ic_init(kPort, 9600);
  ASSERT_GT(first, 0);
  handle_ = ic_init(kPort, 9600);
  ASSERT_GT(handle_, 0);
  int16_t state = -1;
  EXPECT_EQ(get_status0(handle_, &state), 0);
  EXPECT_EQ(get_status0(first, &state), -129);  // the earlier handle is closed
  EXPECT_EQ(ic_exit(handle_), 0);
  handle_ = 0;
  expect_port_free();
  EXPECT_EQ(chk_baud(kPort), 9600);
  EXPECT_GT(handle_ = auto_init(kPort, 9600), 0);
}

// ic_exit closes a port the library holds whatever transport a later open
// selected or failed to select.
TEST_F(Openers, ExitClosesAPortAfterAFailedInit) {
  const int32_t first = ic_init(kPort, 9600);
  ASSERT_GT(first, 0);
  setenv("COM5", "/dev/corvil-no-such-port", 1);
  ASSERT_EQ(ic_init(4, 9600), -136);  // no reader selected now
  EXPECT_EQ(ic_exit(first), 0);
  expect_port_free();
  EXPECT_EQ(ic_exit(first), -1);  // nothing left to close, no reader selected
  EXPECT_GT(handle_ = ic_init(kPort, 9600), 0);
}

TEST_F(Openers, ExtendedModelIsRecognisedByItsVersionText) {
  corvil::link().ext_reader = false;
  reader_.set_version(corvil_sim::kExtendedVersion);
  handle_ = ic_init(kPort, 9600);
  ASSERT_GT(handle_, 0);
  EXPECT_TRUE(corvil::link().ext_reader);
}

}  // namespace
}  // namespace corvil_test
