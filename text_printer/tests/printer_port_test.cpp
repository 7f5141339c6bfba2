#include "printer_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/pseudo_terminal.h"
#include "test_support.h"

namespace tessaly {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

std::vector<uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// Everything waiting on the master side of a pseudo-terminal.
std::string drain(int master_fd) {
  std::string got;
  pollfd watch{master_fd, POLLIN, 0};
  // Waiting ends after 200 ms without new data, since an open terminal gives no end of file to
  // stop at.
  while (poll(&watch, 1, 200) > 0) {
    char chunk[1024];
    const ssize_t n = read(master_fd, chunk, sizeof chunk);
    if (n <= 0) break;
    got.append(chunk, static_cast<size_t>(n));
  }
  return got;
}

// Standard error, sent to a file for the object's lifetime.
class CapturedStderr {
 public:
  explicit CapturedStderr(std::string path) : path_(std::move(path)) {
    const int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The original descriptor is kept as a duplicate. The redirection works on the descriptor
    // itself, so it catches text however it is written to standard error.
    saved_ = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    close(file);
  }
  ~CapturedStderr() { restore(); }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;
  // Ends the capture before reading the file; later output goes to the original standard error
  // again.
  std::string text() {
    restore();
    return testing::read_file(path_);
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    // Marks the work as done, so the destructor does nothing after text().
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
};

TEST(PrinterPortName, DeviceNamesMapToEnvironmentOrDevice) {
  ScopedEnv lpt2("LPT2", "/tmp/printer-two");
  ScopedEnv lpt1("LPT1", nullptr);
  ScopedEnv lpt3("LPT3", "");
  ScopedEnv com1("COM1", nullptr);
  ScopedEnv com2("COM2", "/dev/ttyUSB0");
  ScopedEnv com3("COM3", "");
  struct Case {
    const char* name;
    const char* path;
    bool may_create;
  };
  const Case cases[] = {
      {"LPT1", "/dev/lp0", false},
      {"lpt1:", "/dev/lp0", false},
      {"LPT2", "/tmp/printer-two", true},
      {"\\\\.\\LPT2", "/tmp/printer-two", true},
      {"LPT3", "/dev/lp2", false},
      {"LPT12", "/dev/lp11", false},
      {"LPT", "LPT", true},
      {"LPT1x", "LPT1x", true},
      {"LPT999", "LPT999", true},
      {"out/receipt.prn", "out/receipt.prn", true},
      // PRN is the system's name for LPT1.
      {"PRN", "/dev/lp0", false},
      {"prn:", "/dev/lp0", false},
      {"\\\\.\\PRN", "/dev/lp0", false},
      {"PRN1", "PRN1", true},
      // A serial receipt printer: the serial libraries' device for COMn.
      {"COM1", "/dev/ttyS0", false},
      {"com1:", "/dev/ttyS0", false},
      {"\\\\.\\COM12", "/dev/ttyS11", false},
      {"COM2", "/dev/ttyUSB0", true},
      {"COM3", "/dev/ttyS2", false},
      // NUL takes whatever it is sent, as on Windows.
      {"NUL", "/dev/null", false},
      {"nul:", "/dev/null", false},
      {"\\\\.\\Nul", "/dev/null", false},
      {"NUL1", "NUL1", true},
      {"CONSOLE", "CONSOLE", true},
      {"COM", "COM", true},
      {"COM1x", "COM1x", true},
  };
  for (const Case& c : cases) {
    const PrinterPortName resolved = resolve_printer_port_name(c.name);
    EXPECT_EQ(resolved.path, c.path) << c.name;
    EXPECT_EQ(resolved.may_create, c.may_create) << c.name;
    EXPECT_EQ(resolved.refusal, "") << c.name;
  }
}

// Windows device names that are no printer: the console, the auxiliary
// device, and port number 0. Opened as paths they would make a stray file.
TEST(PrinterPortName, DevicesThatAreNoPrinterAreRefused) {
  for (const char* name : {"CON", "con:", "\\\\.\\CON", "AUX", "aux:", "COM0", "com0:", "LPT0"}) {
    const PrinterPortName resolved = resolve_printer_port_name(name);
    EXPECT_NE(resolved.refusal, "") << name;
    EXPECT_FALSE(PrinterPort(name).send_line(bytes("x"))) << name;
    EXPECT_FALSE(std::filesystem::exists(name)) << name;
  }
}

TEST(PrinterPort, RegularFileCollectsEveryLineOfARun) {
  TempDir dir;
  const std::string path = dir.path("out.prn");
  // The first line has to replace the old contents, and later lines of the same port have to
  // follow on.
  testing::write_file(path, "stale data from an earlier run");
  {
    PrinterPort port(path);
    EXPECT_TRUE(port.send_line(bytes("one|")));
    EXPECT_TRUE(port.send_line(bytes("")));
    EXPECT_TRUE(port.send_line(bytes("three|")));
  }
  EXPECT_EQ(testing::read_file(path), "one|three|");

  // A new port on the same path starts the file over. It is still open when the file is read, so
  // the bytes must already have been written out.
  PrinterPort next_run(path);
  EXPECT_TRUE(next_run.send_line(bytes("again")));
  EXPECT_EQ(testing::read_file(path), "again");
}

TEST(PrinterPort, FailuresToOpenOrWriteAreReported) {
  TempDir dir;
  EXPECT_FALSE(PrinterPort(dir.path("no/such/dir/out.prn")).send_line(bytes("x")));
  // This device can be opened, but each write fails for lack of space, which separates write
  // failures from open failures.
  EXPECT_FALSE(PrinterPort("/dev/full").send_line(bytes("x")));

  ScopedEnv lpt("LPT200", nullptr);
  // With such a device present, the checks below would prove nothing.
  ASSERT_FALSE(std::filesystem::exists("/dev/lp199"));
  EXPECT_FALSE(PrinterPort("LPT200").send_line(bytes("x")));
  EXPECT_FALSE(std::filesystem::exists("/dev/lp199")) << "a missing device must not be created";

  ScopedEnv com("COM200", nullptr);
  ASSERT_FALSE(std::filesystem::exists("/dev/ttyS199"));
  // COM200 leads to a missing device and COM0 to no path at all; neither may leave a file of that
  // name in the working directory.
  for (const char* name : {"COM200", "COM0"}) {
    EXPECT_FALSE(PrinterPort(name).send_line(bytes("x"))) << name;
    EXPECT_FALSE(std::filesystem::exists(name)) << "no file named after the port";
  }
  EXPECT_FALSE(std::filesystem::exists("/dev/ttyS199"));
}

// A field engineer asking why nothing printed needs the device that was tried
// (LPTn may have fallen back to /dev/lp<n-1>) and the system's reason.
TEST(PrinterPort, DebugTraceNamesTheDeviceAndTheReason) {
  TempDir dir;
  ScopedEnv debug("TESSALY_DEBUG", "1");
  ScopedEnv lpt("LPT200", nullptr);
  struct Case {
    std::string port;
    std::string device;
    int error;
  };
  // The first two fail on opening and the third on writing. For LPT200 the trace must name the
  // path tried, not the port name given.
  const Case cases[] = {
      {dir.path("no/such/dir/out.prn"), dir.path("no/such/dir/out.prn"), ENOENT},
      {"LPT200", "/dev/lp199", ENOENT},
      {"/dev/full", "/dev/full", ENOSPC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    // Opening the trace file empties it, so each case sees only its own text.
    CapturedStderr trace(dir.path("trace.txt"));
    EXPECT_FALSE(PrinterPort(c.port).send_line(bytes("x")));
    const std::string text = trace.text();
    EXPECT_NE(text.find(c.device + ": " + std::strerror(c.error)), std::string::npos) << text;
  }
}

TEST(PrinterPort, DeviceGetsEveryLineUnchanged) {
  // A parallel printer by LPT1 or PRN, a serial one by COM1.
  for (const char* name : {"LPT1", "PRN", "COM1"}) {
    SCOPED_TRACE(name);
    platform::PseudoTerminal printer;
    ScopedEnv lpt("LPT1", printer.slave_path().c_str());
    ScopedEnv com("COM1", printer.slave_path().c_str());
    PrinterPort port(name);
    // 0x0A and 0x0D are the bytes a terminal line would be likely to change.
    const std::string line_one("\x1B\x33\x10\x0A\x0D\xFF", 6);
    EXPECT_TRUE(port.send_line(bytes(line_one)));
    EXPECT_TRUE(port.send_line(bytes("second")));
    EXPECT_EQ(drain(printer.master_fd()), line_one + "second");
  }
}

// A serial line left in its usual cooked output mode would turn every 0x0A
// column byte into CR LF and every tab into spaces, tearing the bit image.
TEST(PrinterPort, TerminalLineInCookedOutputModeGetsBytesUnchanged) {
  platform::PseudoTerminal printer;
  {
    const int line = open(printer.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(line, 0);
    termios settings{};
    ASSERT_EQ(tcgetattr(line, &settings), 0);
    // These flags turn LF into CR LF, CR into LF, and tabs into spaces.
    settings.c_oflag |= OPOST | ONLCR | OCRNL | XTABS;
    ASSERT_EQ(tcsetattr(line, TCSANOW, &settings), 0);
    // The settings belong to the terminal and not to this descriptor, so the port below still
    // meets them.
    close(line);
  }
  ScopedEnv lpt("LPT1", printer.slave_path().c_str());
  PrinterPort port("LPT1");
  // The length is given because the fifth byte is zero. The four column bytes after the header are
  // the ones that cooked output would change.
  const std::string columns("\x1B\x2A\x01\x04\x00\x0A\x0D\x09\x0A", 9);
  EXPECT_TRUE(port.send_line(bytes(columns)));
  // The second line must arrive unchanged as well, not only the one sent right after opening.
  EXPECT_TRUE(port.send_line(bytes(columns)));
  EXPECT_EQ(drain(printer.master_fd()), columns + columns);
}

}  // namespace
}  // namespace tessaly
