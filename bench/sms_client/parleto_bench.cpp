// Benchmarks of Parleto, each reported as a ratio against a baseline
// measured in the same run:
//   1. Sms_Connect (TCP connect, receive thread start, login request and
//      reply) against the SMS service simulator on loopback, next to a raw
//      TCP connect + request + reply of the very same bytes;
//   2. Sms_Send (submit request, echo handled by the receive thread, the
//      waiting call woken) against the simulator, from one host thread and
//      from two at once: sends per second and the median latency of one,
//      next to raw TCP request/reply exchanges of the very same bytes on
//      already open connections (one, and two in parallel);
//   3. Sms_Connect and Sms_Send through each way of connecting (direct TCP,
//      the HTTP gateway, ...), as ratios to the direct connection
//      (connection_ways.cpp);
//   4. LZO1X-1 compression throughput of the library's send path
//      (compress_body) next to a direct lzo1x_1_compress call with
//      preallocated buffers.
//
//   parleto_bench [iterations]   (default 300; sends: 10 times as many)
//   PARLETO_BENCH_SLOWEST=1 also lists the ten slowest logins.
#include <arpa/inet.h>
#include <lzo/lzo1x.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "body_layouts.h"
#include "connection_ways.h"
#include "lzo_codec.h"
#include "parleto.h"
#include "sms_simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using parleto::Bytes;

struct Summary {
  double median_us, p99_us;
};

Summary summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  size_t p99 = std::min(samples.size() - 1, samples.size() * 99 / 100);
  return {samples[samples.size() / 2], samples[p99]};
}

double micros_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

