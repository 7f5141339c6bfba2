// Standalone terminal simulator: a line of simulated handheld terminals on a
// new pseudo-terminal, for developing host programs without hardware.
//
//   quillon-sim [--address C]... [--file NAME=CONTENT]... [--file-from NAME=PATH]...
//               [--poll TEXT]... [--asleep] [--line-faults LIST] [--modem]
//               [--link PATH]
//
// Once ready, the first line on standard output is the pseudo-terminal's
// path and nothing else (point COMn at it); it then serves until SIGINT or
// SIGTERM, and finally prints each terminal's clock and files and the
// transfers it took part in. With --modem the pseudo-terminal is a modem
// and the terminals are reached by dialling.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "modem_line.h"
#include "platform/pseudo_terminal.h"
#include "platform/stop_signals.h"
#include "terminal_simulator.h"

namespace {

// What the command line asks for. There is a single terminal description, and main adds it at each
// address, so the files, poll records and power state given apply to all the terminals alike.
struct Options {
  std::vector<uint8_t> addresses;
  quillon_sim::Terminal terminal;
  quillon_sim::LineFaults faults;
  std::string link;
  bool modem = false;
};

// The caller picks the stream: standard output for --help, standard error after a bad option,
// which keeps the usage text out of the output where a reader expects the device path.
void print_usage(FILE* out) {
  std::fputs(
      "usage: quillon-sim [--address C]... [--file NAME=CONTENT]... [--file-from NAME=PATH]...\n"
      "                   [--poll TEXT]... [--asleep] [--line-faults LIST] [--modem]\n"
      "                   [--link PATH]\n"
      "       quillon-sim --help\n"
      "Simulated handheld terminals on one line, a pseudo-terminal.\n"
      "The terminals keep a file store: a host uploads its files, downloads files\n"
      "into it (they are listed too) and streams tester downloads to address Z.\n"
      "  --address C          a terminal at address C (one character); repeat for\n"
      "                       several terminals (default 1)\n"
      "  --file NAME=CONTENT  a file in each terminal's store\n"
      "  --file-from NAME=PATH  a file in each terminal's store, the bytes of the\n"
      "                       host file PATH (binary files too)\n"
      "  --poll TEXT          a record the next poll returns; repeat for several\n"
      "  --asleep             the terminals start in power saving\n"
      "  --line-faults LIST   a faulty line: LIST is a comma-separated list of\n"
      "                       drop=N (a data frame loses a byte), noise=N (a data\n"
      "                       frame gains a noise byte), before=N (noise before a\n"
      "                       reply), lose=N (a reply is lost), drop-received=N (a\n"
      "                       byte of a host packet is lost), each a chance per\n"
      "                       mille (0 to 1000), and seed=N for the generator\n"
      "  --modem              the device is a modem with the terminals behind it:\n"
      "                       AT commands (E0/E1 echo, D dial, H hang up, O back\n"
      "                       online, Z reset, I, Sn=v, Sn?) answered with CR LF\n"
      "                       framed result lines; after CONNECT 9600 the bytes\n"
      "                       pass to the terminals; +++ with a guard time of\n"
      "                       silence before and after (S12, in 20 ms units,\n"
      "                       default 5) returns to command mode\n"
      "  --link PATH          also make PATH a symbolic link to the device\n"
      "  --help               print this help and exit\n"
      "Once ready, prints the device path as the first line on standard output and\n"
      "nothing else on that line (point COM1 at it). Serves until SIGINT or SIGTERM,\n"
      "then prints each terminal's clock, files and transfers, and the tester\n"
      "stream, and exits with status 0.\n",
      out);
}

// "drop=50,noise=20,seed=7": chances per mille and the generator's seed.
bool parse_line_faults(const std::string& list, quillon_sim::LineFaults& faults) {
  size_t start = 0;
  // The bound includes the end of the list, so an empty list or a trailing comma yields one empty
  // item, which is refused for lack of '='. For "drop=5," the second turn starts at 7, the length
  // of the list.
  while (start <= list.size()) {
    // For the last item find gives npos, and min turns it into the end of the list.
    const size_t comma = std::min(list.find(',', start), list.size());
    const std::string item = list.substr(start, comma - start);
    const size_t equals = item.find('=');
    if (equals == std::string::npos || equals + 1 == item.size()) return false;
    const std::string key = item.substr(0, equals);
    char* end = nullptr;
    const unsigned long value = std::strtoul(item.c_str() + equals + 1, &end, 10);
    // strtoul by itself would take leading spaces and a sign, so the first character must be a
    // digit: "drop=-5" and "drop=+5" are refused, as is "drop=5x" for what is left after the
    // number.
    if (*end != '\0' || !std::isdigit(static_cast<unsigned char>(item[equals + 1]))) return false;
    if (key == "seed") {
      if (value > UINT32_MAX) return false;
      faults.seed = static_cast<uint32_t>(value);
    } else {
      // Chances are per mille, so 50 means 5 in 100. A number too long for strtoul comes back as
      // its largest value and fails this limit.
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

bool read_file(const std::string& path, std::string& content) {
  // Binary mode and the stream-buffer iterators below take the bytes as they are, white space
  // included.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "quillon-sim: cannot read %s\n", path.c_str());
    return false;
  }
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// On failure `refused` names the option (with its value) that was refused.
bool parse(int argc, char** argv, Options& options, std::string& refused) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // Rewritten for each option, so it means something only when parse returns false.
    refused = option;
    // Acts as soon as it is reached and ends the program; a bad option placed before it is
    // reported instead.
    if (option == "--help") {
      print_usage(stdout);
      std::exit(0);
    }
    if (option == "--asleep") {
      options.terminal.power = quillon_sim::Power::asleep;
      continue;
    }
    if (option == "--modem") {
      options.modem = true;
      continue;
    }
    // The options without a value are dealt with above; from here on the next argument is taken as
    // the value, even if it begins with dashes.
    if (i + 1 >= argc) {
      refused += " (its value is missing)";
      return false;
    }
    const std::string value = argv[++i];
    refused += " " + value;
    // A known option whose value fails its condition falls through to the last else, so "--address
    // 12" is refused in the same way as an unknown option.
    if (option == "--address" && value.size() == 1) {
      options.addresses.push_back(static_cast<uint8_t>(value[0]));
    } else if (option == "--file" && value.find('=') != std::string::npos) {
      // Split at the first '=', so the content may hold more of them: "A=b=c" is file A with
      // content "b=c". A name given twice keeps the last content.
      const size_t equals = value.find('=');
      options.terminal.files[value.substr(0, equals)] = value.substr(equals + 1);
    } else if (option == "--file-from" && value.find('=') != std::string::npos) {
      const size_t equals = value.find('=');
      // The store entry is created before the file is read. If the read fails an empty entry
      // remains, but parse then fails and main exits without using it.
      if (!read_file(value.substr(equals + 1), options.terminal.files[value.substr(0, equals)])) {
        return false;
      }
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
  // The default applies only when no address was given; "--address 2" alone makes one terminal,
  // not two.
  if (options.addresses.empty()) options.addresses.push_back('1');
  return true;
}

const char* kind_name(quillon_sim::TransferKind kind) {
  switch (kind) {
    case quillon_sim::TransferKind::upload:
      return "upload";
    case quillon_sim::TransferKind::download:
      return "download";
    case quillon_sim::TransferKind::tester:
      return "tester";
    case quillon_sim::TransferKind::none:
      break;
  }
  return "none";
}

// Each terminal's clock, files (with their sizes) and transfers, the tester
// stream, and the host's protocol faults.
void report(quillon_sim::TerminalSimulator& simulator) {
  // Goes through all 256 addresses instead of those on the command line, because a host can change
  // them. The counter is an int since a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int a = 0; a < 0x100; ++a) {
    const auto address = static_cast<uint8_t>(a);
    if (!simulator.has_terminal(address)) continue;
    simulator.with_terminal(address, [&](quillon_sim::Terminal& terminal) {
      std::string files;
      for (const auto& [name, content] : terminal.files) {
        // Builds a list such as "A(5),B(12)", each name with its size in bytes.
        files += (files.empty() ? "" : ",") + name + "(" + std::to_string(content.size()) + ")";
      }
      std::printf("terminal %c: clock=%s files=%s\n", address, terminal.clock.c_str(),
                  files.c_str());
      for (const auto& transfer : terminal.transfers) {
        size_t bytes = 0;
        // The sizes are of blocks that were accepted or acknowledged, so an incomplete transfer
        // shows how far it got. For downloads they count bytes after unescaping.
        for (size_t size : transfer.block_sizes) bytes += size;
        std::printf("terminal %c: %s %s: %zu blocks, %zu bytes, %s\n", address,
                    kind_name(transfer.kind), transfer.file.c_str(), transfer.block_sizes.size(),
                    bytes, transfer.completed ? "complete" : "incomplete");
      }
    });
  }
  const quillon_sim::TesterStream stream = simulator.tester_stream();
  // The stream line is left out when no block, good or bad, and no end packet is on record.
  if (!stream.block_sizes.empty() || stream.finished || stream.bad_blocks > 0) {
    std::printf("tester stream: %zu blocks, %zu bytes, %d bad, %s\n", stream.block_sizes.size(),
                stream.image.size(), stream.bad_blocks,
                stream.finished ? "finished" : "unfinished");
  }
  // What the host did that the protocol does not allow, if anything.
  if (const int faults = simulator.violations(); faults > 0) {
    std::printf("host protocol faults: %d\n%s", faults, simulator.violation_log().c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string refused;
  if (!parse(argc, argv, options, refused)) {
    std::fprintf(stderr, "quillon-sim: unknown option or bad value: %s\n", refused.c_str());
    print_usage(stderr);
    return 2;
  }

  // Must come before the simulator starts its threads: they inherit the blocked mask, so a stop
  // signal stays pending for the sigwait below instead of ending the process before the report.
  const sigset_t stop_signals = platform::block_stop_signals();

  // Either the terminals' own line, or a modem's far side.
  std::unique_ptr<platform::PseudoTerminal> pty;
  // Declared after pty so that it is destroyed first, while the descriptor it was given is still
  // open.
  std::unique_ptr<quillon_sim::TerminalSimulator> direct;
  std::unique_ptr<quillon_sim::ModemLine> modem_line;
  // Owns nothing: it points into modem_line or at direct, whichever the options create, so the
  // setup and the report below are the same for both.
  quillon_sim::TerminalSimulator* simulator;
  std::string device;
  if (options.modem) {
    modem_line = std::make_unique<quillon_sim::ModemLine>();
    simulator = &modem_line->terminals();
    device = modem_line->host_path();
  } else {
    pty = std::make_unique<platform::PseudoTerminal>();
    direct = std::make_unique<quillon_sim::TerminalSimulator>(pty->master_fd());
    simulator = direct.get();
    device = pty->slave_path();
  }
  if (!options.link.empty()) {
    // symlink fails when the path already exists, for example a link left by an earlier run. The
    // result of unlink is ignored because a missing path is the usual case.
    unlink(options.link.c_str());
    if (symlink(device.c_str(), options.link.c_str()) != 0) {
      std::perror("symlink");
      return 1;
    }
  }
  // The terminals and the line faults are in place before start, so the first packet from a host
  // already meets them.
  for (uint8_t address : options.addresses) simulator->add_terminal(address, options.terminal);
  simulator->set_line_faults(options.faults);
  // The modem line starts the terminals and the modem together; starting the simulator alone would
  // leave the modem not running.
  if (modem_line) {
    modem_line->start();
  } else {
    simulator->start();
  }
  std::printf("%s\n", device.c_str());
  // Output to a pipe is buffered, and the program now sleeps until a signal, so without the flush
  // a script waiting for the path would not get it. By this point the link exists and the
  // simulator has been started.
  std::fflush(stdout);

  int received = 0;
  // The signal is taken here as an ordinary return value, with no handler, so the stop, the report
  // and the removal of the link run as normal code.
  sigwait(&stop_signals, &received);
  // Stopped before the report, so that the figures printed are final.
  if (modem_line) {
    modem_line->stop();
  } else {
    simulator->stop();
  }
  // Also reports terminals whose address the host changed.
  report(*simulator);
  if (!options.link.empty()) unlink(options.link.c_str());
  return 0;
}
