/*
 * Creates a pseudo-terminal and holds both ends open, with the slave raw at 9600 baud. The slave
 * has to be unlocked before it can be opened, so the constructor's order matters. The slave
 * descriptor kept here also serves to read the speed set by whichever program opens the slave
 * path.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/pseudo_terminal.h"
#include "platform/termios_speed.h"

namespace platform {

PseudoTerminal::PseudoTerminal() {
  master_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_fd_ < 0 || grantpt(master_fd_) != 0 || unlockpt(master_fd_) != 0) {
    // errno is saved before close can overwrite it. The destructor does not run when the
    // constructor throws, so each failure path closes what it opened.
    int e = errno;
    if (master_fd_ >= 0) close(master_fd_);
    throw std::system_error(e, std::generic_category(), "posix_openpt");
  }
  char name[128];
  if (ptsname_r(master_fd_, name, sizeof name) != 0) {
    int e = errno;
    close(master_fd_);
    throw std::system_error(e, std::generic_category(), "ptsname_r");
  }
  slave_path_ = name;
  // While this descriptor is open, another program closing the slave does not make reads on the
  // master fail with EIO.
  slave_keepalive_fd_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_keepalive_fd_ < 0) {
    int e = errno;
    close(master_fd_);
    throw std::system_error(e, std::generic_category(), "open slave");
  }
  termios t{};
  tcgetattr(slave_keepalive_fd_, &t);
  cfmakeraw(&t);
  tcsetattr(slave_keepalive_fd_, TCSANOW, &t);
  set_line_speed(slave_keepalive_fd_, 9600);
}

PseudoTerminal::~PseudoTerminal() {
  if (slave_keepalive_fd_ >= 0) close(slave_keepalive_fd_);
  if (master_fd_ >= 0) close(master_fd_);
}

unsigned PseudoTerminal::host_line_speed() const { return get_line_speed(slave_keepalive_fd_); }

}  // namespace platform
