// Ferrund benchmarks against the simulated reader on a pseudo-terminal, on
// the real clock:
//  1. CPU time the library spends while it waits: a start byte the reader
//     ignores (one 2000 ms read time-out) and a one-second beep (target:
//     under 5% of the wall time).
//  2. srd_alleeprom of all 512 bytes (13 exchanges) against a raw client
//     doing the same handshakes, on the same link, same run.
//  3. rf_encrypt of 4 KiB against OpenSSL's DES on the same data.
//  4. A whole 1K card read (16 authentications, 64 block reads) against the
//     simulated reader and card on a line that carries bytes at the line
//     speed (paced_line.h: the simulator does not pace its line itself),
//     against the wire time of the bytes that crossed it (targets: 1.05 at
//     9600 baud, 1.1 at 115200), and against a raw client doing the same
//     exchanges on the same line and reader (target: the library's own time
//     under 100 us per exchange).
//  5. The line harness's own floor: single bytes echoed at once by a peer
//     through the same relay, against their wire time, with and without a
//     line speed to keep.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <fcntl.h>
#include <openssl/des.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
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

// A raw client of the link: each frame in one write, replies read as they
// arrive, no trace, no retries: the least any host can do for the same
// bytes, as the baseline of the library's own time.
class RawClient {
 public:
  explicit RawClient(platform::SerialPort& port) : port_(port) {}

  // One exchange; the reply data go to `reply` (nullptr: dropped). False on
  // any failure or a non-zero status.
  bool exchange(uint8_t command, const Bytes& data, uint8_t* reply = nullptr) {
    const Bytes line = ferrund::stuff_body(ferrund::build_command_body(
        sequence_++, command, static_cast<uint8_t>(data.size()), data.data(), ferrund::kCheckXor));
    uint8_t byte = ferrund::kStx;
    if (!send(&byte, 1) || !next(byte)) return false;                  // go-ahead
    if (!send(line.data(), line.size()) || !next(byte)) return false;  // receipt
    if (!next(byte) || byte != ferrund::kStx) return false;
    byte = ferrund::kGoAhead;
    if (!send(&byte, 1)) return false;
    Bytes body;
    for (;;) {  // until DLE and the byte after it, outside doubled DLEs
      if (!next(byte)) return false;
      if (byte == ferrund::kDle) {
        if (!next(byte)) return false;
        if (byte != ferrund::kDle) break;
      }
      body.push_back(byte);
    }
    byte = ferrund::kReceipt;
    if (!send(&byte, 1)) return false;
    if (body.size() < 4 || body[1] != 0) return false;
    if (reply) std::memcpy(reply, body.data() + 3, body[2]);
    return true;
  }

 private:
  bool send(const uint8_t* bytes, size_t n) {
    return port_.write(bytes, n) == static_cast<long>(n);
  }
  bool next(uint8_t& byte) {
    if (at_ == end_) {
      const long got = port_.read(buffer_, sizeof buffer_);
      if (got <= 0) return false;
      at_ = 0;
      end_ = static_cast<size_t>(got);
    }
    byte = buffer_[at_++];
    return true;
  }

  platform::SerialPort& port_;
  uint8_t sequence_ = 0x80;
  uint8_t buffer_[512];
  size_t at_ = 0, end_ = 0;
};

constexpr int kCardExchanges = 16 * 5;  // per sector: authentication, four block reads

struct Timed {
  double wall_ms;
  double cpu_ms;  // of the calling thread
  double wire_ms;
};

