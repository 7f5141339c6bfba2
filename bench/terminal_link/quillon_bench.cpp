// Measures, against the terminal simulator on a pseudo-terminal:
//  1. the CPU time the calling thread uses while an exchange waits out the
//     reply time-out (the wait must block in the OS, not spin), with and
//     without a message pump registered;
//  2. the time of 100 poll round trips through the library, compared with a
//     raw write/read of the same bytes over the same pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "bench_timing.h"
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

}  // namespace

int main() {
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
  return 0;
}
