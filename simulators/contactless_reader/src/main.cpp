// The contactless reader simulator as a program of its own: a virtual reader
// on a pseudo-terminal for developing host programs without hardware.
//
//   ferrund-sim [--display four|eight] [--check xor|crc16|crc8]
//               [--lose N] [--noise N] [--link PATH] [--verbose]
//
// Once ready, the first line on standard output is the pseudo-terminal's
// device path and nothing else (point the library at it with COMn=<path>);
// it then serves until SIGINT or SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "contactless_reader_sim/reader_simulator.h"
#include "platform/pseudo_terminal.h"
#include "platform/stop_signals.h"

namespace {

struct Options {
  contactless_sim::DisplayModel display = contactless_sim::DisplayModel::eight_position;
  uint8_t check_mode = contactless_sim::kCheckXor;
  contactless_sim::LineFaults line_faults;
  std::string link_path;
  bool verbose = false;
};

void print_usage(FILE* out) {
  std::fputs(
      "usage: ferrund-sim [--display four|eight] [--check xor|crc16|crc8] [--lose N]\n"
      "                   [--noise N] [--link PATH] [--verbose]\n"
      "       ferrund-sim --help\n"
      "A simulated contactless card reader on a pseudo-terminal.\n"
      "  --display four|eight    a four-digit reader (status text \"QXRF...\") or an\n"
      "                          eight-position one (default)\n"
      "  --check xor|crc16|crc8  the check mode the reader starts in (default xor)\n"
      "  --lose N                lose N of every 1000 bytes the reader sends (0-1000)\n"
      "  --noise N               add a random byte after N of every 1000 bytes the\n"
      "                          reader sends (0-1000)\n"
      "  --link PATH             also make PATH a symbolic link to the device\n"
      "  --verbose               print every command frame received, and the text of\n"
      "                          display commands, on standard output\n"
      "  --help                  print this help and exit\n"
      "Once ready, prints the device path as the first line on standard output and\n"
      "nothing else on that line (point COM1 at it); --verbose output follows on\n"
      "later lines. Serves until SIGINT or SIGTERM, then exits with status 0.\n",
      out);
}

// A count per mille, 0 to 1000, written in decimal digits only.
bool parse_per_mille(const std::string& text, int& out) {
  if (text.empty() || text.size() > 4) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 1000) return false;
  out = value;
  return true;
}

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--help") {
      print_usage(stdout);
      std::exit(0);
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--display" && has_value) {
      const std::string value = argv[++i];
      if (value == "four")
        options.display = contactless_sim::DisplayModel::four_digit;
      else if (value == "eight")
        options.display = contactless_sim::DisplayModel::eight_position;
      else
        return false;
    } else if (arg == "--check" && has_value) {
      const std::string value = argv[++i];
      if (value == "xor")
        options.check_mode = contactless_sim::kCheckXor;
      else if (value == "crc16")
        options.check_mode = contactless_sim::kCheckCrc16;
      else if (value == "crc8")
        options.check_mode = contactless_sim::kCheckCrc8;
      else
        return false;
    } else if (arg == "--lose" && has_value) {
      if (!parse_per_mille(argv[++i], options.line_faults.dropped_per_mille)) return false;
    } else if (arg == "--noise" && has_value) {
      if (!parse_per_mille(argv[++i], options.line_faults.noise_per_mille)) return false;
    } else if (arg == "--link" && has_value) {
      options.link_path = argv[++i];
    } else {
      return false;
    }
  }
  return true;
}

constexpr uint8_t kCommandDisplay = 0x35;

// Takes the frames that came in since the last call off the simulator's
// record (which would otherwise grow for as long as the program runs) and,
// when verbose, prints them.
void drain_frames(contactless_sim::ReaderSimulator& reader, contactless_sim::DisplayModel model,
                  bool verbose) {
  const auto frames = reader.take_frames();
  if (!verbose) return;
  for (const auto& frame : frames) {
    // Never the line as it came: key bytes are masked.
    std::printf("%s", contactless_sim::describe_frame(frame).c_str());
    if (frame.command() == kCommandDisplay) {
      std::printf(" | display \"%s\"",
                  contactless_sim::render_display(model, frame.data()).c_str());
    }
    std::printf("\n");
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    print_usage(stderr);
    return 2;
  }

  // Blocked before the simulator's thread starts, so only sigtimedwait sees them.
  const sigset_t stop_signals = platform::block_stop_signals();

  platform::PseudoTerminal terminal;
  contactless_sim::ReaderSimulator reader(terminal.master_fd(), options.display);
  reader.set_check_mode(options.check_mode);
  reader.set_line_faults(options.line_faults);
  if (!options.link_path.empty()) {
    unlink(options.link_path.c_str());
    if (symlink(terminal.slave_path().c_str(), options.link_path.c_str()) != 0) {
      std::perror("symlink");
      return 1;
    }
  }
  std::printf("%s\n", terminal.slave_path().c_str());
  std::fflush(stdout);

  const timespec poll_interval{0, 100 * 1000 * 1000};
  while (sigtimedwait(&stop_signals, nullptr, &poll_interval) < 0) {
    drain_frames(reader, options.display, options.verbose);
  }
  drain_frames(reader, options.display, options.verbose);
  if (!options.link_path.empty()) unlink(options.link_path.c_str());
  return 0;
}
