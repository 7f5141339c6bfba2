#include "tool_reader.h"

#include <signal.h>
#include <stdlib.h>
#include <time.h>

namespace ferrund_tool {
namespace {

// A device path is opened as COM1: the library opens what the environment
// variable of a port name names.
constexpr const char* kPathPortName = "COM1";
constexpr int16_t kPathPort = 0;
// rf_init's port names: 0 to 19 are COM1 to COM20, anything else COM1.
constexpr int kLastPort = 19;
constexpr int kNoCardStatus = 1;

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

int exit_status_for(int result) {
  if (result == FERRUND_E_NO_LINK ||
      (result <= FERRUND_E_OPEN && result >= FERRUND_E_ACCESS_DENIED))
    return kExitNoReader;
  if (result == kNoCardStatus) return kExitNoCard;
  return kExitRefused;
}

std::string result_text(int result) {
  return std::to_string(result) + " (" + ferrund_strerror(result) + ")";
}

std::string describe(const ReaderAddress& address) {
  if (!address.device.empty()) return address.device;
  const int number = address.port >= 0 && address.port <= kLastPort ? address.port + 1 : 1;
  const std::string name = "COM" + std::to_string(number);
  const char* device = getenv(name.c_str());
  return "port " + std::to_string(address.port) + " (" + name + ", " +
         (device ? std::string(device) : "/dev/ttyS" + std::to_string(number - 1)) + ")";
}

ReaderHandle open_reader(const ReaderAddress& address) {
  if (!address.device.empty() && setenv(kPathPortName, address.device.c_str(), 1) != 0)
    return FERRUND_E_OPEN;
  const auto port = address.device.empty() ? static_cast<int16_t>(address.port) : kPathPort;
  return rf_init(port, address.baud);
}

void hold_stop_signals() {
  const sigset_t set = stop_signals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

bool stop_requested() {
  return wait_or_stop(0);
}

bool wait_or_stop(int milliseconds) {
  const sigset_t set = stop_signals();
  const timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // The signal stays taken: a stop is final.
  static bool stopped = false;
  if (!stopped) stopped = sigtimedwait(&set, nullptr, &wait) > 0;
  return stopped;
}

}  // namespace ferrund_tool
