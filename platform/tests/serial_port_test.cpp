#include "platform/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/clock.h"
#include "platform/pseudo_terminal.h"

namespace {

using namespace platform;

TEST(PortNames, WindowsNamesMapToEnvironmentOrTtyS) {
  setenv("COM7", "/dev/pts/77", 1);
  // Removed so that these names take the /dev/ttyS path whatever the environment held. The device
  // number is one lower: COM3 gives ttyS2.
  unsetenv("COM3");
  unsetenv("COM12");
  // COM and COMX carry no number, so they come back unchanged like any path. COM0 has one but
  // gives an empty path.
  struct Case {
    const char* name;
    const char* path;
  } cases[] = {
      {"COM7", "/dev/pts/77"},
      {"com7", "/dev/pts/77"},
      {"\\\\.\\COM7", "/dev/pts/77"},
      {"COM3", "/dev/ttyS2"},
      {"\\\\.\\COM12", "/dev/ttyS11"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"COM", "COM"},
      {"COMX", "COMX"},
      {"COM0", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_serial_port_name(c.name), c.path) << c.name;
  EXPECT_EQ(windows_com_name(9), "COM9");
  // Windows opens ports from 10 upwards only with the device prefix.
  EXPECT_EQ(windows_com_name(10), "\\\\.\\COM10");
}

class SerialOverPty : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test has its own pseudo-terminal, so the variable is set again before every open.
    setenv("COM5", pty.slave_path().c_str(), 1);
    OpenResult r;
    port = open_serial_port("COM5", r);
    // A fatal failure in SetUp skips the test body, so the tests can use port without checking it.
    ASSERT_EQ(r, OpenResult::ok);
    ASSERT_TRUE(port);
  }
  void device_sends(const char* bytes, size_t n) {
    ASSERT_EQ(::write(pty.master_fd(), bytes, n), static_cast<ssize_t>(n));
  }
  // Order matters: members are destroyed in reverse, so the port closes before the
  // pseudo-terminal, and the clock outlives both.
  ScaledClock fast{20};
  ScopedClock use_fast{fast};
  PseudoTerminal pty;
  std::unique_ptr<SerialPort> port;
};

TEST_F(SerialOverPty, SecondOpenIsRefusedAsAccessDenied) {
  OpenResult r;
  OpenFailure why;
  EXPECT_EQ(open_serial_port("COM5", r, why), nullptr);
  EXPECT_EQ(r, OpenResult::access_denied);
  EXPECT_EQ(why.path, pty.slave_path());
  EXPECT_EQ(why.reason, "held by another program");
  port.reset();
  EXPECT_NE(open_serial_port("COM5", r), nullptr);
}

TEST_F(SerialOverPty, SameDeviceIsKnownUnderAnyOfItsNames) {
  const std::string link = ::testing::TempDir() + "serial-port-link";
  ::unlink(link.c_str());
  ASSERT_EQ(::symlink(pty.slave_path().c_str(), link.c_str()), 0);
  PseudoTerminal other;
  setenv("COM6", other.slave_path().c_str(), 1);
  EXPECT_TRUE(is_same_device(*port, "COM5"));
  EXPECT_TRUE(is_same_device(*port, pty.slave_path()));
  EXPECT_TRUE(is_same_device(*port, link));
  EXPECT_FALSE(is_same_device(*port, "COM6"));
  EXPECT_FALSE(is_same_device(*port, "/dev/no-such-port"));
  ::unlink(link.c_str());
}

TEST_F(SerialOverPty, MissingDeviceIsNotFound) {
  OpenResult r;
  OpenFailure why;
  EXPECT_EQ(open_serial_port("/dev/no-such-port", r, why), nullptr);
  EXPECT_EQ(r, OpenResult::not_found);
  EXPECT_EQ(why.path, "/dev/no-such-port");
  EXPECT_EQ(why.reason, "No such file or directory");
}

TEST(SerialPortOpen, AFileThatIsNoTerminalIsSaidToBeNoSerialDevice) {
  const std::string path = ::testing::TempDir() + "not-a-serial-port";
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  OpenResult r;
  OpenFailure why;
  EXPECT_EQ(open_serial_port(path, r, why), nullptr);
  EXPECT_EQ(r, OpenResult::failed);
  EXPECT_EQ(why.reason, "not a serial device");
  ::unlink(path.c_str());
}

