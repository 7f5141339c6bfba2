// Ferrund benchmarks against the simulated reader on a pseudo-terminal, on
// the real clock:
//  1. CPU time the library spends while it waits: a start byte the reader
//     ignores (one 2000 ms read time-out) and a one-second beep (target:
//     under 5% of the wall time).
//  2. srd_alleeprom of all 512 bytes (13 exchanges, every byte written on its
//     own as the link requires) against a raw client doing the same
//     handshakes with one write per frame, on the same link, same run.
//  3. rf_encrypt of 4 KiB against OpenSSL's DES on the same data.
//  4. A whole 1K card read (16 authentications, 64 block reads) against the
//     simulated reader and card on a line that carries bytes at the line
//     speed (paced_line.h: the simulator does not pace its line itself),
//     against the wire time of the bytes that crossed it (target: ratio at
//     most 1.1).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "contactless_reader_sim/mifare_classic_card.h"
#include "contactless_reader_sim/reader_simulator.h"
#include "ferrund.h"
#include "frame_codec.h"
#include "key_load_codes.h"
#include "paced_line.h"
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

// Section 4 at one line speed; false when a call failed.
bool report_card_read(unsigned baud, int rounds) {
  platform::PseudoTerminal pty;
  bench::PacedLine line(pty.master_fd(), baud);
  contactless_sim::ReaderSimulator reader(line.device_fd());
  const auto codes = ferrund::placeholder_key_load_codes();
  reader.set_key_load_codes(
      contactless_sim::KeyLoadTable(codes.tables[0].begin(), codes.tables[0].end()));
  reader.insert_card(std::make_shared<contactless_sim::MifareClassicCard>());
  setenv("COM2", pty.slave_path().c_str(), 1);
  ReaderHandle handle = rf_init(1, static_cast<int32_t>(baud));
  if (handle <= 0) return false;
  const uint8_t key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (uint8_t sector = 0; sector < 16; ++sector) {
    if (rf_load_key(handle, 0, sector, key) != 0) return false;
  }
  std::vector<double> took_ms, wire_ms;
  uint8_t block[16];
  for (int round = 0; round < rounds; ++round) {
    uint32_t serial = 0;
    if (rf_card(handle, 1, &serial) != 0) return false;
    const long bytes_before = line.bytes_carried();
    const auto t = Clock::now();
    for (uint8_t sector = 0; sector < 16; ++sector) {
      if (rf_authentication(handle, 0, sector) != 0) return false;
      for (uint8_t i = 0; i < 4; ++i) {
        if (rf_read(handle, static_cast<uint8_t>(4 * sector + i), block) != 0) return false;
      }
    }
    took_ms.push_back(since_ms(t));
    // The receipt of the last reply may still be on its way.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    wire_ms.push_back(1000.0 * line.byte_time_s() *
                      static_cast<double>(line.bytes_carried() - bytes_before));
    rf_halt(handle);
  }
  rf_exit(handle);
  const double took = median(took_ms), wire = median(wire_ms);
  std::printf(
      "1K card read, 16 authentications + 64 block reads at %u baud: median %.1f ms; wire time "
      "of the same bytes %.1f ms; ratio %.3f (target <= 1.1)\n",
      baud, took, wire, took / wire);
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

  // 4. A whole card, at the line speed.
  if (!report_card_read(9600, 3) || !report_card_read(115200, 7)) {
    std::fprintf(stderr, "card read failed\n");
    return 1;
  }
  return 0;
}
