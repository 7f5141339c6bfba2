// With QUILLON_DEBUG set, a port that does not open says on standard error
// which device was tried and why it failed; HM_OpenCommPort itself can only
// return 0.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "link_state.h"
#include "platform/pseudo_terminal.h"
#include "quillon.h"
#include "temp_dir.h"

namespace quillon_test {
namespace {

// Turns the trace on for the test (the variable is read once, at the first
// trace call, so the log is made anew) and off again after it.
class TraceOn : public ::testing::Test {
 protected:
  void SetUp() override { restart_trace("1"); }
  void TearDown() override { restart_trace(nullptr); }
  static void restart_trace(const char* value) {
    if (value) {
      setenv("QUILLON_DEBUG", value, 1);
    } else {
      unsetenv("QUILLON_DEBUG");
    }
    quillon::state().wire_log = platform::WireLog{"QUILLON_DEBUG"};
  }
  // The trace HM_OpenCommPort writes, and its result.
  static std::string open_trace(int32_t port, int32_t data_bits, int32_t& result) {
    ::testing::internal::CaptureStderr();
    result = HM_OpenCommPort(port, 6, data_bits, 0, 1);
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(TraceOn, AFailedOpenNamesThePortTheDeviceAndTheReason) {
  TempDir dir;
  const std::string plain_file = dir.path("not-a-port");
  write_file(plain_file, "");
  platform::PseudoTerminal pty;
  setenv("COM8", "/nonexistent/quillon-port", 1);
  setenv("COM7", plain_file.c_str(), 1);
  setenv("COM9", pty.slave_path().c_str(), 1);
  const std::string held = pty.slave_path();
  struct Case {
    int32_t port;
    int32_t data_bits;
    std::string line;
  } cases[] = {
      {8, 8, "open COM8 (/nonexistent/quillon-port) failed: No such file or directory"},
      {7, 8, "open COM7 (" + plain_file + ") failed: not a serial device"},
      {9, 9, "open COM9 (" + held + ") failed: 9 data bits (5 to 8 can be set)"},
      {512, 8, "open COM512 failed: port number outside 0 to 511"},
  };
  for (const Case& c : cases) {
    int32_t result = -1;
    const std::string trace = open_trace(c.port, c.data_bits, result);
    EXPECT_EQ(result, 0) << c.line;
    EXPECT_NE(trace.find("[QUILLON_DEBUG] " + c.line + "\n"), std::string::npos)
        << "expected: " << c.line << "\ntrace: " << trace;
  }
  // A port open here already: the second open is refused and says so.
  int32_t result = -1;
  const std::string opened = open_trace(9, 8, result);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(opened.find("failed"), std::string::npos) << opened;
  const std::string again = open_trace(9, 8, result);
  EXPECT_EQ(result, 0);
  EXPECT_NE(again.find("open COM9 (" + held + ") failed: already open here"), std::string::npos)
      << again;
  EXPECT_EQ(HM_CloseCommPort(9), 1);
}

}  // namespace
}  // namespace quillon_test
