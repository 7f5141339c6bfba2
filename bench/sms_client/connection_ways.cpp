#include "connection_ways.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "parleto.h"
#include "sms_simulator.h"

namespace parleto_bench {
namespace {

using Clock = std::chrono::steady_clock;

// Undoes what a row set up (settings, environment, a proxy it started).
struct RowScope {
  virtual ~RowScope() = default;
};

struct GatewayScope final : RowScope {
  explicit GatewayScope(const sms_sim::Simulator& simulator) {
    const std::string& address = simulator.address();
    setenv("PARLETO_GATEWAY_CONNECT_TO",
           (address + ":80:" + address + ":" + std::to_string(simulator.gateway_port())).c_str(),
           1);
    Sms_UseGateway(1);
  }
  ~GatewayScope() override {
    Sms_UseGateway(0);
    unsetenv("PARLETO_GATEWAY_CONNECT_TO");
  }
};

// One way of connecting: `prepare` selects it for the next Sms_Connect
// (null: nothing to select) and returns what undoes that. The first row is
// the baseline of the others.
struct Way {
  const char* name;
  std::function<std::unique_ptr<RowScope>(sms_sim::Simulator&)> prepare;
};

const std::vector<Way>& ways() {
  static const std::vector<Way> table = {
      {"direct TCP", nullptr},
      {"HTTP gateway",
       [](sms_sim::Simulator& simulator) { return std::make_unique<GatewayScope>(simulator); }},
  };
  return table;
}

double median_us(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

double micros_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

struct Figures {
  double connect_us = 0, send_us = 0;
};

bool measure(sms_sim::Simulator& simulator, const Way& way, int iterations, Figures& figures) {
  std::unique_ptr<RowScope> scope = way.prepare ? way.prepare(simulator) : nullptr;
  const std::string& address = simulator.address();
  std::vector<double> connects, sends;
  const int warm_up = 10;
  for (int i = 0; i < warm_up + iterations / 10; ++i) {
    auto start = Clock::now();
    int32_t rc = Sms_Connect(address.c_str(), 1001, "demo", "secret", 10, nullptr);
    double elapsed = micros_since(start);
    if (rc != SMS_OK) {
      std::fprintf(stderr, "%s: Sms_Connect failed: %d\n", way.name, rc);
      return false;
    }
    if (i >= warm_up) connects.push_back(elapsed);
    if (i + 1 < warm_up + iterations / 10) Sms_DisConnect();
  }
  const char* text = "Lunch menu for table 12: rice, soup, vegetables and tea.";
  for (int i = 0; i < warm_up + iterations; ++i) {
    char number[] = "13800138000";
    auto start = Clock::now();
    int32_t rc = Sms_Send(number, text, nullptr);
    double elapsed = micros_since(start);
    if (rc != 1) {
      std::fprintf(stderr, "%s: Sms_Send failed: %d\n", way.name, rc);
      return false;
    }
    if (i >= warm_up) sends.push_back(elapsed);
  }
  Sms_DisConnect();
  figures.connect_us = median_us(connects);
  figures.send_us = median_us(sends);
  return true;
}

}  // namespace

int bench_connection_ways(int iterations) {
  std::unique_ptr<sms_sim::Simulator> simulator;
  for (int host = 1; host < 50 && !simulator; ++host) {
    simulator = std::make_unique<sms_sim::Simulator>("127.0.61." + std::to_string(host));
    if (!simulator->start()) simulator.reset();
  }
  if (!simulator) {
    std::fprintf(stderr, "no loopback address for the simulator\n");
    return 1;
  }
  std::printf(
      "ways of connecting, on loopback: Sms_Connect (%d runs) and Sms_Send (%d runs), "
      "medians, ratio to the first row (goal for the gateway: send at most 2.00)\n",
      iterations / 10, iterations);
  int rc = 0;
  Figures baseline;
  bool first = true;
  for (const Way& way : ways()) {
    Figures figures;
    if (!measure(*simulator, way, iterations, figures)) {
      rc = 1;
      continue;
    }
    if (first) baseline = figures;
    first = false;
    std::printf("  %-24s connect %8.1f us (ratio %5.2f)   send %8.1f us (ratio %5.2f)\n", way.name,
                figures.connect_us, figures.connect_us / baseline.connect_us, figures.send_us,
                figures.send_us / baseline.send_us);
  }
  if (simulator->violations() != 0) {
    std::fprintf(stderr, "the simulator counted %zu protocol violations\n",
                 simulator->violations());
    rc = 1;
  }
  return rc;
}

}  // namespace parleto_bench
