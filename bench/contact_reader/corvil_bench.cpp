// Corvil benchmarks, against the simulated reader on a pseudo-terminal, on
// the real clock:
//  1. CPU time the library spends while a receive waits out its 2000 ms
//     first-byte limit (target: under 5% of the wall time).
//  2. A full 384-byte srd_eeprom (three exchanges) compared with a raw
//     client of the same bytes (raw_client.h: one write per command frame,
//     block reads of each reply) over the same pseudo-terminal, in the same
//     run, the two alternating round by round. The library's own time per
//     exchange is the median of the rounds' differences over the exchanges
//     (target: under 100 microseconds).
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_timing.h"
#include "corvil.h"
#include "corvil_sim/links.h"
#include "corvil_sim/reader.h"
#include "raw_client.h"

namespace {

using bench_timing::Clock;
using bench_timing::median;
using bench_timing::since_ms;
using bench_timing::thread_cpu_ms;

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
  ic_exit(handle);

  // 2. srd_eeprom against the raw client, alternating, same link. The port
  // is opened outside the timed part of each round.
  constexpr int kRounds = 51;
  std::vector<double> library_ms, raw_ms, own_ms;
  std::vector<uint8_t> buffer(384);
  size_t exchanges = 0;
  for (int i = 0; i < kRounds; ++i) {
    handle = ic_init(0, 9600);
    if (handle <= 0) return 1;
    reader.clear_received_frames();
    auto t = Clock::now();
    if (srd_eeprom(handle, 0, 384, buffer.data()) != 0) {
      std::fprintf(stderr, "srd_eeprom failed\n");
      return 1;
    }
    library_ms.push_back(since_ms(t));
    ic_exit(handle);
    const auto frames = reader.take_received_frames();
    exchanges = frames.size();

    corvil_bench::RawClient raw(link.device_path(), B9600);
    if (!raw.ok()) return 1;
    t = Clock::now();
    for (const auto& frame : frames) {
      if (!raw.exchange(frame)) {
        std::fprintf(stderr, "raw exchange failed\n");
        return 1;
      }
    }
    raw_ms.push_back(since_ms(t));
    own_ms.push_back(library_ms.back() - raw_ms.back());
  }
  const double lib = median(library_ms), raw = median(raw_ms);
  std::printf(
      "srd_eeprom 384 bytes (%zu exchanges): median %.3f ms; raw client of the same bytes: "
      "median %.3f ms; ratio %.2f; library's own time %.1f us per exchange (target < 100)\n",
      exchanges, lib, raw, lib / raw, 1000.0 * median(own_ms) / static_cast<double>(exchanges));
  return 0;
}
