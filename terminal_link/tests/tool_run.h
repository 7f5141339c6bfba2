// Running the quillon program as a user does: arguments, environment,
// standard output and standard error (a pipe, or a pseudo-terminal), the
// exit status, and signals while it runs. Also the simulated line the
// tool's tests talk to.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/pseudo_terminal.h"
#include "terminal_simulator.h"

namespace quillon_tool_test {

struct RunResult {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

class Process {
 public:
  // Starts `program` with `arguments`, its environment this process's with
  // `environment` added. With `stderr_on_terminal` its standard error is a
  // pseudo-terminal (as when a user runs it in a terminal window).
  Process(const std::string& program, const std::vector<std::string>& arguments,
          const std::map<std::string, std::string>& environment = {},
          bool stderr_on_terminal = false);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Reads standard error until it holds `text` (true) or `timeout_ms` pass.
  bool wait_for_err(const std::string& text, int timeout_ms);
  void send_signal(int signal);
  // Waits for the end (killing the program after 30 s) and reads the rest.
  RunResult finish();

 private:
  void read_available(int timeout_ms);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  RunResult result_;
};

RunResult run(const std::string& program, const std::vector<std::string>& arguments,
              const std::map<std::string, std::string>& environment = {});

// The JSON text `json` read by Python's json module, and `expression` of
// it (the value is `v`) printed: an independent parser of what the tool
// writes.
std::string python_json(const std::string& json, const std::string& expression);

// Terminal '1' on a simulated line; the tool reaches it as COM1.
class ToolLine : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The tool with `arguments`; COM1 names the simulated line.
  RunResult tool(const std::vector<std::string>& arguments);
  std::map<std::string, std::string> environment() const;
  // Waits (up to 5 s of real time) for the simulator to get there.
  static bool eventually(const std::function<bool()>& condition);
  // What the terminal holds, read under the simulator's lock.
  quillon_sim::Terminal terminal();
  // Set before SetUp's start (in a test's constructor) to give the terminal
  // its files and records.
  quillon_sim::Terminal initial_terminal;

  platform::PseudoTerminal pty;
  quillon_sim::TerminalSimulator sim{pty.master_fd()};
  int expected_violations = 0;
};

}  // namespace quillon_tool_test
