// Measures, against the terminal simulator on a pseudo-terminal:
//  1. the CPU time the calling thread uses while an exchange waits out the
//     reply time-out (the wait must block in the OS, not spin), with and
//     without a message pump registered;
//  2. the time of 100 poll round trips through the library, compared with a
//     raw write/read of the same bytes over the same pseudo-terminal;
//  3. an upload and a download of a binary file (1 MB unless the first
//     argument gives another size) over a line paced at 115200 baud, against
//     the wire time of the same packets at that speed plus the pauses the
//     protocol prescribes (the ESC delay, 0 ms unless the second argument
//     gives another, before each ACK and after each exchange, and 2 ms
//     before a download's first block). Both files must arrive byte for
//     byte.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "bench_timing.h"
#include "paced_line.h"
#include "platform/pseudo_terminal.h"
#include "quillon.h"
#include "terminal_simulator.h"

namespace {

constexpr int32_t kPort = 1;
constexpr int32_t kTerminal = '1';
constexpr int kRoundTrips = 100;
constexpr int kRepetitions = 5;
constexpr int32_t kWaitMs = 1000;

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double thread_cpu_seconds() {
  return bench_timing::thread_cpu_ms() / 1e3;
}

void refill_records(quillon_sim::TerminalSimulator& sim) {
  sim.with_terminal(kTerminal, [](quillon_sim::Terminal& t) {
    t.poll_records.clear();
    for (int i = 0; i < kRoundTrips; ++i) t.poll_records.emplace_back("0001,TABLE 4,3");
  });
}

// CPU share of one exchange that gets no reply and waits out kWaitMs.
double cpu_share_of_silent_wait() {
  const double wall_start = now_seconds();
  const double cpu_start = thread_cpu_seconds();
  const int32_t code = HM_warm_start(kPort, kTerminal);
  const double cpu = thread_cpu_seconds() - cpu_start;
  const double wall = now_seconds() - wall_start;
  if (code != QUILLON_TIMEOUT) std::fprintf(stderr, "unexpected code %d\n", code);
  return cpu / wall;
}

double library_round_trips(int32_t expected_code) {
  const double start = now_seconds();
  char text[256];
  for (int i = 0; i < kRoundTrips; ++i) {
    int32_t length = 0;
    if (HM_poll(kPort, kTerminal, text, &length) != expected_code) {
      std::fprintf(stderr, "poll %d failed\n", i);
      std::exit(1);
    }
  }
  return now_seconds() - start;
}

// The same bytes by hand: the poll packet out, the frame in up to its ETX
// and the ACK out, or the EOT in.
double raw_round_trips(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) {
    std::perror("open");
    std::exit(1);
  }
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  const unsigned char poll_packet[] = {0x02, static_cast<unsigned char>(kTerminal + 0x80)};
  const unsigned char ack = 0x06;
  const double start = now_seconds();
  for (int i = 0; i < kRoundTrips; ++i) {
    if (write(fd, poll_packet, 2) != 2) std::exit(1);
    for (bool end = false; !end;) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 1000);
      unsigned char buffer[64];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      end = n > 0 && (std::find(buffer, buffer + n, 0x03) != buffer + n || buffer[0] == 0x04);
      if (n > 0 && buffer[0] == 0x04) break;
      if (end && write(fd, &ack, 1) != 1) std::exit(1);
    }
  }
  const double elapsed = now_seconds() - start;
  close(fd);
  return elapsed;
}

double best_of(const std::function<double()>& run) {
  double best = 1e9;
  for (int i = 0; i < kRepetitions; ++i) best = std::min(best, run());
  return best;
}

constexpr int32_t kTransferPort = 2;
constexpr unsigned kLineBaud = 115200;
constexpr size_t kBlockBytes = QUILLON_TRANSFER_BLOCK_SIZE;
constexpr size_t kPacketOverhead = 6;  // STX ESC command, two check characters, address
constexpr size_t kFrameOverhead = 4;   // STX, two check characters, ETX
constexpr double kDownloadStartPauseMs = 2;

// What the line carries for a transfer, counted from the packets the
// protocol sends (escaped by the simulator's own encoder).
struct WireLoad {
  size_t bytes = 0;
  int exchanges = 0;  // each followed by the ESC delay
  int frames = 0;     // each acknowledged after the ESC delay
  double other_pause_ms = 0;

