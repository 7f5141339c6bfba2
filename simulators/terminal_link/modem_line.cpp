/*
 * Joins a modem and a line of simulated terminals by a local socket pair: one end is the modem's
 * far side, the other the terminals' line.
 */
#include "modem_line.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quillon_sim {

SocketPair::SocketPair() {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) {
    throw std::system_error(errno, std::generic_category(), "socketpair");
  }
}

SocketPair::~SocketPair() {
  close(fds_[0]);
  close(fds_[1]);
}

ModemLine::ModemLine(size_t packet_record)
    : terminals_(far_side_.second(), packet_record), modem_(pty_.master_fd(), far_side_.first()) {}

// The destructor body runs before the members are destroyed, so both sides stop while their
// descriptors are still open.
ModemLine::~ModemLine() {
  stop();
}

void ModemLine::start() {
  terminals_.start();
  modem_.start();
}

void ModemLine::stop() {
  modem_.stop();
  terminals_.stop();
}

}  // namespace quillon_sim