bool read_exactly(int fd, uint8_t* data, size_t count) {
  while (count > 0) {
    ssize_t n = ::recv(fd, data, count, 0);
    if (n <= 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// One raw exchange: connect, send the login bytes, read one reply message.
bool raw_exchange(const std::string& address, const Bytes& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(sms_sim::kServicePort);
  inet_pton(AF_INET, address.c_str(), &remote.sin_addr);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 &&
            ::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size());
  uint8_t header[parleto::kHeaderSize];
  ok = ok && read_exactly(fd, header, sizeof header);
  if (ok) {
    Bytes body(parleto::decode_header(header).wire_body_length());
    ok = read_exactly(fd, body.data(), body.size());
  }
  ::close(fd);
  return ok;
}

int connect_raw(const std::string& address) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(sms_sim::kServicePort);
  inet_pton(AF_INET, address.c_str(), &remote.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One request on an open connection, and its reply message read whole.
bool raw_request_reply(int fd, const Bytes& request) {
  if (::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
    return false;
  uint8_t header[parleto::kHeaderSize];
  if (!read_exactly(fd, header, sizeof header)) return false;
  Bytes body(parleto::decode_header(header).wire_body_length());
  return read_exactly(fd, body.data(), body.size());
}

// The first message of `command` the simulator received, as on the wire.
Bytes captured(const sms_sim::Simulator& simulator, uint8_t command) {
  for (const auto& r : simulator.received()) {
    if (r.header.command != command) continue;
    Bytes bytes(r.header_bytes.begin(), r.header_bytes.end());
    bytes.insert(bytes.end(), r.wire_body.begin(), r.wire_body.end());
    return bytes;
  }
  return {};
}

std::unique_ptr<sms_sim::Simulator> start_simulator() {
  for (int host = 1; host < 50; ++host) {
    auto simulator = std::make_unique<sms_sim::Simulator>("127.0.60." + std::to_string(host));
    if (simulator->start()) return simulator;
  }
  return nullptr;
}

int bench_login(int iterations) {
  auto simulator = start_simulator();
  if (!simulator) {
    std::fprintf(stderr, "no loopback address for the simulator\n");
    return 1;
  }
  const std::string& address = simulator->address();
  const int warm_up = 20;
  std::vector<double> library_us, raw_us;
  for (int i = 0; i < warm_up + iterations; ++i) {
    auto start = Clock::now();
    int32_t rc = Sms_Connect(address.c_str(), 1001, "demo", "secret", 10, nullptr);
    double elapsed = micros_since(start);
    Sms_DisConnect();
    if (rc != SMS_OK) {
      std::fprintf(stderr, "Sms_Connect failed: %d\n", rc);
      return 1;
    }
    if (i >= warm_up) library_us.push_back(elapsed);
  }

  // The exact bytes of the library's login request, as the simulator got them.
  Bytes request;
  for (const auto& r : simulator->received()) {
    if (r.header.command != parleto::command::kLogin) continue;
    request.assign(r.header_bytes.begin(), r.header_bytes.end());
    request.insert(request.end(), r.wire_body.begin(), r.wire_body.end());
    break;
  }
  for (int i = 0; i < warm_up + iterations; ++i) {
    auto start = Clock::now();
    if (!raw_exchange(address, request)) {
      std::fprintf(stderr, "raw exchange failed\n");
      return 1;
    }
    double elapsed = micros_since(start);
    if (i >= warm_up) raw_us.push_back(elapsed);
  }

  if (std::getenv("PARLETO_BENCH_SLOWEST")) {
    auto sorted = library_us;
    std::sort(sorted.rbegin(), sorted.rend());
    for (int i = 0; i < 10; ++i)
      std::printf("slow login %.0f us\n", sorted[static_cast<size_t>(i)]);
  }
  Summary library = summarise(library_us), raw = summarise(raw_us);
  std::printf("login (Sms_Connect) on loopback, %d runs: median %.1f us, p99 %.1f us\n", iterations,
              library.median_us, library.p99_us);
  std::printf("raw TCP connect+request+reply, same bytes:  median %.1f us, p99 %.1f us\n",
              raw.median_us, raw.p99_us);
  std::printf("ratio library/raw: median %.2f, p99 %.2f (target: median under 2000 us)\n",
              library.median_us / raw.median_us, library.p99_us / raw.p99_us);
  return 0;
}

struct Run {
  double per_second = 0;
  std::vector<double> latencies_us;
};

// `threads` threads doing `per_thread` operations each; `operation` returns
// false on failure.
template <typename Operation>
Run run_threads(int threads, int per_thread, Operation operation) {
  std::vector<std::vector<double>> samples(static_cast<size_t>(threads));
  std::atomic<bool> failed{false};
  auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < per_thread && !failed; ++i) {
        auto begin = Clock::now();
        if (!operation(t)) failed = true;
        samples[static_cast<size_t>(t)].push_back(micros_since(begin));
      }
    });
  }
  for (auto& worker : workers) worker.join();
  double seconds = micros_since(start) / 1e6;
  Run run;
  if (failed) return run;
  for (auto& part : samples)
    run.latencies_us.insert(run.latencies_us.end(), part.begin(), part.end());
  run.per_second = static_cast<double>(run.latencies_us.size()) / seconds;
  return run;
}

