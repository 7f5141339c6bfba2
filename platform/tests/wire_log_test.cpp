/*
 * Tests the wire log by sending standard error to a temporary file and comparing the lines found
 * there. One test has two threads write long lines at once, and the other goes through the values
 * that switch the log on or off. Captured lines are fetched before they are checked, which also
 * puts standard error back so that failure messages reach the console.
 */
#include "platform/wire_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Standard error sent to a file for the life of the object.
class CapturedStderr {
 public:
  CapturedStderr() : path_(::testing::TempDir() + "wire_log_XXXXXX") {
    // mkstemp replaces the X characters inside path_, so later uses see the real file name.
    int fd = ::mkstemp(path_.data());
    EXPECT_GE(fd, 0);
    // Text still buffered belongs to the old target and must leave before the descriptor changes.
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~CapturedStderr() {
    restore();
    ::unlink(path_.c_str());
  }
  // Ends the capture: anything written to standard error after this call is not in the file.
  std::vector<std::string> lines() {
    restore();
    std::vector<std::string> result;
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }

 private:
  void restore() {
    // Both lines and the destructor come here. The -1 set at the end makes a second call do
    // nothing.
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
};

// Builds the text without using WireLog. Value 0xAA with count 2 after the direction >> ends in
// ">> AA AA".
std::string expected_line(const char* direction, uint8_t value, size_t count) {
  std::string line = std::string("[PLATFORM_TEST_DEBUG] ") + direction;
  char hex[4];
  std::snprintf(hex, sizeof hex, " %02X", value);
  for (size_t i = 0; i < count; ++i) line += hex;
  return line;
}

TEST(WireLog, LinesOfTwoThreadsStayWhole) {
  ::setenv("PLATFORM_TEST_DEBUG", "1", 1);
  // Such a line has 22 characters of prefix, 2 of direction and 600 of hex, 625 with the newline.
  constexpr size_t kBytesPerLine = 200;
  constexpr int kLinesPerThread = 300;
  std::vector<std::string> lines;
  {
    CapturedStderr captured;
    platform::WireLog log("PLATFORM_TEST_DEBUG");
    auto writer = [&log](const char* direction, uint8_t value) {
      // Each thread repeats its own byte value, so a line mixed from both matches neither expected
      // text.
      std::vector<uint8_t> frame(kBytesPerLine, value);
      for (int i = 0; i < kLinesPerThread; ++i) log.bytes(direction, frame.data(), frame.size());
    };
    std::thread sender(writer, ">>", 0xAA);
    std::thread receiver(writer, "<<", 0x55);
    sender.join();
    receiver.join();
    lines = captured.lines();
  }
  ::unsetenv("PLATFORM_TEST_DEBUG");

  const std::string sent = expected_line(">>", 0xAA, kBytesPerLine);
  const std::string received = expected_line("<<", 0x55, kBytesPerLine);
  // Two lines run together would lower this count, and a split one would raise it.
  ASSERT_EQ(lines.size(), 2u * kLinesPerThread);
  int sent_count = 0, received_count = 0;
  for (const std::string& line : lines) {
    if (line == sent)
      ++sent_count;
    else if (line == received)
      ++received_count;
    else
      ADD_FAILURE() << "torn line: " << line.substr(0, 80);
  }
  EXPECT_EQ(sent_count, kLinesPerThread);
  EXPECT_EQ(received_count, kLinesPerThread);
}

TEST(WireLog, OffUnlessTheVariableIsSet) {
  struct Case {
    const char* value;  // nullptr: unset
    bool shown;
  };
  const Case cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
  for (const Case& c : cases) {
    if (c.value)
      ::setenv("PLATFORM_TEST_SWITCH", c.value, 1);
    else
      ::unsetenv("PLATFORM_TEST_SWITCH");
    CapturedStderr captured;
    // WireLog reads the variable on first use and keeps the answer, so each case sets it first and
    // takes a new object.
    platform::WireLog log("PLATFORM_TEST_SWITCH");
    log.note("hello");
    std::vector<std::string> lines = captured.lines();
    if (c.shown) {
      ASSERT_EQ(lines.size(), 1u) << (c.value ? c.value : "(unset)");
      EXPECT_EQ(lines[0], "[PLATFORM_TEST_SWITCH] hello");
    } else {
      EXPECT_TRUE(lines.empty()) << (c.value ? c.value : "(unset)");
    }
  }
  ::unsetenv("PLATFORM_TEST_SWITCH");
}

}  // namespace
