// Standalone terminal simulator: a line of simulated handheld terminals on a
// new pseudo-terminal, for developing host programs without hardware.
//
//   quillon-sim [--address C]... [--file NAME=CONTENT]...
//               [--poll TEXT]... [--asleep] [--link PATH]
//
// Once ready, the first line on standard output is the pseudo-terminal's
// path and nothing else (point COMn at it); it then serves until SIGINT or
// SIGTERM, and finally prints each terminal's clock and files.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pseudo_terminal.h"
#include "platform/stop_signals.h"
#include "terminal_simulator.h"

namespace {

struct Options {
  std::vector<uint8_t> addresses;
  quillon_sim::Terminal terminal;
  std::string link;
};

void print_usage(FILE* out) {
  std::fputs(
      "usage: quillon-sim [--address C]... [--file NAME=CONTENT]... [--poll TEXT]...\n"
      "                   [--asleep] [--link PATH]\n"
      "       quillon-sim --help\n"
      "Simulated handheld terminals on one line, a pseudo-terminal.\n"
      "  --address C          a terminal at address C (one character); repeat for\n"
      "                       several terminals (default 1)\n"
      "  --file NAME=CONTENT  a file in each terminal's store\n"
      "  --poll TEXT          a record the next poll returns; repeat for several\n"
      "  --asleep             the terminals start in power saving\n"
      "  --link PATH          also make PATH a symbolic link to the device\n"
      "  --help               print this help and exit\n"
      "Once ready, prints the device path as the first line on standard output and\n"
      "nothing else on that line (point COM1 at it). Serves until SIGINT or SIGTERM,\n"
      "then prints each terminal's clock and files and exits with status 0.\n",
      out);
}

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help") {
      print_usage(stdout);
      std::exit(0);
    }
    if (option == "--asleep") {
      options.terminal.power = quillon_sim::Power::asleep;
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (option == "--address" && value.size() == 1) {
      options.addresses.push_back(static_cast<uint8_t>(value[0]));
    } else if (option == "--file" && value.find('=') != std::string::npos) {
      const size_t equals = value.find('=');
      options.terminal.files[value.substr(0, equals)] = value.substr(equals + 1);
    } else if (option == "--poll") {
      options.terminal.poll_records.push_back(value);
    } else if (option == "--link") {
      options.link = value;
    } else {
      return false;
    }
  }
  if (options.addresses.empty()) options.addresses.push_back('1');
  return true;
}

void report(quillon_sim::TerminalSimulator& simulator, const std::vector<uint8_t>& addresses) {
  for (uint8_t address : addresses) {
    if (!simulator.has_terminal(address)) continue;
    simulator.with_terminal(address, [&](quillon_sim::Terminal& terminal) {
      std::string files;
      for (const auto& [name, content] : terminal.files) files += (files.empty() ? "" : ",") + name;
      std::printf("terminal %c: clock=%s files=%s\n", address, terminal.clock.c_str(),
                  files.c_str());
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    print_usage(stderr);
    return 2;
  }

  const sigset_t stop_signals = platform::block_stop_signals();

  platform::PseudoTerminal pty;
  if (!options.link.empty()) {
    unlink(options.link.c_str());
    if (symlink(pty.slave_path().c_str(), options.link.c_str()) != 0) {
      std::perror("symlink");
      return 1;
    }
  }
  quillon_sim::TerminalSimulator simulator(pty.master_fd());
  for (uint8_t address : options.addresses) simulator.add_terminal(address, options.terminal);
  simulator.start();
  std::printf("%s\n", pty.slave_path().c_str());
  std::fflush(stdout);

  int received = 0;
  sigwait(&stop_signals, &received);
  simulator.stop();
  // Also report terminals whose address the host changed.
  std::vector<uint8_t> all_addresses;
  for (int a = 0; a < 0x80; ++a) all_addresses.push_back(static_cast<uint8_t>(a));
  report(simulator, all_addresses);
  if (!options.link.empty()) unlink(options.link.c_str());
  return 0;
}