int bench_sends(int iterations) {
  auto simulator = start_simulator();
  if (!simulator) return 1;
  const std::string& address = simulator->address();
  if (Sms_Connect(address.c_str(), 1001, "demo", "secret", 10, nullptr) != SMS_OK) {
    std::fprintf(stderr, "Sms_Connect failed\n");
    return 1;
  }
  const char* text = "Lunch menu for table 12: rice, soup, vegetables and tea.";
  auto send_one = [text](int) {
    char number[] = "13800138000";
    return Sms_Send(number, text, nullptr) == 1;
  };
  run_threads(1, 50, send_one);  // warm-up
  // Taken now: the simulator keeps only its latest few thousand messages,
  // and the login would be gone after the timed sends.
  const Bytes login = captured(*simulator, parleto::command::kLogin);
  const Bytes submit = captured(*simulator, parleto::command::kSubmit);
  if (login.empty() || submit.empty()) {
    std::fprintf(stderr, "the simulator kept no login or submit to replay\n");
    return 1;
  }
  Run library_one = run_threads(1, iterations, send_one);
  Run library_two = run_threads(2, iterations / 2, send_one);
  Sms_DisConnect();

  int fds[2];
  for (int& fd : fds) {
    fd = connect_raw(address);
    if (fd < 0 || !raw_request_reply(fd, login)) {
      std::fprintf(stderr, "raw connection failed\n");
      return 1;
    }
  }
  auto raw_one = [&fds, &submit](int t) { return raw_request_reply(fds[t], submit); };
  run_threads(1, 50, raw_one);
  Run raw_single = run_threads(1, iterations, raw_one);
  Run raw_two = run_threads(2, iterations / 2, raw_one);
  for (int fd : fds) ::close(fd);

  if (library_one.latencies_us.empty() || library_two.latencies_us.empty() ||
      raw_single.latencies_us.empty() || raw_two.latencies_us.empty()) {
    std::fprintf(stderr, "a send failed\n");
    return 1;
  }
  auto report = [](const char* name, const Run& library, const Run& raw) {
    Summary lib = summarise(library.latencies_us), bare = summarise(raw.latencies_us);
    std::printf("%s: Sms_Send %.0f/s, median %.1f us, p99 %.1f us\n", name, library.per_second,
                lib.median_us, lib.p99_us);
    std::printf("%s: raw TCP request/reply of the same bytes %.0f/s, median %.1f us\n", name,
                raw.per_second, bare.median_us);
    std::printf("%s: ratio library/raw median %.2f (goal: at least 1000/s and at most 2.00)\n",
                name, lib.median_us / bare.median_us);
  };
  std::printf("single sends, %d per run, 70-character text, on loopback:\n", iterations);
  report("one host thread ", library_one, raw_single);
  report("two host threads", library_two, raw_two);
  return 0;
}

void bench_compression() {
  // A full submit batch of ten items with ordinary message texts.
  std::vector<parleto::SubmitItem> items(parleto::kMaxSubmitItems);
  for (size_t i = 0; i < items.size(); ++i) {
    items[i].number = "1380013800" + std::to_string(i);
    items[i].text = "Lunch menu for table " + std::to_string(i) +
                    ": rice, soup, vegetables and tea. Order before 11:30.";
    items[i].account = 1001;
    items[i].login_id = 3001;
  }
  const Bytes body = parleto::encode_submit_batch(items);
  // Alternating rounds, median of each side: the machine's load changes
  // during a run and would otherwise favour whichever side ran first.
  const int rounds = 7, per_round = 3000;
  std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
  Bytes out(body.size() + body.size() / 16 + 64 + 3);
  std::vector<double> library_s, direct_s;
  size_t library_bytes = 0, direct_bytes = 0;
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    for (int i = 0; i < per_round; ++i)
      library_bytes = parleto::compress_body(body.data(), body.size())->size();
    library_s.push_back(micros_since(start) / 1e6);

    start = Clock::now();
    for (int i = 0; i < per_round; ++i) {
      lzo_uint out_length = out.size();
      lzo1x_1_compress(body.data(), body.size(), out.data(), &out_length, work.data());
      direct_bytes = out_length;
    }
    direct_s.push_back(micros_since(start) / 1e6);
  }
  std::sort(library_s.begin(), library_s.end());
  std::sort(direct_s.begin(), direct_s.end());
  double library_median = library_s[rounds / 2], direct_median = direct_s[rounds / 2];

  double mib = static_cast<double>(body.size()) * per_round / (1024.0 * 1024.0);
  std::printf("LZO1X-1, %zu-byte submit batch -> %zu bytes, %d rounds of %d:\n", body.size(),
              direct_bytes, rounds, per_round);
  std::printf("  library send path %.1f MiB/s, direct liblzo2 %.1f MiB/s, ratio %.2f%s\n",
              mib / library_median, mib / direct_median, direct_median / library_median,
              library_bytes == direct_bytes ? "" : " (OUTPUT DIFFERS)");
}

}  // namespace

int main(int argc, char** argv) {
  int iterations = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
  if (lzo_init() != LZO_E_OK) return 1;
  int rc = bench_login(iterations);
  rc |= bench_sends(iterations * 10);
  rc |= parleto_bench::bench_connection_ways(iterations * 10);
  bench_compression();
  return rc;
}
