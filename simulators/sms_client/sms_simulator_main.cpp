// Standalone SMS service simulator: serves port 2036 of one address until
// interrupted. Once ready, the first line on standard output is the address
// a host connects to, as host:port; one line per message received follows.
//
//   parleto-sim [--address 127.0.0.2] [--login-id N] [--refuse CODE]
//               [--no-login-reply] [--no-cm-record] [--cm-text TEXT]
//               [--fault none|close|noise|silent]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "sms_simulator.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;
void on_signal(int) {
  stop_requested = 1;
}

void print_usage(FILE* out) {
  std::fputs(
      "usage: parleto-sim [--address A] [--login-id N] [--refuse CODE] [--no-login-reply]\n"
      "                   [--no-cm-record] [--cm-text TEXT] [--fault MODE]\n"
      "       parleto-sim --help\n"
      "A simulated SMS service on TCP port 2036 of one IPv4 address.\n"
      "  --address A       the address to listen on (default 127.0.0.2)\n"
      "  --login-id N      the login id granted at login (default 0x1234)\n"
      "  --refuse CODE     refuse every login with that result code\n"
      "  --no-login-reply  never answer a login\n"
      "  --no-cm-record    answer logins without the caption record\n"
      "  --cm-text TEXT    the caption record's text\n"
      "  --fault MODE      a standing fault: none (default), close (close the\n"
      "                    connection on every message), noise (random bytes\n"
      "                    instead of every reply) or silent (never answer)\n"
      "  --help            print this help and exit\n"
      "Once ready, prints the address a host connects to as host:port (for example\n"
      "127.0.0.2:2036) as the first line on standard output and nothing else on that\n"
      "line; one line per message received follows. Serves until SIGINT or SIGTERM,\n"
      "then exits with status 0.\n",
      out);
}

int usage_error() {
  print_usage(stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string address = "127.0.0.2";
  sms_sim::LoginBehaviour login;
  sms_sim::Fault fault = sms_sim::Fault::kNone;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--help") {
      print_usage(stdout);
      return 0;
    } else if (arg == "--address" && has_value) {
      address = argv[++i];
    } else if (arg == "--login-id" && has_value) {
      login.login_id = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    } else if (arg == "--refuse" && has_value) {
      login.mode = sms_sim::LoginBehaviour::Mode::kRefuse;
      login.refuse_code = static_cast<uint8_t>(std::strtoul(argv[++i], nullptr, 0));
    } else if (arg == "--no-login-reply") {
      login.mode = sms_sim::LoginBehaviour::Mode::kNoReply;
    } else if (arg == "--no-cm-record") {
      login.with_cm_record = false;
    } else if (arg == "--cm-text" && has_value) {
      login.cm_record.set_text(argv[++i]);
    } else if (arg == "--fault" && has_value) {
      auto chosen = sms_sim::fault_from_name(argv[++i]);
      if (!chosen) return usage_error();
      fault = *chosen;
    } else {
      return usage_error();
    }
  }

  sms_sim::Simulator simulator(address);
  simulator.set_login(login);
  simulator.set_fault(fault);
  if (!simulator.start()) {
    std::fprintf(stderr, "parleto-sim: %s\n", simulator.error().c_str());
    return 1;
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::printf("%s:%u\n", address.c_str(), sms_sim::kServicePort);
  std::fflush(stdout);

  size_t shown = 0;
  while (!stop_requested) {
    simulator.wait_until([&](const auto& all) { return all.size() > shown; },
                         std::chrono::milliseconds(100));
    auto all = simulator.received();
    for (; shown < all.size(); ++shown) {
      const sms_sim::Received& r = all[shown];
      std::printf("connection %d: command %u, login id %u, body %u bytes%s%s\n", r.connection,
                  r.header.command, r.header.login_id, r.header.body_length,
                  r.header.compressed ? " (compressed)" : "",
                  r.decoded ? "" : " NOT DECOMPRESSIBLE");
    }
    std::fflush(stdout);
  }
  simulator.stop();
  std::printf("parleto-sim: stopped after %zu messages\n", shown);
  return 0;
}
