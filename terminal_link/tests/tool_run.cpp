/*
 * Runs a program as a child process, collects its standard output and standard error, and gives
 * tests a fixture that points the tool at a simulated terminal. The Process constructor starts the
 * child, read_available moves what both streams hold into result_, and finish() waits for the end
 * and adds the exit status. A descriptor set to -1 marks a stream that has ended, and a pid_ of -1
 * a child already collected. ToolLine starts the simulator before each test and checks its
 * protocol violations afterwards.
 */
#include "tool_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace quillon_tool_test {
namespace {

constexpr int kFinishLimitMs = 30000;

// A steady clock, so setting the computer's time neither stretches nor cuts a limit.
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Appends what `fd` has; false at its end (a pseudo-terminal whose far side
// closed reports EIO).
bool drain(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<size_t>(got));
      continue;
    }
    // EAGAIN means empty for now, so the stream stays open. The descriptor must be non-blocking,
    // or read would hang here.
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    return false;
  }
}

}  // namespace

Process::Process(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment, bool stderr_on_terminal) {
  int out_pipe[2];
  // Close-on-exec keeps these ends out of other programs started meanwhile; a write end held
  // elsewhere would delay the end of the stream. dup2 gives the child copies without the flag.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  int err_child = -1;
  if (stderr_on_terminal) {
    err_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (err_fd_ < 0 || grantpt(err_fd_) != 0 || unlockpt(err_fd_) != 0) {
      throw std::runtime_error("posix_openpt");
    }
    err_child = ::open(ptsname(err_fd_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  } else {
    int err_pipe[2];
    if (pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    err_fd_ = err_pipe[0];
    err_child = err_pipe[1];
  }
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // The pointers refer to the strings in words, so words must not change after this. envp depends
  // on variables in the same way.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // The environment is made here: between fork and exec the child of a
  // process with threads (the simulator's) calls only what is safe there.
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text = *variable;
    const std::string name = text.substr(0, text.find('='));
    // A name the caller sets is left out here, so that it does not appear twice.
    if (name != "QUILLON_DEBUG" && environment.count(name) == 0) variables.push_back(text);
  }
  for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  pid_ = fork();
  if (pid_ == 0) {
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_child, STDERR_FILENO);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    dup2(null_fd, STDIN_FILENO);
    // The test process may block the stop signals for its simulator
    // threads; the program starts as from a shell.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and the output buffers copied
    // from the test process.
    _exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_child);
  out_fd_ = out_pipe[0];
  fcntl(out_fd_, F_SETFL, O_NONBLOCK);
  fcntl(err_fd_, F_SETFL, O_NONBLOCK);
}

Process::~Process() {
  // Still positive only when finish() has not collected the child, as when a test stops early.
  // Waiting after the kill leaves no zombie.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

void Process::read_available(int timeout_ms) {
  // poll ignores a negative descriptor and reports a hang-up without being asked, so ended streams
  // are skipped and a closing one is still drained.
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  if (::poll(fds, 2, timeout_ms) <= 0) return;
  if (out_fd_ >= 0 && fds[0].revents && !drain(out_fd_, result_.out)) {
    ::close(out_fd_);
    out_fd_ = -1;
  }
  if (err_fd_ >= 0 && fds[1].revents && !drain(err_fd_, result_.err)) {
    ::close(err_fd_);
    err_fd_ = -1;
  }
}

bool Process::wait_for_err(const std::string& text, int timeout_ms) {
  const int64_t end = now_ms() + timeout_ms;
  while (result_.err.find(text) == std::string::npos) {
    const int64_t left = end - now_ms();
    if (left <= 0 || err_fd_ < 0) return false;
    read_available(static_cast<int>(std::min<int64_t>(left, 100)));
  }
  return true;
}

void Process::send_signal(int signal) {
  kill(pid_, signal);
}

RunResult Process::finish() {
  const int64_t end = now_ms() + kFinishLimitMs;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (now_ms() > end) {
      ADD_FAILURE() << "the program did not end in time";
      kill(pid_, SIGKILL);
    }
    // Reading goes on during the wait: a program whose pipe is full would block and never end.
    read_available(20);
  }
  pid_ = -1;
  // What is left in the pipes once the program has gone.
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    const std::string before = result_.out + result_.err;
    read_available(0);
    // Gives up on a stream that is open but silent, since a process the program left behind may
    // still hold it.
    if (result_.out + result_.err == before) break;
  }
  result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result_;
}

RunResult run(const std::string& program, const std::vector<std::string>& arguments,
              const std::map<std::string, std::string>& environment) {
  Process process(program, arguments, environment);
  return process.finish();
}

// The expression becomes the arguments of a Python print, so several values come out separated by
// spaces, with no line feed at the end. A failure comes back as text, which then shows up in the
// caller's comparison.
std::string python_json(const std::string& json, const std::string& expression) {
  char path[] = "/tmp/quillon-json-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "mkstemp failed";
  if (::write(fd, json.data(), json.size()) != static_cast<ssize_t>(json.size())) {
    ::close(fd);
    return "write failed";
  }
  ::close(fd);
  const RunResult parsed = run(PYTHON_PATH, {"-c",
                                             "import json, sys\n"
                                             "v = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                                             "print(" +
                                                 expression + ", end='')",
                                             path});
  ::unlink(path);
  return parsed.status == 0 ? parsed.out : "python: " + parsed.err;
}

void ToolLine::SetUp() {
  sim.add_terminal('1', initial_terminal);
  sim.start();
}

void ToolLine::TearDown() {
  sim.stop();
  // The simulated terminal judges every byte the tool sent.
  EXPECT_EQ(sim.violations(), expected_violations) << sim.violation_log();
}

std::map<std::string, std::string> ToolLine::environment() const {
  return {{"COM1", pty.slave_path()}};
}

RunResult ToolLine::tool(const std::vector<std::string>& arguments) {
  return run(QUILLON_TOOL_PATH, arguments, environment());
}

bool ToolLine::eventually(const std::function<bool()>& condition) {
  const int64_t end = now_ms() + 5000;
  while (!condition()) {
    if (now_ms() > end) return false;
    usleep(10000);
  }
  return true;
}

quillon_sim::Terminal ToolLine::terminal() {
  // Returns a copy, so each call is a fresh snapshot and changes to it do not reach the simulator.
  return sim.with_terminal('1', [](quillon_sim::Terminal& t) { return t; });
}

}  // namespace quillon_tool_test
