// Pseudo-terminal pairs for simulators: the simulator speaks on the master
// side, the library under test opens the slave path like a serial device.
#pragma once

#include <string>

namespace platform {

class PseudoTerminal {
 public:
  // Opens a new pair in raw mode. Throws std::system_error on failure.
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int master_fd() const { return master_fd_; }
  const std::string& slave_path() const { return slave_path_; }
  // The line speed the slave side (the host) has set, in baud.
  unsigned host_line_speed() const;

 private:
  int master_fd_ = -1;
  // Held open so the master never sees a hang-up between two opens of the
  // slave by the host.
  int slave_keepalive_fd_ = -1;
  std::string slave_path_;
};

}  // namespace platform
