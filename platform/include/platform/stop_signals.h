// Stopping a standalone program (the simulators) on SIGINT or SIGTERM.
#pragma once

#include <pthread.h>
#include <signal.h>

namespace platform {

// Blocks SIGINT and SIGTERM in the calling thread, and so in every thread it
// starts afterwards, and returns the set for sigwait / sigtimedwait. Call it
// before starting any thread, so only the waiting thread sees the signals.
inline sigset_t block_stop_signals() {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  return stop_signals;
}

}  // namespace platform