  double time_ms(int32_t esc_delay_ms) const {
    const double esc_pauses = esc_delay_ms > 0 ? (exchanges + frames) * esc_delay_ms : 0;
    return bytes * 10.0 * 1e3 / kLineBaud + esc_pauses + other_pause_ms;
  }
};

WireLoad upload_load(const std::string& name, const std::string& content) {
  WireLoad load;
  load.bytes += kPacketOverhead + name.size() + 1;  // 'U', ACK
  load.exchanges += 1;
  const std::string header = std::string(1, static_cast<char>(kTerminal));
  for (size_t at = 0; at < content.size(); at += kBlockBytes) {
    const std::string frame_data = header + "Y" + content.substr(at, kBlockBytes);
    load.bytes +=
        kPacketOverhead + kFrameOverhead + quillon_sim::escape_bytes(frame_data).size() + 1;
    load.exchanges += 1;
    load.frames += 1;
  }
  load.bytes +=
      kPacketOverhead + kFrameOverhead + quillon_sim::escape_bytes(header + "Z").size() + 1;
  load.exchanges += 1;
  load.frames += 1;
  return load;
}

WireLoad download_load(const std::string& name, const std::string& content) {
  WireLoad load;
  load.bytes += kPacketOverhead + name.size() + 1;  // 'L', ACK
  load.exchanges += 1;
  load.other_pause_ms = kDownloadStartPauseMs;
  for (size_t at = 0; at < content.size(); at += kBlockBytes) {
    load.bytes +=
        kPacketOverhead + quillon_sim::escape_bytes(content.substr(at, kBlockBytes)).size() + 1;
    load.exchanges += 1;
  }
  load.bytes += kPacketOverhead + 1;  // 'Z', ACK
  load.exchanges += 1;
  return load;
}

