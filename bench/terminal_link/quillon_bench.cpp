// Measures, against the terminal simulator on a pseudo-terminal:
//  1. the CPU time the calling thread uses while an exchange waits out the
//     reply time-out (the wait must block in the OS, not spin), with and
//     without a message pump registered;
//  2. the time of 100 poll round trips through the library, against a
//     hand-written host (raw_host.h) of the same bytes and the same pauses
//     over the same pseudo-terminal, and against one without the pauses;
//  3. an upload and a download of a binary file over a line paced at
//     115200 baud (60 KiB unless the first argument gives another size) and
//     at 9600 baud (16 KiB, or the second argument), by the library and by
//     the hand-written host, against the wire time of the same packets plus
//     the pauses the protocol prescribes (the ESC delay, 0 ms unless the
//     third argument gives another, before each ACK and after each
//     exchange, and 2 ms before a download's first block; a delay of 0
//     still waits for the millisecond tick to move, half a millisecond on
//     average, which shows in the ratio to the wire time). Every file must
//     arrive byte for byte.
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
#include "raw_host.h"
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

// The same bytes by the hand-written host: the poll packet out, the frame
// in (then its ACK, after the wait the ESC delay prescribes unless
// `esc_delay_ms` is negative) or the EOT.
double raw_round_trips(const std::string& path, int esc_delay_ms, uint8_t expected) {
  bench::RawHost host(path, kTerminal, esc_delay_ms);
  const double start = now_seconds();
  std::string data;
  for (int i = 0; i < kRoundTrips; ++i) {
    host.send_poll();
    if (host.receive(data) != expected) {
      std::fprintf(stderr, "raw poll %d failed\n", i);
      std::exit(1);
    }
  }
  return now_seconds() - start;
}

double best_of(const std::function<double()>& run) {
  double best = 1e9;
  for (int i = 0; i < kRepetitions; ++i) best = std::min(best, run());
  return best;
}

constexpr int32_t kTransferPort = 2;
constexpr size_t kBlockBytes = QUILLON_TRANSFER_BLOCK_SIZE;
constexpr size_t kPacketOverhead = 6;  // STX ESC command, two check characters, address
constexpr size_t kFrameOverhead = 4;   // STX, two check characters, ETX
constexpr int kDownloadStartPauseMs = 2;

// What the line carries for a transfer, counted from the packets the
// protocol sends (escaped by the simulator's own encoder).
struct WireLoad {
  size_t bytes = 0;
  int exchanges = 0;  // each followed by the ESC delay
  int frames = 0;     // each acknowledged after the ESC delay
  double other_pause_ms = 0;

