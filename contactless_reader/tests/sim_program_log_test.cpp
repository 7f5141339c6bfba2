// ferrund-sim run as a program with --verbose, driven by the library the
// way a host developer drives it: its log must never show a key or a
// key-load code, and a host that keeps to the protocol causes no violation.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ferrund.h"
#include "key_load_codes.h"
#include "link_state.h"

namespace {

// The program with its standard output on a pipe.
class SimProgram {
 public:
  SimProgram() {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execl(FERRUND_SIM_PATH, "ferrund-sim", "--verbose", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    output_ = fdopen(out[0], "r");
  }
  ~SimProgram() {
    stop();
    if (output_) fclose(output_);
  }
  // The first line: the device path.
  std::string device() { return line(); }
  // Stops the program and returns what it printed after the first line.
  std::string stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    std::string rest;
    if (!output_) return rest;
    for (std::string next = line(); !next.empty(); next = line()) rest += next + "\n";
    return rest;
  }

 private:
  std::string line() {
    std::string text;
    for (int c = output_ ? fgetc(output_) : EOF; c != EOF && c != '\n'; c = fgetc(output_)) {
      text += static_cast<char>(c);
    }
    return text;
  }
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
};

std::string hex_of(const unsigned char* bytes, size_t count) {
  std::string text;
  char pair[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, i ? " %02X" : "%02X", bytes[i]);
    text += pair;
  }
  return text;
}

TEST(SimProgramLog, VerboseLogShowsNeitherKeysNorKeyLoadCodes) {
  ferrund::link_state() = ferrund::LinkState{};
  ferrund::reload_key_load_codes();
  SimProgram sim;
  const std::string device = sim.device();
  ASSERT_FALSE(device.empty());
  setenv("COM4", device.c_str(), 1);
  const ReaderHandle handle = rf_init(3, 9600);
  ASSERT_GT(handle, 0);
  const unsigned char key[6] = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6};
  EXPECT_EQ(rf_load_key(handle, 0, 2, key), FERRUND_OK);
  uint8_t port = 0;
  EXPECT_EQ(rf_getport(handle, &port), FERRUND_OK);  // the log of the key load is out
  rf_exit(handle);
  unsetenv("COM4");
  const std::string log = sim.stop();

  const ferrund::KeyLoadCode code = ferrund::placeholder_key_load_codes().tables[0][2];
  EXPECT_NE(log.find("command 4C:"), std::string::npos) << log;
  EXPECT_EQ(log.find(hex_of(code.data(), 3)), std::string::npos) << "the code in " << log;
  EXPECT_EQ(log.find(hex_of(code.data() + 3, 3)), std::string::npos) << "the code in " << log;
  EXPECT_EQ(log.find("C1 C2"), std::string::npos) << "the key in " << log;
  EXPECT_EQ(log.find("C5 C6"), std::string::npos) << "the key in " << log;
  EXPECT_EQ(log.find("protocol violation"), std::string::npos) << log;
}

}  // namespace