// Section 4 at one line speed; false when a call failed. Rounds of the
// library and of the raw client alternate, so that both meet the same load.
bool report_card_read(unsigned baud, int rounds) {
  platform::PseudoTerminal pty;
  bench::PacedLine line(pty.master_fd(), baud);
  contactless_sim::ReaderSimulator reader(line.device_fd());
  const auto codes = ferrund::placeholder_key_load_codes();
  reader.set_key_load_codes(
      contactless_sim::KeyLoadTable(codes.tables[0].begin(), codes.tables[0].end()));
  reader.insert_card(std::make_shared<contactless_sim::MifareClassicCard>());
  setenv("COM2", pty.slave_path().c_str(), 1);

  // Times `card_read` over the 80 exchanges, with the wire time of the bytes
  // it put on the line, both ways.
  const auto timed = [&](auto card_read) -> std::optional<Timed> {
    const long bytes_before = line.bytes_carried();
    const double cpu_start = thread_cpu_ms();
    const auto t = Clock::now();
    if (!card_read()) return std::nullopt;
    Timed result{since_ms(t), thread_cpu_ms() - cpu_start, 0};
    // The receipt of the last reply may still be on its way.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    result.wire_ms =
        1000.0 * line.byte_time_s() * static_cast<double>(line.bytes_carried() - bytes_before);
    return result;
  };

  std::vector<Timed> library, raw;
  uint8_t block[16];
  bool keys_loaded = false;
  for (int round = 0; round < rounds; ++round) {
    ReaderHandle handle = rf_init(1, static_cast<int32_t>(baud));
    if (handle <= 0) return false;
    const uint8_t key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (uint8_t sector = 0; sector < 16 && !keys_loaded; ++sector) {
      if (rf_load_key(handle, 0, sector, key) != 0) return false;
    }
    keys_loaded = true;
    uint32_t serial = 0;
    if (rf_card(handle, 1, &serial) != 0) return false;
    const auto ours = timed([&] {
      for (uint8_t sector = 0; sector < 16; ++sector) {
        if (rf_authentication(handle, 0, sector) != 0) return false;
        for (uint8_t i = 0; i < 4; ++i) {
          if (rf_read(handle, static_cast<uint8_t>(4 * sector + i), block) != 0) return false;
        }
      }
      return true;
    });
    if (!ours) return false;
    library.push_back(*ours);
    rf_halt(handle);
    rf_exit(handle);

    platform::OpenResult opened;
    auto port = platform::open_serial_port("COM2", opened);
    if (!port) return false;
    platform::LineSettings settings;
    settings.baud = baud;
    port->set_settings(settings);
    constexpr uint32_t kMax = platform::SerialTimeouts::kMaxTimeout;
    port->set_timeouts({kMax, kMax, 2000, 0, 700});
    RawClient client(*port);
    if (!client.exchange(0x41, {1}) || !client.exchange(0x42, {0, 0, 0, 0, 0}) ||
        !client.exchange(0x43, {0x1A, 0x2B, 0x3C, 0x4D})) {
      return false;
    }
    const auto theirs = timed([&] {
      for (uint8_t sector = 0; sector < 16; ++sector) {
        if (!client.exchange(0x44, {0, sector})) return false;
        for (uint8_t i = 0; i < 4; ++i) {
          if (!client.exchange(0x46, {static_cast<uint8_t>(4 * sector + i)}, block)) return false;
        }
      }
      return true;
    });
    if (!theirs || !client.exchange(0x45, {})) return false;
    raw.push_back(*theirs);
  }
  const int violations = reader.violations();

  const auto med = [](const std::vector<Timed>& runs, double Timed::*field) {
    std::vector<double> values;
    for (const Timed& run : runs) values.push_back(run.*field);
    return median(values);
  };
  const double took = med(library, &Timed::wall_ms), wire = med(library, &Timed::wire_ms);
  const double raw_took = med(raw, &Timed::wall_ms), raw_wire = med(raw, &Timed::wire_ms);
  // Paired differences: each library round against the raw round after it.
  std::vector<double> beyond_us;
  for (size_t i = 0; i < library.size(); ++i) {
    beyond_us.push_back(1000.0 * (library[i].wall_ms - raw[i].wall_ms) / kCardExchanges);
  }
  std::printf(
      "1K card read (16 authentications + 64 block reads) at %u baud, %d rounds each:\n"
      "  library    median %8.1f ms (CPU %.2f ms); wire time of its bytes %8.1f ms; ratio %.3f\n"
      "  raw client median %8.1f ms (CPU %.2f ms); wire time of its bytes %8.1f ms; ratio %.3f\n"
      "  library beyond the raw client per exchange: median %.0f us wall, %.1f us CPU; "
      "reader's protocol violations: %d\n",
      baud, rounds, took, med(library, &Timed::cpu_ms), wire, took / wire, raw_took,
      med(raw, &Timed::cpu_ms), raw_wire, raw_took / raw_wire, median(beyond_us),
      1000.0 * (med(library, &Timed::cpu_ms) - med(raw, &Timed::cpu_ms)) / kCardExchanges,
      violations);
  return violations == 0;
}

