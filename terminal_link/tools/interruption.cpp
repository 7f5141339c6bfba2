#include "interruption.h"

#include <poll.h>
#include <signal.h>

#include <ctime>

namespace quillon_tool {
namespace {

volatile sig_atomic_t g_interrupted = 0;

void note_signal(int) {
  g_interrupted = 1;
}

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void install_interruption_handlers() {
  struct sigaction action = {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND: a second Ctrl-C ends the program at once, whatever it is
  // waiting for. SA_RESTART keeps the library's reads and writes going.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool interrupted() {
  return g_interrupted != 0;
}

bool pause_unless_interrupted(int32_t ms) {
  // The signals stay blocked from the check until ppoll unblocks them, so
  // one that arrives in between still ends the wait at once.
  const sigset_t blocked = stop_signals();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  if (!interrupted()) {
    timespec span{ms / 1000, (ms % 1000) * 1000000L};
    ppoll(nullptr, 0, &span, &previous);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return !interrupted();
}

}  // namespace quillon_tool
