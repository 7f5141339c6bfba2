// The line to one terminal for the length of a command: the port opened
// with the line settings, the library's timing, a modem call dialled first
// and hung up at the end, and the messages that name the device.
#pragma once

#include <cstdint>
#include <string>

#include "command_line.h"
#include "exit_status.h"

namespace quillon_tool {

// Port number and device a --port value stands for: "COM3" (or "3") is port
// 3, the device in variable COM3, else /dev/ttyS2; anything else is a
// device path, opened as port 1 (the tool points COM1 at it).
struct PortChoice {
  int32_t number = 1;
  std::string device;
  std::string name;  // "COM3 (/dev/ttyUSB0)", for messages
};
bool choose_port(const std::string& value, PortChoice& choice, std::string& error);

class TerminalSession {
 public:
  explicit TerminalSession(const Invocation& invocation) : invocation_(invocation) {}
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Opens the port, applies the timing, dials when --modem asks to. On
  // failure prints why and returns the status to exit with.
  ExitStatus open();
  // Hangs up a modem call and closes the port; kExitUnreachable when the
  // modem would not hang up. Also done by the destructor.
  ExitStatus close();
  // Closes the port only: a transfer in progress then ends in the library
  // at its next step, which finds the port closed.
  void close_port();

  int32_t port() const { return port_.number; }
  int32_t address() const { return static_cast<uint8_t>(invocation_.address); }
  int32_t baud() const { return invocation_.baud; }

  // "quillon: COM1 (/dev/pts/3), terminal 1: WHAT: CODE (TEXT)" on stderr;
  // returns the status of the code.
  ExitStatus fail(const std::string& what, int32_t code) const;
  ExitStatus fail_with(ExitStatus status, const std::string& what, int32_t code) const;
  // "quillon: COM1 (/dev/pts/3): WHAT" with no library code.
  void message(const std::string& what) const;

 private:
  const Invocation& invocation_;
  PortChoice port_;
  bool open_ = false;
  bool dialled_ = false;
};

}  // namespace quillon_tool
