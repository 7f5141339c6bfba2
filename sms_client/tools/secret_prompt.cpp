#include "secret_prompt.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "interruption.h"

namespace parleto_tool {
namespace {

// Longer lines are read whole but are no password the service takes.
constexpr size_t kLongestLine = 4096;

void write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<size_t>(wrote);
  }
}

// Echo off for as long as it lives.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    // ECHONL too: the newline the user types is echoed by us, once.
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
    set_terminal_to_restore(fd_, &saved_);
    changed_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (changed_) tcsetattr(fd_, TCSAFLUSH, &saved_);
    set_terminal_to_restore(-1, nullptr);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool changed_ = false;
};

}  // namespace

PromptResult prompt_secret(const std::string& prompt, std::string& secret) {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return PromptResult::kNoTerminal;
  secret.clear();
  PromptResult result = PromptResult::kEnded;
  {
    // Echo goes off first: what is typed as soon as the prompt shows must
    // not appear.
    EchoOff quiet(fd);
    write_all(fd, prompt);
    for (;;) {
      pollfd waits[2] = {{fd, POLLIN, 0}, {interruption_fd(), POLLIN, 0}};
      const int ready = poll(waits, interruption_fd() >= 0 ? 2 : 1, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) break;
      if (waits[1].revents) {
        result = PromptResult::kInterrupted;
        break;
      }
      char c = 0;
      const ssize_t got = read(fd, &c, 1);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) break;  // end of input: no password given
      if (c == '\n' || c == '\r') {
        result = PromptResult::kRead;
        break;
      }
      if (secret.size() < kLongestLine) secret.push_back(c);
    }
  }
  write_all(fd, "\n");
  close(fd);
  if (result != PromptResult::kRead) secret.assign(secret.size(), '\0'), secret.clear();
  return result;
}

}  // namespace parleto_tool
