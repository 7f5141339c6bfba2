#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/serial_port.h"
#include "printer_port.h"

namespace tessaly {
namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr std::string_view kLptPrefix = "LPT";
constexpr std::string_view kComPrefix = "COM";
constexpr std::string_view kPrnName = "PRN";
constexpr std::string_view kNulName = "NUL";
constexpr const char* kNullDevice = "/dev/null";
constexpr int kMaxPortNumber = 255;
constexpr mode_t kNewFileMode = 0644;

// The device name without "\\.\" before it or ":" after it.
std::string_view bare_device_name(std::string_view name) {
  if (name.starts_with(kDevicePrefix)) name.remove_prefix(kDevicePrefix.size());
  if (name.ends_with(':')) name.remove_suffix(1);
  return name;
}

bool starts_with_word(std::string_view name, std::string_view word) {
  if (name.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != word[i]) return false;
  }
  return true;
}

// n for "COMn" (n >= 0; any letter case), else -1.
int com_number(std::string_view name) {
  name = bare_device_name(name);
  if (name.size() <= kComPrefix.size() || !starts_with_word(name, kComPrefix)) return -1;
  int number = 0;
  for (size_t i = kComPrefix.size(); i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
    number = number * 10 + (name[i] - '0');
    if (number > kMaxPortNumber) return -1;
  }
  return number;
}

// n for "LPTn" (n >= 1), else 0. "PRN" is the system's name for LPT1.
int lpt_number(std::string_view name) {
  name = bare_device_name(name);
  if (name.size() == kPrnName.size() && starts_with_word(name, kPrnName)) return 1;
  if (name.size() <= kLptPrefix.size() || !starts_with_word(name, kLptPrefix)) return 0;
  int number = 0;
  for (size_t i = kLptPrefix.size(); i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    number = number * 10 + (name[i] - '0');
    if (number > kMaxPortNumber) return 0;
  }
  return number;
}

bool is_word(std::string_view name, std::string_view word) {
  return name.size() == word.size() && starts_with_word(name, word);
}

// Why a Windows device name that is no printer is refused; empty for any
// other name. Opened as a path, each would make a stray file.
std::string refusal_of(std::string_view name) {
  name = bare_device_name(name);
  if (is_word(name, "CON")) return "是控制台，不是打印机";
  if (is_word(name, "AUX")) return "不指明哪个串口（串口打印机写 COM1、COM2……）";
  if (is_word(name, "COM0")) return "不是串口（串口从 COM1 起编号）";
  if (is_word(name, "LPT0")) return "不是并口（并口从 LPT1 起编号）";
  return {};
}

// Regular files, and paths that will become one when created.
bool is_regular_file_target(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return errno == ENOENT;
  return S_ISREG(info.st_mode);
}

bool write_all(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) errno = EIO;  // no progress and no reason: call it an I/O error
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return true;
}

// A printer on a serial line must get the bit image byte for byte; the
// line's usual cooked output mode would turn a 0x0A column into CR LF, a tab
// into spaces, and so on. Other devices and files are left as they are.
bool send_bytes_unchanged(int fd) {
  if (!isatty(fd)) return true;
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return false;
  if (!(settings.c_oflag & OPOST)) return true;
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  return tcsetattr(fd, TCSANOW, &settings) == 0;
}

// Pushes the line out to a device. Devices such as a terminal line cannot be
// synced, which is no failure. A regular file needs no flush: what was
// written is in the file for every reader, and a sync per line would cost a
// disk write per line.
bool flush(int fd, bool regular_file) {
  if (regular_file) return true;
  return fsync(fd) == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP;
}

}  // namespace

PrinterPortName resolve_printer_port_name(std::string_view name) {
  if (std::string refusal = refusal_of(name); !refusal.empty()) {
    return {"", false, std::move(refusal)};
  }
  // NUL takes whatever it is sent, as on Windows.
  if (is_word(bare_device_name(name), kNulName)) return {kNullDevice, false, {}};
  // A serial receipt printer: the device the serial libraries open for COMn
  // (the variable COMn, else /dev/ttyS<n-1>), never created.
  if (const int com = com_number(name); com >= 0) {
    const std::string variable = std::string(kComPrefix) + std::to_string(com);
    const char* named = std::getenv(variable.c_str());
    return {platform::resolve_serial_port_name(variable), named && *named, {}};
  }
  const int number = lpt_number(name);
  if (number <= 0) return {std::string(name), true, {}};
  const std::string variable = std::string(kLptPrefix) + std::to_string(number);
  if (const char* path = std::getenv(variable.c_str()); path && *path) return {path, true, {}};
  return {"/dev/lp" + std::to_string(number - 1), false, {}};
}

PrinterPort::PrinterPort(std::string_view name) : name_(resolve_printer_port_name(name)) {}

// The first question about a line that did not print is which device was
// tried (LPTn may have fallen back to /dev/lp<n-1>) and what the system said.
void PrinterPort::trace_failure(const char* what, int error) {
  failure_ = name_.path + ": " + std::strerror(error);
  if (!wire_log_.enabled()) return;
  const std::string text = std::string("cannot ") + what + " the printer port " + failure_;
  wire_log_.note(text.c_str());
}

bool PrinterPort::send_line(std::span<const uint8_t> bytes) {
  if (!name_.refusal.empty()) {
    failure_ = name_.refusal;
    return false;
  }
  int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
  const bool regular_file = is_regular_file_target(name_.path);
  if (regular_file && name_.may_create) flags |= O_CREAT;
  if (regular_file) flags |= file_started_ ? O_APPEND : O_TRUNC;

  const int fd = open(name_.path.c_str(), flags, kNewFileMode);
  if (fd < 0) {
    trace_failure("open", errno);
    return false;
  }
  if (regular_file) file_started_ = true;
  wire_log_.bytes(">>", bytes.data(), bytes.size());
  const bool sent = send_bytes_unchanged(fd) && write_all(fd, bytes) && flush(fd, regular_file);
  if (!sent) trace_failure("write to", errno);
  const bool closed = close(fd) == 0;
  if (!closed) trace_failure("close", errno);
  return sent && closed;
}

}  // namespace tessaly
