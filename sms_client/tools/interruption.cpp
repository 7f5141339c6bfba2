#include "interruption.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "exit_status.h"
#include "parleto.h"

namespace parleto_tool {
namespace {

std::atomic<int> taken{0};
int wake_pipe[2] = {-1, -1};

// Shared with the signal thread, which may still run when the process
// ends: never destroyed.
struct Watch {
  std::mutex mutex;
  std::condition_variable changed;
  // Set once the signal thread's Sms_DisConnect returned: the process must
  // not end (and destroy the library's state) while that call runs.
  bool handled = false;
  // Set when the main thread is about to end the process: a signal then
  // leaves the library alone (its state is being destroyed).
  bool ending = false;
};
Watch* const watch_state = new Watch;

std::atomic<int> terminal_fd{-1};
termios terminal_state{};

// The main thread normally ends the process once its library call returned;
// should it not (a call that does not heed the close), this thread ends it.
constexpr auto kGraceForMainThread = std::chrono::seconds(5);

sigset_t watched_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

void watch(sigset_t set) {
  int signal_number = 0;
  while (sigwait(&set, &signal_number) != 0) {
  }
  taken.store(signal_number);
  {
    std::lock_guard<std::mutex> lock(watch_state->mutex);
    if (!watch_state->ending) Sms_DisConnect();
    watch_state->handled = true;
    watch_state->changed.notify_all();
  }
  const char byte = 1;
  while (write(wake_pipe[1], &byte, 1) < 0 && errno == EINTR) {
  }
  std::this_thread::sleep_for(kGraceForMainThread);
  if (const int fd = terminal_fd.load(); fd >= 0) tcsetattr(fd, TCSAFLUSH, &terminal_state);
  _exit(kExitSignalBase + signal_number);
}

}  // namespace

void watch_interruptions() {
  if (pipe2(wake_pipe, O_CLOEXEC) != 0) return;
  sigset_t set = watched_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(watch, set).detach();
}

int interruption() {
  const int signal_number = taken.load();
  if (signal_number) {
    std::unique_lock<std::mutex> lock(watch_state->mutex);
    watch_state->changed.wait_for(lock, kGraceForMainThread, [] { return watch_state->handled; });
  }
  return signal_number;
}

int interruption_fd() {
  return wake_pipe[0];
}

void end_interruption_watch() {
  std::lock_guard<std::mutex> lock(watch_state->mutex);
  watch_state->ending = true;
}

void set_terminal_to_restore(int fd, const void* termios_state) {
  if (fd >= 0) terminal_state = *static_cast<const termios*>(termios_state);
  terminal_fd.store(fd);
}

}  // namespace parleto_tool