  double time_ms(unsigned baud, int32_t esc_delay_ms) const {
    const double esc_pauses = esc_delay_ms > 0 ? (exchanges + frames) * esc_delay_ms : 0;
    return bytes * 10.0 * 1e3 / baud + esc_pauses + other_pause_ms;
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

// The hand-written host's upload: 'U', then empty 'Y' requests, each block
// written through to the file as the library does.
bool raw_upload(bench::RawHost& host, const std::string& path) {
  std::string reply;
  if (host.exchange('U', "BIG.DAT", reply) != bench::RawHost::kAck) return false;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = false;
  for (;;) {
    if (host.exchange('Y', "", reply) != bench::RawHost::kStx || reply.size() < 2) break;
    if (reply[1] == 'Z') {
      ok = true;
      break;
    }
    std::fwrite(reply.data() + 2, 1, reply.size() - 2, file);
    std::fflush(file);
  }
  std::fclose(file);
  return ok;
}

// The hand-written host's download: 'L', the prescribed 2 ms, each escaped
// block in a 'Y', then 'Z'.
bool raw_download(bench::RawHost& host, const std::string& path, const std::string& name) {
  std::string reply;
  if (host.exchange('L', name, reply) != bench::RawHost::kAck) return false;
  bench::wait_past_tick(kDownloadStartPauseMs);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  bool ok = true;
  char block[kBlockBytes];
  for (size_t n; ok && (n = std::fread(block, 1, sizeof block, file)) > 0;) {
    ok = host.exchange('Y', quillon_sim::escape_bytes(std::string(block, n)), reply) ==
         bench::RawHost::kAck;
  }
  std::fclose(file);
  return ok && host.exchange('Z', "", reply) == bench::RawHost::kAck;
}

struct Timed {
  double ms = 0;
  double cpu_ms = 0;
  bool whole = false;
};

template <class F>
Timed timed(F&& run) {
  Timed t;
  const double start = now_seconds();
  const double cpu_start = bench_timing::thread_cpu_ms();
  t.whole = run();
  t.cpu_ms = bench_timing::thread_cpu_ms() - cpu_start;
  t.ms = (now_seconds() - start) * 1e3;
  return t;
}

void report(const char* what, const Timed& library, const Timed& raw, double wire_ms,
            int exchanges) {
  std::printf(
      "  %-8s library %9.1f ms, raw host %9.1f ms, wire + pauses %9.1f ms: library/wire %5.3f, "
      "raw/wire %5.3f, library/raw %5.3f, library's own time %+6.0f us an exchange; CPU of the "
      "calling thread %.1f ms%s\n",
      what, library.ms, raw.ms, wire_ms, library.ms / wire_ms, raw.ms / wire_ms,
      library.ms / raw.ms, (library.ms - raw.ms) * 1e3 / exchanges, library.cpu_ms,
      library.whole && raw.whole ? "" : "  DAMAGED OR FAILED");
}

// Upload and download of `size` binary bytes over a line paced at `baud`,
// by the library and by the hand-written host, against the wire time.
bool transfer_benchmark(size_t size, unsigned baud, int32_t esc_delay_ms) {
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
  const std::string raw_upload_path = (dir / "RAWUP.DAT").string();
  const std::string download_path = (dir / "DOWN.DAT").string();
  std::ofstream(download_path, std::ios::binary).write(content.data(), content.size());

  platform::PseudoTerminal pty;
  bench::PacedLine line(pty.master_fd(), baud);
  quillon_sim::TerminalSimulator sim(line.device_fd());
  sim.add_terminal(kTerminal);
  sim.with_terminal(kTerminal, [&](quillon_sim::Terminal& t) { t.files["BIG.DAT"] = content; });
  sim.start();
  setenv("COM2", pty.slave_path().c_str(), 1);
  if (!HM_OpenCommPort(kTransferPort, static_cast<int32_t>(baud), 8, 0, 1)) return false;
  HM_set_ESC_delay(esc_delay_ms);
  // Generous: a loaded machine may hold the simulator's thread up, which
  // must show as time, not end the transfer.
  HM_set_time_out(5000);
  HM_set_upload_file_save_mode(1);

  const auto stored = [&](const char* name) {
    return sim.with_terminal(kTerminal,
                             [&](quillon_sim::Terminal& t) { return t.files[name] == content; });
  };
  std::string path_buffer = upload_path;
  const Timed library_up = timed([&] {
    return HM_upload(kTransferPort, kTerminal, "BIG.DAT", path_buffer.data()) == QUILLON_OK &&
           read_whole_file(upload_path) == content;
  });
  const Timed library_down = timed([&] {
    return HM_download(kTransferPort, kTerminal, download_path.c_str(), "BACK.DAT") == QUILLON_OK &&
           stored("BACK.DAT");
  });
  HM_CloseCommPort(kTransferPort);
  Timed raw_up, raw_down;
  try {
    bench::RawHost host(pty.slave_path(), kTerminal, esc_delay_ms);
    raw_up = timed([&] {
      return raw_upload(host, raw_upload_path) && read_whole_file(raw_upload_path) == content;
    });
    raw_down =
        timed([&] { return raw_download(host, download_path, "RAW.DAT") && stored("RAW.DAT"); });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  sim.stop();
  std::filesystem::remove_all(dir);

  const WireLoad up = upload_load("BIG.DAT", content);
  const WireLoad down = download_load("BACK.DAT", content);
  std::printf("%zu-byte binary file at %u baud, ESC delay %d ms (paced line):\n", size, baud,
              esc_delay_ms);
  report("upload:", library_up, raw_up, up.time_ms(baud, esc_delay_ms), up.exchanges);
  report("download:", library_down, raw_down, down.time_ms(baud, esc_delay_ms), down.exchanges);
  return library_up.whole && library_down.whole && raw_up.whole && raw_down.whole;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t fast_bytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 60 * 1024;
  const size_t slow_bytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 16 * 1024;
  const int32_t esc_delay_ms = argc > 3 ? std::atoi(argv[3]) : 0;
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
  constexpr uint8_t kFrame = bench::RawHost::kStx;
  constexpr uint8_t kEot = bench::RawHost::kEot;
  const double raw_default = with_records([&] { return raw_round_trips(path, 10, kFrame); });
  const double raw_no_delay = with_records([&] { return raw_round_trips(path, 0, kFrame); });
  const double raw_bytes_only = with_records([&] { return raw_round_trips(path, -1, kFrame); });
  const double raw_eot = without_records([&] { return raw_round_trips(path, -1, kEot); });
  std::printf("%d poll round trips, best of %d (library's own time: the difference an exchange):\n",
              kRoundTrips, kRepetitions);
  const auto line = [](const char* what, double raw, double library) {
    std::printf("  %-40s raw %7.1f ms, library %7.1f ms, ratio %5.2f, own time %+6.0f us\n", what,
                raw * 1e3, library * 1e3, library / raw, (library - raw) * 1e6 / kRoundTrips);
  };
  line("answered by EOT:", raw_eot, library_eot);
  line("data frame, ESC delay 0:", raw_no_delay, library_no_delay);
  line("data frame, ESC delay 0, raw without it:", raw_bytes_only, library_no_delay);
  line("data frame, ESC delay 10:", raw_default, library_default);
  sim.stop();
  HM_set_ESC_delay(10);
  bool whole = transfer_benchmark(fast_bytes, 115200, esc_delay_ms);
  whole = transfer_benchmark(slow_bytes, 9600, esc_delay_ms) && whole;
  return whole ? 0 : 1;
}
