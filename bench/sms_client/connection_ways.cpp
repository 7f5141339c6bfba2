#include "connection_ways.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "parleto.h"
#include "scripted_proxy.h"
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

// A scripted proxy on the simulator's address that grants every tunnel and
// relays, chosen with Sms_Proxy.
struct ProxyScope final : RowScope {
  ProxyScope(const sms_sim::Simulator& simulator, sms_sim::ScriptedProxy::Protocol protocol,
             int32_t type)
      : proxy(simulator.address()) {
    sms_sim::ScriptedProxy::Script script;
    script.protocol = protocol;
    proxy.set_script(script);
    started = proxy.start();
    Sms_Proxy(type, simulator.address().c_str(), proxy.port(), nullptr, nullptr);
  }
  ~ProxyScope() override { Sms_Proxy(0, "", 1080, nullptr, nullptr); }
  sms_sim::ScriptedProxy proxy;
  bool started = false;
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
      {"SOCKS5 (scripted proxy)",
       [](sms_sim::Simulator& simulator) {
         return std::make_unique<ProxyScope>(simulator, sms_sim::ScriptedProxy::Protocol::kSocks5,
                                             3);
       }},
      {"HTTP CONNECT (scripted)",
       [](sms_sim::Simulator& simulator) {
         return std::make_unique<ProxyScope>(simulator, sms_sim::ScriptedProxy::Protocol::kHttp, 4);
       }},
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

// The POST a gateway client sends for `message` (header and wire body), as
// the gateway reads it.
std::string gateway_post(const std::string& host, const sms_sim::Bytes& message) {
  char length[16];
  std::snprintf(length, sizeof length, "%010zu", 2 * message.size());
  std::string form = "SMS=QUORIXGATEWAY002" + std::string(length);
  char pair[3];
  for (uint8_t byte : message) {
    std::snprintf(pair, sizeof pair, "%02X", byte);
    form += pair;
  }
  form += "&Submit=%CC%E1%BD%BB";
  return "POST /GateWay/GateWay.asp HTTP/1.0\r\nHost: " + host +
         "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(form.size()) + "\r\n\r\n" + form;
}

// One bare HTTP/1.0 exchange: connect, the request, the reply to its end.
bool raw_http_exchange(const std::string& address, uint16_t port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &remote.sin_addr);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 &&
            ::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size());
  char buffer[4096];
  size_t received = 0;
  ssize_t n;
  while (ok && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) received += static_cast<size_t>(n);
  ::close(fd);
  return ok && received > 0;
}

// The gateway row's send next to bare HTTP exchanges of the very request
// the library posted last: what HTTP/1.0 itself costs (a connection per
// message) apart from the library and libcurl.
void bench_raw_gateway(sms_sim::Simulator& simulator, int iterations, double library_send_us) {
  sms_sim::Bytes message;
  for (const auto& r : simulator.received()) {
    if (r.header.command != 101) continue;
    message.assign(r.header_bytes.begin(), r.header_bytes.end());
    message.insert(message.end(), r.wire_body.begin(), r.wire_body.end());
  }
  if (message.empty()) return;
  const std::string request = gateway_post(simulator.address(), message);
  std::vector<double> samples;
  for (int i = 0; i < 10 + iterations; ++i) {
    auto start = Clock::now();
    if (!raw_http_exchange(simulator.address(), simulator.gateway_port(), request)) return;
    if (i >= 10) samples.push_back(micros_since(start));
  }
  const double raw_us = median_us(samples);
  std::printf(
      "  gateway send against a bare HTTP/1.0 exchange of the same request: %.1f us, "
      "ratio %.2f\n",
      raw_us, library_send_us / raw_us);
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
    if (std::string(way.name) == "HTTP gateway")
      bench_raw_gateway(*simulator, iterations, figures.send_us);
  }
  if (simulator->violations() != 0) {
    std::fprintf(stderr, "the simulator counted %zu protocol violations\n",
                 simulator->violations());
    rc = 1;
  }
  return rc;
}

}  // namespace parleto_bench
