// The ferrund tool's reader: opening it as ferrund-dump does (a port number
// or a device path), the name of the device for messages, the exit status of
// each kind of failure, and Ctrl-C between library calls.
#pragma once

#include <cstdint>
#include <string>

#include "ferrund.h"

namespace ferrund_tool {

// Exit statuses (documented in ferrund(1)).
constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;   // the card or reader refused, a check failed
constexpr int kExitUsage = 2;     // bad command line
constexpr int kExitNoReader = 3;  // the reader cannot be opened or stopped answering
constexpr int kExitNoCard = 4;    // no card in the field
constexpr int kExitFile = 5;      // a file cannot be read or written
constexpr int kExitInterrupted = 130;

// The exit status for a library result that is a failure.
int exit_status_for(int result);

// "-17 (no go-ahead ...)": a result with its meaning from ferrund_strerror.
std::string result_text(int result);

struct ReaderAddress {
  int port = 0;        // rf_init's port number
  std::string device;  // a device path, opened as port 0 (COM1); empty: use `port`
  int baud = 9600;
};

// "/dev/ttyUSB0", or "port 2 (COM3, /dev/ttyS2)": the device as the library
// will open it.
std::string describe(const ReaderAddress& address);

// Opens the reader; a handle, or a negative rf_init result.
ReaderHandle open_reader(const ReaderAddress& address);

// SIGINT and SIGTERM are held back while the library talks to the reader
// and taken between its calls: a call is never cut in the middle of an
// exchange.
void hold_stop_signals();
bool stop_requested();
// Waits `milliseconds` in the OS; true when a stop signal came first.
bool wait_or_stop(int milliseconds);

}  // namespace ferrund_tool
