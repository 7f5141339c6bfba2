// Runs a program as a user does: its own environment, standard input from
// the test, standard output and error captured, no controlling terminal
// (a password prompt finds none) unless it runs on a pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace parleto_tool_test {

// The child's environment: the test's own without the tool's variables
// (PARLETO_*, HOME, XDG_CONFIG_HOME), then these set ("" values set empty).
using Environment = std::map<std::string, std::string>;

struct Outcome {
  int status = -1;  // the exit status; 128 + n when killed by signal n
  std::string out;
  std::string err;
};

// Runs to the end, giving up (and failing the test) after `limit`.
Outcome run(const std::vector<std::string>& argv, const Environment& environment,
            const std::string& input = "",
            std::chrono::milliseconds limit = std::chrono::seconds(20));

// A program started in the background with pipes, for signals.
class Background {
 public:
  Background(const std::vector<std::string>& argv, const Environment& environment);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Reads standard output until it holds `lines` complete lines (true) or
  // `limit` passed or the output ended (false).
  bool wait_for_lines(size_t lines, std::chrono::milliseconds limit);
  const std::string& out() const { return out_; }
  void signal(int number);
  // Waits for the end; the rest of both outputs is read.
  Outcome finish(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
};

// A program on a pseudo-terminal it has as controlling terminal.
class OnTerminal {
 public:
  OnTerminal(const std::vector<std::string>& argv, const Environment& environment);
  ~OnTerminal();
  OnTerminal(const OnTerminal&) = delete;
  OnTerminal& operator=(const OnTerminal&) = delete;

  // Reads what the program wrote to the terminal until it holds `text`.
  bool wait_for(const std::string& text, std::chrono::milliseconds limit);
  void type(const std::string& keys);
  // Whether the terminal echoes what is typed, now.
  bool echoing() const;
  // Everything the terminal showed so far.
  const std::string& screen() const { return screen_; }
  Outcome finish(std::chrono::milliseconds limit);

 private:
  void read_available(std::chrono::milliseconds wait);
  pid_t pid_ = -1;
  int master_ = -1;
  std::string screen_;
};

}  // namespace parleto_tool_test
