// Interruption by SIGINT, SIGTERM or SIGHUP. The signals are blocked in
// every thread (the library's threads inherit the mask) and taken by one
// thread of the tool, which records the signal, closes the connection so
// that a waiting library call returns at once, and wakes whoever polls
// wake_fd(). The main thread then ends with 128 + the signal's number.
#pragma once

namespace parleto_tool {

// Blocks the signals and starts the thread; call before any other thread
// exists (before the first library call).
void watch_interruptions();

// The signal taken, or 0. Once one was, returns after the connection was
// closed (the caller may then end the process).
int interruption();

// Readable once a signal was taken (never drained).
int interruption_fd();

// Called before the process ends: a signal from now on no longer touches
// the library.
void end_interruption_watch();

// Registers the terminal state to restore should the process have to end
// from the signal thread (a main thread that does not come back in time);
// fd < 0 clears it.
void set_terminal_to_restore(int fd, const void* termios_state);

}  // namespace parleto_tool
