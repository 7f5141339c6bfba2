#include "reader_ports.h"

#include "platform/handle_table.h"

namespace ferrund {
namespace {

constexpr int kFirstPort = 0;
constexpr int kLastPort = 19;
// Handles look like the small multiples of four Windows hands out.
constexpr int32_t kFirstHandle = 0x40;
constexpr int32_t kHandleStep = 4;

platform::HandleTable<LinePort>& ports() {
  static platform::HandleTable<LinePort> table(kFirstHandle, kHandleStep, {});
  return table;
}

}  // namespace

std::string port_name_for(int port) {
  // Port 9 gives number 10, while -1 and 20 both fall back to 1.
  int number = (port >= kFirstPort && port <= kLastPort) ? port + 1 : 1;
  return platform::windows_com_name(number);
}

ReaderHandle register_port(std::unique_ptr<platform::SerialPort> port) {
  return ports().add(std::make_unique<LinePort>(std::move(port)));
}

LinePort* find_port(ReaderHandle handle) {
  return ports().find(handle);
}

bool close_port(ReaderHandle handle) {
  return ports().remove(handle);
}

}  // namespace ferrund
