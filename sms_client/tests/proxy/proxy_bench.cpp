// Sms_Connect and one send through each proxy kind, as ratios to a direct
// connection in the same run, on the real clock against the SMS simulator
// on loopback. The time a proxy adds is also set against one request and
// its reply on an open link (Sms_KYSms): a proxy should add about one round
// trip per handshake step, never a wait.
//
//   proxy_bench [ROUNDS]      (default 200; run it on cores of its own)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "parleto.h"
#include "real_proxy.h"
#include "scripted_proxy.h"
#include "sms_simulator.h"
#include "tunnel_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using Program = parleto_test::RealProxy::Program;

const char* const kAddress = "127.63.0.1";

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Row {
  std::string name;
  std::function<void()> set_proxy;  // before every connect
  int replies = 0;                  // replies the handshake waits for
};

// The TCP connect alone (direct), or the connect to the proxy and the
// handshake, as open_tunnel runs it.
double tunnel_us(const parleto::ProxySettings& settings) {
  const auto start = Clock::now();
  if (settings.direct()) {
    parleto::WakeSignal wake;
    auto socket = parleto::TcpSocket::connect_to(*parleto::resolve_remote(kAddress, 2036), 5000,
                                                 wake, [] { return false; });
    if (!socket.valid()) return -1;
  } else if (!parleto_test::open_through(settings, kAddress).opened) {
    return -1;
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

bool connect_and_send(double& us) {
  char number[32] = "13800138000";
  int32_t id = 0;
  const auto start = Clock::now();
  const bool ok = Sms_Connect(kAddress, 1, "bench", "secret", 15, nullptr) == SMS_OK &&
                  Sms_Send(number, "bench", &id) == 1;
  us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  sms_sim::Simulator simulator(kAddress);
  if (!simulator.start()) {
    std::fprintf(stderr, "simulator: %s\n", simulator.error().c_str());
    return 1;
  }
  std::vector<std::unique_ptr<parleto_test::RealProxy>> real;
  auto start_real = [&](Program program, const std::string& config, uint16_t port) {
    if (parleto_test::RealProxy::installed(program).empty()) return false;
    real.push_back(std::make_unique<parleto_test::RealProxy>(program, config, kAddress, port));
    std::string why;
    if (!real.back()->start(why)) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return false;
    }
    return true;
  };
  sms_sim::ScriptedProxy socks5(kAddress), http(kAddress);
  sms_sim::ScriptedProxy::Script s5;
  s5.protocol = sms_sim::ScriptedProxy::Protocol::kSocks5;
  s5.user = "alice";
  s5.password = "wonder";
  sms_sim::ScriptedProxy::Script h;
  h.protocol = sms_sim::ScriptedProxy::Protocol::kHttp;
  h.user = "alice";
  h.password = "wonder";
  if (!socks5.start() || !http.start()) return 1;
  socks5.set_script(s5);
  http.set_script(h);

  std::vector<Row> rows;
  rows.push_back({"direct", [] { Sms_Proxy(0, "", 1080, nullptr, nullptr); }, 0});
  if (start_real(Program::kDanted, parleto_test::danted_config(kAddress, 1080), 1080)) {
    rows.push_back({"danted SOCKS4", [] { Sms_Proxy(1, kAddress, 1080, nullptr, nullptr); }, 1});
    rows.push_back({"danted SOCKS5", [] { Sms_Proxy(3, kAddress, 1080, nullptr, nullptr); }, 2});
  }
  if (start_real(Program::kTinyproxy, parleto_test::tinyproxy_config(kAddress, 8888, "", ""), 8888))
    rows.push_back(
        {"tinyproxy CONNECT", [] { Sms_Proxy(4, kAddress, 8888, nullptr, nullptr); }, 1});
  if (start_real(Program::kTinyproxy,
                 parleto_test::tinyproxy_config(kAddress, 8889, "alice", "wonder"), 8889))
    rows.push_back(
        {"tinyproxy CONNECT, Basic", [] { Sms_Proxy(4, kAddress, 8889, "alice", "wonder"); }, 1});
  const uint16_t s5_port = socks5.port(), http_port = http.port();
  rows.push_back({"scripted SOCKS5, user/password",
                  [s5_port] { Sms_Proxy(3, kAddress, s5_port, "alice", "wonder"); }, 3});
  rows.push_back({"scripted HTTP CONNECT, Basic",
                  [http_port] { Sms_Proxy(4, kAddress, http_port, "alice", "wonder"); }, 1});

  // Interleaved rounds, so that a slow moment of the machine falls on
  // every row alike.
  std::vector<std::vector<double>> times(rows.size()), tunnels(rows.size());
  std::vector<double> exchange;
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < rows.size(); ++i) {
      rows[i].set_proxy();
      tunnels[i].push_back(tunnel_us(parleto::proxy_snapshot()));
      if (tunnels[i].back() < 0) {
        std::fprintf(stderr, "%s: no tunnel\n", rows[i].name.c_str());
        return 1;
      }
      double us = 0;
      if (!connect_and_send(us)) {
        std::fprintf(stderr, "%s: connect or send failed\n", rows[i].name.c_str());
        return 1;
      }
      times[i].push_back(us);
      if (i == 0) {
        const auto start = Clock::now();
        Sms_KYSms();
        exchange.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      }
      Sms_DisConnect();
    }
  }
  Sms_Proxy(0, "", 1080, nullptr, nullptr);
  const double direct = median(times[0]);
  const double round_trip = median(exchange);
  std::printf("%d rounds; one request and reply on an open link: median %.0f us\n", rounds,
              round_trip);
  std::printf("%-32s %10s %6s %9s | %10s %9s %8s %10s\n", "", "connect+", "", "", "TCP+hand-", "",
              "replies", "added per");
  std::printf("%-32s %10s %6s %9s | %10s %9s %8s %10s\n", "", "send us", "ratio", "added us",
              "shake us", "added us", "awaited", "reply us");
  const double direct_tunnel = median(tunnels[0]);
  for (size_t i = 0; i < rows.size(); ++i) {
    const double m = median(times[i]);
    const double t = median(tunnels[i]);
    std::printf("%-32s %10.0f %6.2f %9.0f | %10.0f %9.0f %8d %10.0f\n", rows[i].name.c_str(), m,
                m / direct, m - direct, t, t - direct_tunnel, rows[i].replies,
                rows[i].replies ? (t - direct_tunnel) / rows[i].replies : 0.0);
  }
  std::printf("simulator violations: %zu, scripted proxy violations: %zu\n", simulator.violations(),
              socks5.violations() + http.violations());
  return simulator.violations() + socks5.violations() + http.violations() == 0 ? 0 : 1;
}
