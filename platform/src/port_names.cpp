#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/serial_port.h"

namespace platform {
namespace {

// Returns n for "COMn" or "\\.\COMn" (any letter case), else -1.
int com_number(std::string_view name) {
  if (name.starts_with("\\\\.\\")) name.remove_prefix(4);
  if (name.size() < 4) return -1;
  for (int i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return -1;
  }
  int number = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i])) || number > 100000) return -1;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

}  // namespace

std::string resolve_serial_port_name(std::string_view name) {
  int number = com_number(name);
  if (number < 0) return std::string(name);
  // There is no COM0: it names no device (rather than a file "COM0" in the
  // working directory).
  if (number == 0) return {};
  std::string variable = "COM" + std::to_string(number);
  if (const char* path = std::getenv(variable.c_str()); path && *path) return path;
  return "/dev/ttyS" + std::to_string(number - 1);
}

std::string windows_com_name(int number) {
  std::string name = "COM" + std::to_string(number);
  return number >= 10 ? "\\\\.\\" + name : name;
}

}  // namespace platform
