/*
 * Starts a program in a child process, captures what it writes and turns its end into an Outcome.
 * The environment is built by child_environment() before the fork, and the child goes straight on
 * to exec_child(). run() and Background read two pipes through drain(), while OnTerminal reads one
 * pseudo-terminal on which both outputs arrive mixed. Output is read before wait_child() is
 * called, since a program blocked on a full pipe would not end. finish() resets pid_, which tells
 * the destructor that the child is already reaped.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace parleto_tool_test {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> child_environment(const Environment& environment) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (name.rfind("PARLETO_", 0) == 0 || name == "HOME" || name == "XDG_CONFIG_HOME") continue;
    // A name the caller sets is left out of the copy, so it appears once, with the caller's value.
    if (environment.count(name)) continue;
    out.push_back(text);
  }
  for (const auto& [name, value] : environment) out.push_back(name + "=" + value);
  // Under ThreadSanitizer a program whose threads still run at its end
  // (the tool's signal thread does) sleeps a second there; dozens of runs
  // per test make that the whole of the time.
  bool tsan_options = false;
  // Runs after both sources are merged, so options from the test's environment or the caller are
  // kept and extended.
  for (std::string& entry : out) {
    if (entry.rfind("TSAN_OPTIONS=", 0) == 0) {
      entry += ":atexit_sleep_ms=0";
      tsan_options = true;
    }
  }
  if (!tsan_options) out.push_back("TSAN_OPTIONS=atexit_sleep_ms=0");
  return out;
}

// In the child: never returns.
[[noreturn]] void exec_child(const std::vector<std::string>& argv,
                             const std::vector<std::string>& environment) {
  // The pointers refer to the callers' strings, which live until execve() replaces the process;
  // both arrays must end with a null pointer.
  std::vector<char*> args, env;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  // The test's blocked or ignored signals are not the program's.
  sigset_t none;
  sigemptyset(&none);
  // Both the signal mask and ignored signals survive execve(), so they have to be reset here.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGINT, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  execve(args[0], args.data(), env.data());
  // Reached only when execve() failed. _exit() skips the exit handlers and stdio buffers copied
  // from the test process; 127 is the shell's status for a command it cannot run.
  _exit(127);
}

// Follows the shell's numbering: death by SIGINT (2) gives 130, the same number as a program that
// exits with 130 itself.
int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Waits for the child, killing it after `limit`.
int wait_child(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int raw = 0;
    // Asked before the deadline is looked at, so a child that has already ended gives its real
    // status even when the limit has passed.
    const pid_t done = waitpid(pid, &raw, WNOHANG);
    if (done == pid) return decode_status(raw);
    if (done < 0 && errno != EINTR) return -1;
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "the program did not end in time; killed";
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait ends, and it leaves no zombie behind.
      waitpid(pid, &raw, 0);
      return -1;
    }
    usleep(2000);
  }
}

// Reads whatever `fd` has within `wait`; false at its end.
bool drain(int fd, std::string& into, int wait_ms) {
  pollfd p{fd, POLLIN, 0};
  // Nothing arriving in time is not the end: true means "ask again", and the callers' deadlines
  // bound the repetition.
  if (poll(&p, 1, wait_ms) <= 0) return true;
  char buffer[4096];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0) into.append(buffer, static_cast<size_t>(got));
  // A pipe ends with a read of 0, a pseudo-terminal with the error EIO; both give false.
  return got > 0 || (got < 0 && (errno == EINTR || errno == EAGAIN));
}

pid_t spawn_with_pipes(const std::vector<std::string>& argv, const Environment& environment,
                       int in_fd, int& out_fd, int& err_fd) {
  int out[2], err[2];
  // Close-on-exec removes the original descriptors at execve(); the copies made by dup2() do not
  // inherit the flag and stay open as the program's outputs.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return -1;
  const std::vector<std::string> env = child_environment(environment);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal
    dup2(in_fd, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    exec_child(argv, env);
  }
  // The parent must give up its write ends, or drain() would never see the end of either pipe.
  close(out[1]);
  close(err[1]);
  out_fd = out[0];
  err_fd = err[0];
  return pid;
}

}  // namespace

Outcome run(const std::vector<std::string>& argv, const Environment& environment,
            const std::string& input, std::chrono::milliseconds limit) {
  Outcome outcome;
  // The input goes through a file: the program may not read it at all.
  char path[] = "/tmp/parleto-tool-input-XXXXXX";
  const int in_fd = mkstemp(path);
  if (in_fd < 0) {
    ADD_FAILURE() << "no input file";
    return outcome;
  }
  // The open descriptor keeps the file alive, so nothing is left in /tmp however the test ends.
  unlink(path);
  if (write(in_fd, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    ADD_FAILURE() << "input not written";
  // The child shares this file offset; without the rewind it would start reading after the input
  // and find nothing.
  lseek(in_fd, 0, SEEK_SET);
  int out_fd = -1, err_fd = -1;
  const pid_t pid = spawn_with_pipes(argv, environment, in_fd, out_fd, err_fd);
  close(in_fd);
  if (pid < 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return outcome;
  }
  const auto deadline = Clock::now() + limit;
  bool out_open = true, err_open = true;
  while ((out_open || err_open) && Clock::now() < deadline) {
    // Both pipes are served in turn so that neither fills up. While both are open only the second
    // call waits; once standard error has ended, this one waits instead, which keeps the loop from
    // spinning.
    if (out_open) out_open = drain(out_fd, outcome.out, err_open ? 0 : 10);
    if (err_open) err_open = drain(err_fd, outcome.err, 10);
  }
  outcome.status = wait_child(pid, deadline);
  close(out_fd);
  close(err_fd);
  return outcome;
}

Background::Background(const std::vector<std::string>& argv, const Environment& environment) {
  const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_ = spawn_with_pipes(argv, environment, null_fd, out_fd_, err_fd_);
  close(null_fd);
  if (pid_ < 0) ADD_FAILURE() << "cannot start " << argv[0];
}

Background::~Background() {
  // Still positive only when finish() was not called; after it the number may belong to another
  // process.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

bool Background::wait_for_lines(size_t lines, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    size_t seen = 0;
    // Counts newlines over everything read so far, so an unfinished last line does not count:
    // "a\nb" holds one line.
    for (char c : out_) seen += c == '\n';
    if (seen >= lines) return true;
    if (Clock::now() > deadline || !drain(out_fd_, out_, 10)) return false;
  }
}

void Background::signal(int number) {
  if (pid_ > 0) kill(pid_, number);
}

Outcome Background::finish(std::chrono::milliseconds limit) {
  Outcome outcome;
  const auto deadline = Clock::now() + limit;
  bool out_open = true, err_open = true;
  while ((out_open || err_open) && Clock::now() < deadline) {
    if (out_open) out_open = drain(out_fd_, out_, err_open ? 0 : 10);
    if (err_open) err_open = drain(err_fd_, outcome.err, 10);
  }
  // Includes what wait_for_lines() had already read, not just the rest.
  outcome.out = out_;
  outcome.status = wait_child(pid_, deadline);
  pid_ = -1;
  return outcome;
}

OnTerminal::OnTerminal(const std::vector<std::string>& argv, const Environment& environment) {
  const std::vector<std::string> env = child_environment(environment);
  pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
  if (pid_ == 0) exec_child(argv, env);
  if (pid_ < 0) ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
}

OnTerminal::~OnTerminal() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void OnTerminal::read_available(std::chrono::milliseconds wait) {
  drain(master_, screen_, static_cast<int>(wait.count()));
}

bool OnTerminal::wait_for(const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // Searches the whole screen from its start, so text shown before the call is found at once.
  while (screen_.find(text) == std::string::npos) {
    if (Clock::now() > deadline) return false;
    read_available(std::chrono::milliseconds(10));
  }
  return true;
}

void OnTerminal::type(const std::string& keys) {
  if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
    ADD_FAILURE() << "typing failed";
}

bool OnTerminal::echoing() const {
  termios state{};
  // The master side reports the settings the program changed on its own side, and it stays open
  // after finish(), so the state left behind can still be asked for.
  if (tcgetattr(master_, &state) != 0) return false;
  return (state.c_lflag & ECHO) != 0;
}

Outcome OnTerminal::finish(std::chrono::milliseconds limit) {
  Outcome outcome;
  const auto deadline = Clock::now() + limit;
  // Everything the program wrote, until the terminal ends (EIO) once the
  // program and its children are gone.
  while (Clock::now() < deadline) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    screen_.append(buffer, static_cast<size_t>(got));
  }
  outcome.status = wait_child(pid_, deadline);
  pid_ = -1;
  outcome.out = screen_;
  return outcome;
}

}  // namespace parleto_tool_test