TEST_F(SerialOverPty, NonStandardSpeedReachesTheOtherSide) {
  LineSettings s;
  s.baud = 28800;
  ASSERT_TRUE(port->set_settings(s));
  // Read through the pseudo-terminal's own slave descriptor, which shows that the speed reached
  // the terminal itself.
  EXPECT_EQ(pty.host_line_speed(), 28800u);
  LineSettings back;
  ASSERT_TRUE(port->get_settings(back));
  EXPECT_EQ(back.baud, 28800u);
  EXPECT_EQ(back.data_bits, 8);
  EXPECT_EQ(back.parity, Parity::none);
}

TEST_F(SerialOverPty, TotalTimeoutEndsAnEmptyRead) {
  // A slower clock than the fixture's: a late wake-up on a loaded machine
  // then costs few ticks.
  ScaledClock slower(2);
  ScopedClock use(slower);
  // For 2 bytes the total is 200 * 2 + 0 = 400 ticks. The interval plays no part because no byte
  // arrives.
  port->set_timeouts({200, 200, 0, 0, 200});
  uint8_t b[4];
  uint32_t start = tick_ms();
  EXPECT_EQ(port->read(b, 2), 0);
  uint32_t spent = ticks_since(start);
  EXPECT_GE(spent, 400u);
  EXPECT_LT(spent, 1000u);
}

TEST_F(SerialOverPty, ReadReturnsWhatCameBeforeTheIntervalRanOut) {
  // With no total limit, only the gap of 100 ticks after the last byte ends this read. The bytes
  // must be sent first, or the read would wait without end.
  port->set_timeouts({100, 0, 0, 0, 0});
  device_sends("ab", 2);
  uint8_t b[8];
  EXPECT_EQ(port->read(b, 8), 2);
  EXPECT_EQ(b[0], 'a');
  EXPECT_EQ(b[1], 'b');
}

TEST_F(SerialOverPty, ImmediateModeReturnsAtOnce) {
  port->set_timeouts({SerialTimeouts::kMaxTimeout, 0, 0, 0, 0});
  uint8_t b[2];
  EXPECT_EQ(port->read(b, 2), 0);
  device_sends("x", 1);
  // The read does not wait in this mode, so the byte must have arrived before it is called.
  EXPECT_EQ(port->wait_readable(1000), true);
  EXPECT_EQ(port->read(b, 2), 1);
}

TEST_F(SerialOverPty, ReadSomeWaitsForTheFirstByteOnlyAndKeepsTheTimeouts) {
  ScaledClock slower(2);
  ScopedClock use(slower);
  const SerialTimeouts set{200, 300, 0, 0, 200};
  port->set_timeouts(set);
  uint8_t b[16];
  uint32_t start = tick_ms();
  EXPECT_EQ(port->read_some(b, sizeof b, 0), 0);
  EXPECT_EQ(port->read_some(b, sizeof b, 300), 0);
  uint32_t spent = ticks_since(start);
  EXPECT_GE(spent, 300u);
  EXPECT_LT(spent, 800u);

  device_sends("abc", 3);
  start = tick_ms();
  EXPECT_EQ(port->read_some(b, 2, 5000), 2);             // no more than asked for...
  EXPECT_EQ(port->read_some(b + 2, sizeof b, 5000), 1);  // ...and no wait for the rest
  EXPECT_LT(ticks_since(start), 500u);
  EXPECT_EQ(0, memcmp(b, "abc", 3));
  const SerialTimeouts after = port->timeouts();
  EXPECT_EQ(after.read_interval_ms, set.read_interval_ms);
  EXPECT_EQ(after.read_total_multiplier_ms, set.read_total_multiplier_ms);
  EXPECT_EQ(after.read_total_constant_ms, set.read_total_constant_ms);
  EXPECT_EQ(after.write_total_constant_ms, set.write_total_constant_ms);
}

TEST_F(SerialOverPty, PurgeDiscardsReceivedBytes) {
  port->set_timeouts({SerialTimeouts::kMaxTimeout, 0, 0, 0, 0});
  device_sends("junk", 4);
  // Without this wait the purge could run before the bytes arrive, and the read would then find
  // them.
  ASSERT_TRUE(port->wait_readable(1000));
  ASSERT_TRUE(port->purge(true, true));
  uint8_t b[4];
  EXPECT_EQ(port->read(b, 4), 0);
}

