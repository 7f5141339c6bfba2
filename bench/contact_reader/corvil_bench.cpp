// Corvil benchmarks, against the simulated reader on a pseudo-terminal, on
// the real clock:
//  1. CPU time the library spends while a receive waits out its 2000 ms
//     first-byte limit (target: under 5% of the wall time).
//  2. A full 384-byte srd_eeprom compared with a minimal raw exchange of the
//     same bytes (one write per command frame, block reads of each reply)
//     over the same pseudo-terminal, in the same run.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_timing.h"
#include "corvil.h"
#include "corvil_sim/links.h"
#include "corvil_sim/reader.h"
#include "platform/serial_port.h"

namespace {

using bench_timing::Clock;
using bench_timing::median;
using bench_timing::since_ms;
using bench_timing::thread_cpu_ms;

std::vector<uint8_t> read_frame_command(uint16_t address, uint8_t count) {
  std::vector<uint8_t> f = {0xAA,
                            0xB7,
                            0x00,
                            0x07,
                            0x80,
                            0x00,
                            0x00,
                            static_cast<uint8_t>(address >> 8),
                            static_cast<uint8_t>(address),
                            0x00,
                            count};
  uint8_t x = 0;
  for (uint8_t b : f) x ^= b;
  f.push_back(x);
  return f;
}

// The same three exchanges srd_eeprom makes, done as plainly as possible.
bool raw_exchange(platform::SerialPort& port) {
  const std::pair<uint16_t, uint8_t> pieces[] = {{0x0000, 144}, {0x0090, 144}, {0x0120, 96}};
  uint8_t reply[160];
  for (auto [address, count] : pieces) {
    auto frame = read_frame_command(address, count);
    if (port.write(frame.data(), frame.size()) != static_cast<long>(frame.size())) return false;
    const size_t want = count + 5u;
    size_t got = 0;
    while (got < want) {
      long r = port.read(reply + got, want - got);
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
  }
  return true;
}

}  // namespace

int main() {
  corvil_sim::Reader reader;
  corvil_sim::SerialLink link(reader);
  setenv("COM1", link.device_path().c_str(), 1);
  unsetenv("CORVIL_USB_DEVICE");

  // 1. An idle receive.
  int32_t handle = ic_init(0, 9600);
  if (handle <= 0) {
    std::fprintf(stderr, "ic_init failed: %d\n", handle);
    return 1;
  }
  reader.inject({.silent_replies = 1});
  int16_t state = 0;
  const double cpu_start = thread_cpu_ms();
  const auto wall_start = Clock::now();
  const int16_t timeout_result = get_status0(handle, &state);
  const double wall_ms = since_ms(wall_start);
  const double cpu_ms = thread_cpu_ms() - cpu_start;
  std::printf(
      "idle receive: result %d, wall %.0f ms, library CPU %.2f ms = %.3f%% of wall "
      "(target < 5%%)\n",
      timeout_result, wall_ms, cpu_ms, 100.0 * cpu_ms / wall_ms);

  // 2. srd_eeprom against the raw exchange, alternating, same link.
  constexpr int kRounds = 15;
  std::vector<double> library_ms, raw_ms;
  std::vector<uint8_t> buffer(384);
  for (int i = 0; i < kRounds; ++i) {
    auto t = Clock::now();
    if (srd_eeprom(handle, 0, 384, buffer.data()) != 0) {
      std::fprintf(stderr, "srd_eeprom failed\n");
      return 1;
    }
    library_ms.push_back(since_ms(t));
  }
  ic_exit(handle);

  platform::OpenResult open_result;
  auto port = platform::open_serial_port("COM1", open_result);
  if (!port) return 1;
  port->set_timeouts({200, 200, 0, 0, 200});
  for (int i = 0; i < kRounds; ++i) {
    auto t = Clock::now();
    if (!raw_exchange(*port)) {
      std::fprintf(stderr, "raw exchange failed\n");
      return 1;
    }
    raw_ms.push_back(since_ms(t));
  }
  const double lib = median(library_ms), raw = median(raw_ms);
  std::printf(
      "srd_eeprom 384 bytes: median %.2f ms; raw write/read of the same bytes: "
      "median %.2f ms; ratio %.2f\n",
      lib, raw, lib / raw);
  return 0;
}