std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Upload and download of `size` binary bytes over a paced line.
int transfer_benchmark(size_t size, int32_t esc_delay_ms) {
  std::string content(size, '\0');
  uint32_t state = 12345;
  for (char& c : content) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("quillon-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string upload_path = (dir / "UP.DAT").string();
  const std::string download_path = (dir / "DOWN.DAT").string();
  std::ofstream(download_path, std::ios::binary).write(content.data(), content.size());

  platform::PseudoTerminal pty;
  bench::PacedLine line(pty.master_fd(), kLineBaud);
  quillon_sim::TerminalSimulator sim(line.device_fd());
  sim.add_terminal(kTerminal);
  sim.with_terminal(kTerminal, [&](quillon_sim::Terminal& t) { t.files["BIG.DAT"] = content; });
  sim.start();
  setenv("COM2", pty.slave_path().c_str(), 1);
  if (!HM_OpenCommPort(kTransferPort, kLineBaud, 8, 0, 1)) return 1;
  HM_set_ESC_delay(esc_delay_ms);
  // Generous: a loaded machine may hold the simulator's thread up, which
  // must show as time, not end the transfer.
  HM_set_time_out(5000);
  HM_set_upload_file_save_mode(1);

  std::string path_buffer = upload_path;
  const double upload_start = now_seconds();
  const double upload_cpu_start = bench_timing::thread_cpu_ms();
  const int32_t upload_code = HM_upload(kTransferPort, kTerminal, "BIG.DAT", path_buffer.data());
  const double upload_cpu = bench_timing::thread_cpu_ms() - upload_cpu_start;
  const double upload_ms = (now_seconds() - upload_start) * 1e3;
  const double download_start = now_seconds();
  const double download_cpu_start = bench_timing::thread_cpu_ms();
  const int32_t download_code =
      HM_download(kTransferPort, kTerminal, download_path.c_str(), "BACK.DAT");
  const double download_cpu = bench_timing::thread_cpu_ms() - download_cpu_start;
  const double download_ms = (now_seconds() - download_start) * 1e3;
  HM_CloseCommPort(kTransferPort);
  sim.stop();

  const bool upload_whole = upload_code == QUILLON_OK && read_whole_file(upload_path) == content;
  const bool download_whole =
      download_code == QUILLON_OK && sim.with_terminal(kTerminal, [&](quillon_sim::Terminal& t) {
        return t.files["BACK.DAT"] == content;
      });
  std::filesystem::remove_all(dir);
  const double upload_wire = upload_load("BIG.DAT", content).time_ms(esc_delay_ms);
  const double download_wire = download_load("BACK.DAT", content).time_ms(esc_delay_ms);
  std::printf("%zu-byte binary file at %u baud, ESC delay %d ms (paced line):\n", size, kLineBaud,
              esc_delay_ms);
  std::printf(
      "  upload:   code %d, %s, library %9.1f ms, wire + pauses %9.1f ms, ratio %5.3f, "
      "CPU of the calling thread %7.1f ms\n",
      upload_code, upload_whole ? "byte for byte" : "DAMAGED", upload_ms, upload_wire,
      upload_ms / upload_wire, upload_cpu);
  std::printf(
      "  download: code %d, %s, library %9.1f ms, wire + pauses %9.1f ms, ratio %5.3f, "
      "CPU of the calling thread %7.1f ms\n",
      download_code, download_whole ? "byte for byte" : "DAMAGED", download_ms, download_wire,
      download_ms / download_wire, download_cpu);
  return upload_whole && download_whole ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t transfer_bytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1 << 20;
  const int32_t esc_delay_ms = argc > 2 ? std::atoi(argv[2]) : 0;
  platform::PseudoTerminal pty;
  quillon_sim::TerminalSimulator sim(pty.master_fd());
  sim.add_terminal(kTerminal);
  sim.start();
  setenv("COM1", pty.slave_path().c_str(), 1);
  if (!HM_OpenCommPort(kPort, 6, 8, 0, 1)) return 1;

  sim.set_silent(true);
  HM_set_time_out(kWaitMs);
  const double share_without_pump = cpu_share_of_silent_wait();
  int turns = 0;
  HM_set_message_pump([](void* context) { ++*static_cast<int*>(context); }, &turns);
  const double share_with_pump = cpu_share_of_silent_wait();
  HM_set_message_pump(nullptr, nullptr);
  sim.set_silent(false);
  std::printf(
      "CPU while waiting out a %d ms time-out: %.2f%% of wall time (no pump), "
      "%.2f%% (pump registered, %d turns)\n",
      kWaitMs, share_without_pump * 100, share_with_pump * 100, turns);

  const auto with_records = [&](const std::function<double()>& run) {
    return best_of([&] {
      refill_records(sim);
      return run();
    });
  };
  const auto without_records = [&](const std::function<double()>& run) {
    sim.with_terminal(kTerminal, [](quillon_sim::Terminal& t) { t.poll_records.clear(); });
    return best_of(run);
  };
  const double library_default = with_records([] { return library_round_trips(QUILLON_OK); });
  HM_set_ESC_delay(0);
  const double library_no_delay = with_records([] { return library_round_trips(QUILLON_OK); });
  const double library_eot =
      without_records([] { return library_round_trips(QUILLON_NOTHING_TO_SEND); });
  HM_CloseCommPort(kPort);
  const std::string& path = pty.slave_path();
  const double raw = with_records([&] { return raw_round_trips(path); });
  const bool records_consumed =
      sim.with_terminal(kTerminal, [](quillon_sim::Terminal& t) { return t.poll_records.empty(); });
  if (!records_consumed) std::fprintf(stderr, "the raw exchange did not take every record\n");
  const double raw_eot = without_records([&] { return raw_round_trips(path); });
  std::printf("%d poll round trips, best of %d:\n", kRoundTrips, kRepetitions);
  std::printf("  answered by EOT:          raw %7.1f ms, library %7.1f ms, ratio %6.2f\n",
              raw_eot * 1e3, library_eot * 1e3, library_eot / raw_eot);
  std::printf("  data frame, ESC delay 0:  raw %7.1f ms, library %7.1f ms, ratio %6.2f\n",
              raw * 1e3, library_no_delay * 1e3, library_no_delay / raw);
  std::printf("  data frame, ESC delay 10: raw %7.1f ms, library %7.1f ms, ratio %6.2f\n",
              raw * 1e3, library_default * 1e3, library_default / raw);
  sim.stop();
  HM_set_ESC_delay(10);
  return transfer_benchmark(transfer_bytes, esc_delay_ms);
}