TEST_F(SerialOverPty, WrittenBytesArriveUnchanged) {
  // Holds bytes a line that is not raw could change or swallow: 0x0A and 0x0D are line feed and
  // carriage return, 0x11 and 0x13 are XON and XOFF.
  const uint8_t frame[] = {0xAA, 0x0A, 0x0D, 0x11, 0x13, 0x00, 0xFF};
  ASSERT_EQ(port->write(frame, sizeof frame), static_cast<long>(sizeof frame));
  ASSERT_TRUE(port->wait_transmitter_empty());
  uint8_t got[sizeof frame];
  size_t n = 0;
  // One read of the master may return only part of the frame.
  while (n < sizeof frame) {
    ssize_t r = ::read(pty.master_fd(), got + n, sizeof frame - n);
    ASSERT_GT(r, 0);
    n += static_cast<size_t>(r);
  }
  EXPECT_EQ(0, memcmp(frame, got, sizeof frame));
}

// A device that hangs up (an unplugged adapter; here the far side of the
// pseudo-terminal closing) polls readable and reads nothing: the read fails at
// once instead of spinning until its limit.
TEST_F(SerialOverPty, HungUpDeviceFailsTheReadAtOnce) {
  ScaledClock slower(1);
  ScopedClock use(slower);
  port->set_timeouts({0, 0, 2000, 0, 0});
  device_sends("ab", 2);
  uint8_t b[8];
  EXPECT_EQ(port->read(b, 2), 2) << "bytes before the hang-up are delivered";
  // Closes the master side; /dev/null takes its descriptor number, which the
  // pseudo-terminal object closes later.
  const int null_fd = ::open("/dev/null", O_RDWR);
  ASSERT_GE(null_fd, 0);
  ASSERT_GE(::dup2(null_fd, pty.master_fd()), 0);
  ::close(null_fd);
  const uint32_t start = tick_ms();
  EXPECT_EQ(port->read(b, 8), -1);
  EXPECT_EQ(port->read_some(b, 8, 2000), -1);
  EXPECT_LT(ticks_since(start), 500u);
}

// Opening sets the line up but leaves the device's flow control as it was,
// as a COM port keeps its own from one open to the next.
TEST(SerialPortOpen, KeepsTheDevicesFlowControl) {
  struct Case {
    const char* name;
    tcflag_t input_flags;    // IXON, IXOFF
    tcflag_t control_flags;  // CRTSCTS
  } cases[] = {
      {"none", 0, 0},
      {"XON/XOFF both ways", IXON | IXOFF, 0},
      {"XON/XOFF on input only", IXOFF, 0},
      {"RTS/CTS", 0, CRTSCTS},
      {"all", IXON | IXOFF, CRTSCTS},
  };
  for (const auto& c : cases) {
    PseudoTerminal pty;
    // A second descriptor of the device, to set and read its flags.
    const int fd = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    // Only the flow control bits are replaced, so the rest of the line stays as the
    // pseudo-terminal set it.
    t.c_iflag = (t.c_iflag & ~(IXON | IXOFF)) | c.input_flags;
    t.c_cflag = (t.c_cflag & ~CRTSCTS) | c.control_flags;
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);

    // The second descriptor has to exist already: once the port is open, exclusive mode refuses
    // further opens to ordinary users.
    OpenResult r;
    std::unique_ptr<SerialPort> port = open_serial_port(pty.slave_path(), r);
    ASSERT_EQ(r, OpenResult::ok) << c.name;
    LineSettings settings;
    ASSERT_TRUE(port->get_settings(settings));
    EXPECT_EQ(settings.xon_xoff_out, (c.input_flags & IXON) != 0) << c.name;
    EXPECT_EQ(settings.xon_xoff_in, (c.input_flags & IXOFF) != 0) << c.name;
    EXPECT_EQ(settings.rts_cts, c.control_flags != 0) << c.name;
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    // Checked on the other descriptor as well, to prove the flags are on the device and not just
    // in what the port reports.
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), c.input_flags) << c.name;
    EXPECT_EQ(t.c_cflag & CRTSCTS, c.control_flags) << c.name;
    EXPECT_EQ(t.c_lflag & ICANON, 0u) << c.name << ": the line is raw";
    port.reset();
    ::close(fd);
  }
}

}  // namespace