// What the relay and the pseudo-terminal cost by themselves: a peer that
// echoes every byte at once, the host sending one byte and waiting for it to
// come back. Each exchange of the card read turns round six times, and each
// turn pays this once.
bool report_line_floor(unsigned baud) {
  platform::PseudoTerminal pty;
  bench::PacedLine line(pty.master_fd(), baud);
  const int host = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
  if (host < 0) return false;
  termios raw{};
  ::tcgetattr(host, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(host, TCSANOW, &raw);
  constexpr int kBytes = 2000;
  std::thread echo([fd = line.device_fd()] {
    uint8_t byte = 0;
    for (int i = 0; i < kBytes; ++i) {
      if (::read(fd, &byte, 1) != 1 || ::write(fd, &byte, 1) != 1) return;
    }
  });
  bool ok = true;
  const auto start = Clock::now();
  for (int i = 0; i < kBytes && ok; ++i) {
    uint8_t byte = static_cast<uint8_t>(i);
    pollfd readable{host, POLLIN, 0};
    ok = ::write(host, &byte, 1) == 1 && ::poll(&readable, 1, 1000) == 1 &&
         ::read(host, &byte, 1) == 1;
  }
  const double round_trip_us = 1000.0 * since_ms(start) / kBytes;
  echo.join();
  ::close(host);
  const double wire_us = 2 * 1e6 * line.byte_time_s();
  std::printf(
      "line harness at %u baud: a byte there and back %.1f us, wire %.1f us, %.1f us a "
      "direction beyond the wire\n",
      baud, round_trip_us, wire_us, (round_trip_us - wire_us) / 2);
  return ok;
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

  // 2. Whole memory through the library against the raw client, in
  // alternating rounds.
  constexpr int kRounds = 15;
  std::vector<double> library_ms, raw_ms;
  Bytes memory(FERRUND_MEMORY_SIZE);
  for (int i = 0; i < kRounds; ++i) {
    if (i > 0) handle = rf_init(0, 115200);
    auto t = Clock::now();
    if (handle <= 0 || srd_alleeprom(handle, 0, FERRUND_MEMORY_SIZE, memory.data()) != 0) {
      std::fprintf(stderr, "srd_alleeprom failed\n");
      return 1;
    }
    library_ms.push_back(since_ms(t));
    rf_exit(handle);

    platform::OpenResult opened;
    auto port = platform::open_serial_port("COM1", opened);
    if (!port) return 1;
    platform::LineSettings settings;
    settings.baud = 115200;
    port->set_settings(settings);
    constexpr uint32_t kMax = platform::SerialTimeouts::kMaxTimeout;
    port->set_timeouts({kMax, kMax, 2000, 0, 700});
    RawClient client(*port);
    t = Clock::now();
    for (uint16_t offset = 0; offset < FERRUND_MEMORY_SIZE; offset += 40) {
      const uint8_t count = static_cast<uint8_t>(std::min<int>(40, FERRUND_MEMORY_SIZE - offset));
      if (!client.exchange(0x37,
                           {static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8), count},
                           memory.data() + offset)) {
        std::fprintf(stderr, "raw exchange failed\n");
        return 1;
      }
    }
    raw_ms.push_back(since_ms(t));
  }
  const double lib = median(library_ms), raw = median(raw_ms);
  std::printf(
      "srd_alleeprom 512 bytes (13 exchanges): median %.2f ms; raw client, same frames: "
      "median %.2f ms; ratio %.2f (%.0f us per exchange)\n",
      lib, raw, lib / raw, 1000.0 * (lib - raw) / 13);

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
  if (!report_card_read(9600, 9) || !report_card_read(115200, 21)) {
    std::fprintf(stderr, "card read failed\n");
    return 1;
  }

  // 5. The harness's floor, at the card read's speed and unpaced.
  if (!report_line_floor(115200) || !report_line_floor(100000000)) {
    std::fprintf(stderr, "line floor echo failed\n");
    return 1;
  }
  return 0;
}
