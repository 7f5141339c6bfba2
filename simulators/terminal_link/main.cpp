// Standalone terminal simulator: a line of simulated handheld terminals on a
// new pseudo-terminal, for developing host programs without hardware.
//
//   quillon-sim [--address C]... [--file NAME=CONTENT]...
//               [--poll TEXT]... [--asleep] [--line-faults LIST] [--link PATH]
//
// Once ready, the first line on standard output is the pseudo-terminal's
// path and nothing else (point COMn at it); it then serves until SIGINT or
// SIGTERM, and finally prints each terminal's clock and files.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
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
  quillon_sim::LineFaults faults;
  std::string link;
};

void print_usage(FILE* out) {
  std::fputs(
      "usage: quillon-sim [--address C]... [--file NAME=CONTENT]... [--poll TEXT]...\n"
      "                   [--asleep] [--line-faults LIST] [--link PATH]\n"
      "       quillon-sim --help\n"
      "Simulated handheld terminals on one line, a pseudo-terminal.\n"
      "  --address C          a terminal at address C (one character); repeat for\n"
      "                       several terminals (default 1)\n"
      "  --file NAME=CONTENT  a file in each terminal's store\n"
      "  --poll TEXT          a record the next poll returns; repeat for several\n"
      "  --asleep             the terminals start in power saving\n"
      "  --line-faults LIST   a faulty line: LIST is a comma-separated list of\n"
      "                       drop=N (a data frame loses a byte), noise=N (a data\n"
      "                       frame gains a noise byte), before=N (noise before a\n"
      "                       reply), lose=N (a reply is lost), drop-received=N (a\n"
      "                       byte of a host packet is lost), each a chance per\n"
      "                       mille (0 to 1000), and seed=N for the generator\n"
      "  --link PATH          also make PATH a symbolic link to the device\n"
      "  --help               print this help and exit\n"
      "Once ready, prints the device path as the first line on standard output and\n"
      "nothing else on that line (point COM1 at it). Serves until SIGINT or SIGTERM,\n"
      "then prints each terminal's clock and files and exits with status 0.\n",
      out);
}

// "drop=50,noise=20,seed=7": chances per mille and the generator's seed.
bool parse_line_faults(const std::string& list, quillon_sim::LineFaults& faults) {
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = std::min(list.find(',', start), list.size());
    const std::string item = list.substr(start, comma - start);
    const size_t equals = item.find('=');
    if (equals == std::string::npos || equals + 1 == item.size()) return false;
    const std::string key = item.substr(0, equals);
    char* end = nullptr;
    const unsigned long value = std::strtoul(item.c_str() + equals + 1, &end, 10);
    if (*end != '\0' || !std::isdigit(static_cast<unsigned char>(item[equals + 1]))) return false;
    if (key == "seed") {
      if (value > UINT32_MAX) return false;
      faults.seed = static_cast<uint32_t>(value);
    } else {
      if (value > 1000) return false;
      const int chance = static_cast<int>(value);
      if (key == "drop") {
        faults.drop_frame_byte = chance;
      } else if (key == "noise") {
        faults.noise_in_frame = chance;
      } else if (key == "before") {
        faults.noise_before_reply = chance;
      } else if (key == "lose") {
        faults.lose_reply = chance;
      } else if (key == "drop-received") {
        faults.drop_received_byte = chance;
      } else {
        return false;
      }
    }
    start = comma + 1;
  }
  return true;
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
    } else if (option == "--line-faults") {
      if (!parse_line_faults(value, options.faults)) return false;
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
  simulator.set_line_faults(options.faults);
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
