// Ferrund benchmarks against the simulated reader on a pseudo-terminal, on
// the real clock:
//  1. CPU time the library spends while it waits: a start byte the reader
//     ignores (one 2000 ms read time-out) and a one-second beep (target:
//     under 5% of the wall time).
//  2. srd_alleeprom of all 512 bytes (13 exchanges, every byte written on its
//     own as the link requires) against a raw client doing the same
//     handshakes with one write per frame, on the same link, same run.
//  3. rf_encrypt of 4 KiB against OpenSSL's DES on the same data.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_timing.h"
#include "contactless_reader_sim/reader_simulator.h"
#include "ferrund.h"
#include "frame_codec.h"
#include "platform/pseudo_terminal.h"
#include "platform/serial_port.h"

namespace {

using bench_timing::Clock;
using bench_timing::median;
using bench_timing::since_ms;
using bench_timing::thread_cpu_ms;
using Bytes = std::vector<uint8_t>;

template <typename Call>
void report_idle_share(const char* what, Call call) {
  const double cpu_start = thread_cpu_ms();
  const auto wall_start = Clock::now();
  const int result = call();
  const double wall_ms = since_ms(wall_start);
  const double cpu_ms = thread_cpu_ms() - cpu_start;
  std::printf("%s: result %d, wall %.0f ms, library CPU %.2f ms = %.3f%% of wall (target < 5%%)\n",
              what, result, wall_ms, cpu_ms, 100.0 * cpu_ms / wall_ms);
}

bool read_exactly(platform::SerialPort& port, uint8_t* out, size_t n) {
  return port.read(out, n) == static_cast<long>(n);
}

// One memory-read exchange done plainly: the frame in one write, the reply
// read as it comes; the same handshakes as the library.
bool raw_read_chunk(platform::SerialPort& port, uint8_t sequence, uint16_t offset, uint8_t count) {
  const uint8_t data[3] = {static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8), count};
  const Bytes line = ferrund::stuff_body(
      ferrund::build_command_body(sequence, 0x37, sizeof data, data, ferrund::kCheckXor));
  uint8_t byte = ferrund::kStx;
  if (port.write(&byte, 1) != 1 || !read_exactly(port, &byte, 1)) return false;  // go-ahead
  if (port.write(line.data(), line.size()) != static_cast<long>(line.size())) return false;
  if (!read_exactly(port, &byte, 1)) return false;  // receipt
  if (!read_exactly(port, &byte, 1) || byte != ferrund::kStx) return false;
  byte = ferrund::kGoAhead;
  port.write(&byte, 1);
  uint8_t reply[2 * 160];
  size_t got = 0;
  for (;;) {  // until DLE and the byte after it, outside doubled DLEs
    long r = port.read(reply + got, 1);
    if (r != 1) return false;
    ++got;
    size_t dles = 0;
    for (size_t i = got - 1; i > 0 && reply[i - 1] == ferrund::kDle; --i) ++dles;
    if (reply[got - 1] != ferrund::kDle && dles % 2 == 1) break;
    if (got == sizeof reply) return false;
  }
  byte = ferrund::kReceipt;
  return port.write(&byte, 1) == 1;
}

bool raw_read_all(platform::SerialPort& port, uint8_t& sequence) {
  for (uint16_t offset = 0; offset < FERRUND_MEMORY_SIZE; offset += 40) {
    const uint8_t count = static_cast<uint8_t>(std::min<int>(40, FERRUND_MEMORY_SIZE - offset));
    if (!raw_read_chunk(port, sequence++, offset, count)) return false;
  }
  return true;
}

}  // namespace

int main() {
  platform::PseudoTerminal pty;
  contactless_sim::ReaderSimulator reader(pty.master_fd());
  setenv("COM1", pty.slave_path().c_str(), 1);

  ReaderHandle handle = rf_init(0, 115200);
  if (handle <= 0) {
    std::fprintf(stderr, "rf_init failed: %d\n", handle);
    return 1;
  }

  // 1. Waiting.
  contactless_sim::CommandFault late;
  late.ignored_start_bytes = 1;
  reader.queue_fault(late);
  report_idle_share("ignored start byte (2000 ms read)", [&] { return rf_setport(handle, 1); });
  report_idle_share("rf_beep 100 (1000 ms wait)", [&] { return rf_beep(handle, 100); });

  // 2. Whole memory through the library against the raw client.
  constexpr int kRounds = 15;
  std::vector<double> library_ms, raw_ms;
  Bytes memory(FERRUND_MEMORY_SIZE);
  for (int i = 0; i < kRounds; ++i) {
    auto t = Clock::now();
    if (srd_alleeprom(handle, 0, FERRUND_MEMORY_SIZE, memory.data()) != 0) {
      std::fprintf(stderr, "srd_alleeprom failed\n");
      return 1;
    }
    library_ms.push_back(since_ms(t));
  }
  rf_exit(handle);

  platform::OpenResult opened;
  auto port = platform::open_serial_port("COM1", opened);
  if (!port) return 1;
  platform::LineSettings settings;
  settings.baud = 115200;
  port->set_settings(settings);
  port->set_timeouts({2000, 0, 2000, 0, 700});
  uint8_t sequence = 0;
  for (int i = 0; i < kRounds; ++i) {
    auto t = Clock::now();
    if (!raw_read_all(*port, sequence)) {
      std::fprintf(stderr, "raw exchange failed\n");
      return 1;
    }
    raw_ms.push_back(since_ms(t));
  }
  const double lib = median(library_ms), raw = median(raw_ms);
  std::printf(
      "srd_alleeprom 512 bytes (13 exchanges): median %.2f ms; raw client, same frames: "
      "median %.2f ms; ratio %.2f\n",
      lib, raw, lib / raw);

  // 3. DES.
  constexpr size_t kDataSize = 4096;
  constexpr int kDesRounds = 200;
  Bytes data(kDataSize), out(kDataSize), oracle(kDataSize);
  for (size_t i = 0; i < kDataSize; ++i) data[i] = static_cast<uint8_t>(i * 7);
  const uint8_t key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
  std::vector<double> ours_ms, openssl_ms;
  for (int round = 0; round < kDesRounds; ++round) {
    auto t = Clock::now();
    rf_encrypt(key, data.data(), kDataSize, out.data());
    ours_ms.push_back(since_ms(t));
    t = Clock::now();
    DES_cblock oracle_key;
    std::memcpy(oracle_key, key, 8);
    DES_key_schedule schedule;
    DES_set_key_unchecked(&oracle_key, &schedule);
    for (size_t i = 0; i < kDataSize; i += 8) {
      DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(data.data() + i),
                      reinterpret_cast<DES_cblock*>(oracle.data() + i), &schedule, DES_ENCRYPT);
    }
    openssl_ms.push_back(since_ms(t));
  }
  if (out != oracle) {
    std::fprintf(stderr, "DES results differ\n");
    return 1;
  }
  const double ours = median(ours_ms), theirs = median(openssl_ms);
  std::printf("rf_encrypt 4 KiB: median %.3f ms; OpenSSL DES ECB: median %.3f ms; ratio %.1f\n",
              ours, theirs, ours / theirs);
  return 0;
}
