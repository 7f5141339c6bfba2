/*
 * Starts Xvfb and lets it choose a free display number, which it reports through a pipe. The
 * constructor blocks until the number arrives; on failure the display name stays empty. The
 * destructor ends the process.
 */
#include "xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace velmora::testing {
namespace {

constexpr int kStartLimitMs = 20000;  // generous: the machine may be busy

// Reads the display number Xvfb writes, up to its newline.
std::string read_display_number(int fd) {
  std::string number;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    // The limit applies to each byte. "99" and a newline give "99", which the constructor turns
    // into ":99".
    if (poll(&ready, 1, kStartLimitMs) <= 0) return {};
    char c = 0;
    if (read(fd, &c, 1) != 1) return {};
    if (c == '\n') return number;
    number.push_back(c);
  }
}

}  // namespace

XvfbServer::XvfbServer() {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return;
  // The child inherits the write end under the same number, so the number can be passed as text.
  std::string fd_text = std::to_string(pipe_fds[1]);
  const char* argv[] = {"Xvfb",    "-displayfd", fd_text.c_str(), "-nolisten", "tcp",
                        "-screen", "0",          "640x480x24",    nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With this copy left open, the read would never see the end of the pipe if Xvfb died early.
  close(pipe_fds[1]);
  if (spawned != 0) {
    pid_ = -1;
  } else {
    std::string number = read_display_number(pipe_fds[0]);
    if (!number.empty()) display_name_ = ":" + number;
  }
  close(pipe_fds[0]);
}

XvfbServer::~XvfbServer() {
  // Zero or a negative number would make kill() signal a whole group of processes.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

}  // namespace velmora::testing
