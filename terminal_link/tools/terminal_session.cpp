#include "terminal_session.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "quillon.h"

namespace quillon_tool {
namespace {

constexpr int32_t kHighestPort = 511;
constexpr int32_t kDeviceAsPort = 1;
constexpr int32_t kDataBits = 8;
constexpr int32_t kNoParity = 0;
constexpr int32_t kOneStopBit = 1;
// A modem takes its time to connect: ringing, the far modem's answer, the
// carrier.
constexpr int32_t kDialTimeoutMs = 60000;
constexpr int32_t kHangUpTimeoutMs = 5000;

bool parse_port_number(const std::string& digits, int32_t& number) {
  if (digits.empty() || digits.size() > 3 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  number = std::atoi(digits.c_str());
  return number >= 1 && number <= kHighestPort;
}

// The library's text for `code` as this tool means it. The codes of the
// terminal commands and of the modem share values, and the text tells both
// ("nothing to send (modem: BUSY)"): a modem answer shows its own meaning,
// a terminal command's result the rest.
std::string meaning(int32_t code, bool modem_answer) {
  const std::string text = quillon_strerror(code);
  if (modem_answer) {
    const size_t start = text.find("modem: ");
    if (start == std::string::npos) return text;
    return text.substr(start, text.find_first_of(";)", start) - start);
  }
  const size_t modem = text.find("(modem: ");
  if (modem == std::string::npos) return text;
  const size_t end = text.find(')', modem);
  const std::string rest = end == std::string::npos ? "" : text.substr(end + 1);
  // A text that goes on after the modem's part keeps it: it is not clear
  // which part the rest belongs to.
  if (modem == 0 || !rest.empty()) return text;
  return text.substr(0, text.find_last_not_of(' ', modem - 1) + 1);
}

}  // namespace

bool choose_port(const std::string& value, PortChoice& choice, std::string& error) {
  std::string digits = value;
  if (value.size() > 3 && std::toupper(static_cast<unsigned char>(value[0])) == 'C' &&
      std::toupper(static_cast<unsigned char>(value[1])) == 'O' &&
      std::toupper(static_cast<unsigned char>(value[2])) == 'M') {
    digits = value.substr(3);
    if (!parse_port_number(digits, choice.number)) {
      error = "--port " + value + ": ports are COM1 to COM511";
      return false;
    }
  } else if (!parse_port_number(digits, choice.number)) {
    // A device path: the library opens port n as the device in variable
    // COMn.
    choice.number = kDeviceAsPort;
    choice.device = value;
    setenv("COM1", value.c_str(), 1);
    choice.name = "COM1 (" + value + ")";
    return true;
  }
  const std::string variable = "COM" + std::to_string(choice.number);
  const char* named = std::getenv(variable.c_str());
  choice.device = named && *named ? named : "/dev/ttyS" + std::to_string(choice.number - 1);
  choice.name = variable + " (" + choice.device + ")";
  return true;
}

TerminalSession::~TerminalSession() {
  close();
}

ExitStatus TerminalSession::open() {
  std::string error;
  if (!choose_port(invocation_.port, port_, error)) {
    std::fprintf(stderr, "quillon: %s\n", error.c_str());
    return kExitUsage;
  }
  if (invocation_.timeout_ms) HM_set_time_out(*invocation_.timeout_ms);
  if (invocation_.esc_delay_ms) HM_set_ESC_delay(*invocation_.esc_delay_ms);
  HM_set_power_saving_status(invocation_.power_saving ? 1 : 0);
  if (!HM_OpenCommPort(port_.number, invocation_.baud, kDataBits, kNoParity, kOneStopBit)) {
    message("cannot open the port at " + std::to_string(invocation_.baud) +
            " baud (QUILLON_DEBUG=1 tells why)");
    return kExitPortUnavailable;
  }
  open_ = true;
  if (invocation_.modem_number) {
    const std::string dial = "ATD" + *invocation_.modem_number;
    const int32_t answer = HC_modem_cmd(port_.number, dial.c_str(), kDialTimeoutMs);
    if (answer != QUILLON_MODEM_CONNECT) {
      std::fprintf(stderr, "quillon: %s: dialling %s: the modem answered %d (%s)\n",
                   port_.name.c_str(), invocation_.modem_number->c_str(), static_cast<int>(answer),
                   meaning(answer, true).c_str());
      close_port();
      return kExitUnreachable;
    }
    dialled_ = true;
  }
  return kExitOk;
}

ExitStatus TerminalSession::close() {
  ExitStatus status = kExitOk;
  if (open_ && dialled_) {
    dialled_ = false;
    // Back to command mode (the call stays up), then hang up.
    HC_modem_cmd_mode(port_.number, kHangUpTimeoutMs);
    const int32_t answer = HC_modem_cmd(port_.number, "ATH", kHangUpTimeoutMs);
    if (answer != QUILLON_MODEM_OK) {
      std::fprintf(stderr, "quillon: %s: hanging up: the modem answered %d (%s)\n",
                   port_.name.c_str(), static_cast<int>(answer), meaning(answer, true).c_str());
      status = kExitUnreachable;
    }
  }
  close_port();
  return status;
}

void TerminalSession::close_port() {
  if (open_) HM_CloseCommPort(port_.number);
  open_ = false;
}

ExitStatus TerminalSession::fail(const std::string& what, int32_t code) const {
  return fail_with(status_of_link_result(code), what, code);
}

ExitStatus TerminalSession::fail_with(ExitStatus status, const std::string& what,
                                      int32_t code) const {
  std::fprintf(stderr, "quillon: %s, terminal %c: %s: %d (%s)\n", port_.name.c_str(),
               invocation_.address, what.c_str(), static_cast<int>(code),
               meaning(code, false).c_str());
  return status;
}

void TerminalSession::message(const std::string& what) const {
  std::fprintf(stderr, "quillon: %s: %s\n", port_.name.c_str(), what.c_str());
}

}  // namespace quillon_tool
