// A modem on a new pseudo-terminal with a line of simulated terminals behind
// it: what a host reaches by dialling. The host opens host_path() (point COMn
// at it), drives the modem with AT commands, dials, and once connected talks
// to the terminals through the modem.
#pragma once

#include <string>

#include "modem_simulator.h"
#include "platform/pseudo_terminal.h"
#include "terminal_simulator.h"

namespace quillon_sim {

// The two ends of a local stream socket pair, closed on destruction.
class SocketPair {
 public:
  SocketPair();
  ~SocketPair();
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;
  int first() const { return fds_[0]; }
  int second() const { return fds_[1]; }

 private:
  int fds_[2] = {-1, -1};
};

class ModemLine {
 public:
  explicit ModemLine(size_t packet_record = TerminalSimulator::kDefaultPacketRecord);
  ~ModemLine();
  ModemLine(const ModemLine&) = delete;
  ModemLine& operator=(const ModemLine&) = delete;

  const std::string& host_path() const { return pty_.slave_path(); }
  ModemSimulator& modem() { return modem_; }
  // The far side. Add terminals before start().
  TerminalSimulator& terminals() { return terminals_; }
  // Starts the terminals, then the modem; stop() stops both.
  void start();
  void stop();

 private:
  platform::PseudoTerminal pty_;
  SocketPair far_side_;
  TerminalSimulator terminals_;
  ModemSimulator modem_;
};

}  // namespace quillon_sim
