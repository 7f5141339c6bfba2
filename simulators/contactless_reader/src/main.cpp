// The contactless reader simulator as a program of its own: a virtual reader
// on a pseudo-terminal for developing host programs without hardware.
//
//   ferrund-sim [--display four|eight] [--check xor|crc16|crc8]
//               [--card 1k|4k|cpu|none] [--image FILE] [--serial HEX]
//               [--key-codes FILE] [--reader-kind 0|1]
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
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contactless_reader_sim/reader_simulator.h"
#include "key_codes_file.h"
#include "platform/pseudo_terminal.h"
#include "platform/stop_signals.h"

namespace {

// Turns the command line into a configured simulated reader on a pseudo-terminal and runs it until
// a stop signal. parse() fills Options, make_card() builds the card from them or from an image
// file, and main() hands both to a ReaderSimulator, which serves the host on its own thread. The
// main thread meanwhile only polls for the signal and drains the recorded frames through
// drain_frames(). A Mifare card is held by main() as well as by the reader, so what the host wrote
// to it can be saved by write_image() at exit.
enum class CardChoice { unset, classic_1k, classic_4k, cpu, none };

// The defaults here are what a run without arguments gets. An empty path means the option was not
// given, which main() and make_card() test with empty().
struct Options {
  contactless_sim::DisplayModel display = contactless_sim::DisplayModel::eight_position;
  // Stays unset unless --card is given, so that make_card() can tell an explicit 1k from no
  // choice: only without a choice may the image's size decide between 1K and 4K.
  CardChoice card = CardChoice::unset;
  std::string image_path;
  // Empty when --serial is absent, since every 32-bit value is a possible serial and each card
  // kind has its own default.
  std::optional<uint32_t> serial;
  std::string key_codes_path;
  int reader_kind = 0;
  uint8_t check_mode = contactless_sim::kCheckXor;
  contactless_sim::LineFaults line_faults;
  std::string link_path;
  bool verbose = false;
};

void print_usage(FILE* out) {
  std::fputs(
      "usage: ferrund-sim [--display four|eight] [--check xor|crc16|crc8]\n"
      "                   [--card 1k|4k|cpu|none] [--image FILE] [--serial HEX]\n"
      "                   [--key-codes FILE] [--reader-kind 0|1]\n"
      "                   [--lose N] [--noise N] [--link PATH] [--verbose]\n"
      "       ferrund-sim --help\n"
      "A simulated contactless card reader on a pseudo-terminal.\n"
      "  --display four|eight    a four-digit reader (status text \"QXRF...\") or an\n"
      "                          eight-position one (default)\n"
      "  --check xor|crc16|crc8  the check mode the reader starts in (default xor)\n"
      "  --card 1k|4k|cpu|none   the card in the field: Mifare Classic 1K (default)\n"
      "                          or 4K, a processor card answering 90 00, or none\n"
      "  --image FILE            the Mifare card's memory: a binary image of 1024 or\n"
      "                          4096 bytes (blocks in order; its size chooses 1k or\n"
      "                          4k when --card is not given), loaded when FILE\n"
      "                          exists and written back to FILE at exit\n"
      "  --serial HEX            the card's serial, 8 hex digits as the library\n"
      "                          reads it (default 4D3C2B1A); an existing image\n"
      "                          keeps the serial of its block 0\n"
      "  --key-codes FILE        the reader's key-load codes, in the library's\n"
      "                          FERRUND_KEY_CODES format (\"<kind> <sector> <hex>\")\n"
      "  --reader-kind 0|1       which kind's codes the reader checks (default 0)\n"
      "  --lose N                lose N of every 1000 bytes the reader sends (0-1000)\n"
      "  --noise N               add a random byte after N of every 1000 bytes the\n"
      "                          reader sends (0-1000)\n"
      "  --link PATH             also make PATH a symbolic link to the device\n"
      "  --verbose               print every command frame received, the text of\n"
      "                          display commands and the host's protocol\n"
      "                          violations, on standard output\n"
      "  --help                  print this help and exit\n"
      "Once ready, prints the device path as the first line on standard output and\n"
      "nothing else on that line (point COM1 at it); --verbose output follows on\n"
      "later lines, with keys and key-load codes masked. Serves until SIGINT or\n"
      "SIGTERM, then writes the image back (with --image) and exits with status 0.\n",
      out);
}

// A count per mille, 0 to 1000, written in decimal digits only.
bool parse_per_mille(const std::string& text, int& out) {
  // Four characters are enough for 1000 and keep the sum at 9999 or less, so it cannot overflow an
  // int. Leading zeros count towards the length: "0050" gives 50, "00050" is refused.
  if (text.empty() || text.size() > 4) return false;
  int value = 0;
  for (char c : text) {
    // Signs, spaces and decimal points are refused here too, so "-5" and "+5" both fail.
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 1000) return false;
  // Written only after every check has passed; a refused text leaves the caller's value as it was.
  out = value;
  return true;
}

// On failure `refused` names the option (with its value) that was refused.
bool parse(int argc, char** argv, Options& options, std::string& refused) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but comes last matches none of the branches below and ends in
    // the final else, so it is refused like an unknown one.
    const bool has_value = i + 1 < argc;
    // Set before the argument is looked at, so each early return below already has its message:
    // "--lose 2000" is reported with its value. After a successful parse the content means
    // nothing.
    refused = has_value ? arg + " " + argv[i + 1] : arg;
    if (arg == "--help") {
      print_usage(stdout);
      // Leaves from inside the parser, before any terminal, thread or link exists. Arguments ahead
      // of --help have been checked by then, so a bad one among them is reported instead.
      std::exit(0);
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--display" && has_value) {
      // The ++i consumes the value, so the loop does not read it again as an option. The next
      // argument is taken whatever it looks like: "--image --verbose" names a file called
      // "--verbose".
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
    } else if (arg == "--card" && has_value) {
      const std::string value = argv[++i];
      if (value == "1k")
        options.card = CardChoice::classic_1k;
      else if (value == "4k")
        options.card = CardChoice::classic_4k;
      else if (value == "cpu")
        options.card = CardChoice::cpu;
      else if (value == "none")
        options.card = CardChoice::none;
      else
        return false;
    } else if (arg == "--image" && has_value) {
      options.image_path = argv[++i];
    } else if (arg == "--serial" && has_value) {
      const std::string value = argv[++i];
      // Exactly eight hex digits mean that stoul below cannot throw and that the result, at most
      // FFFFFFFF, fits 32 bits. A "0x" prefix is refused because of the x.
      if (value.size() != 8 ||
          value.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
      options.serial = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
    } else if (arg == "--key-codes" && has_value) {
      options.key_codes_path = argv[++i];
    } else if (arg == "--reader-kind" && has_value) {
      const std::string value = argv[++i];
      if (value != "0" && value != "1") return false;
      options.reader_kind = value[0] - '0';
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
  // An image belongs to a Mifare card.
  const bool classic = options.card == CardChoice::unset ||
                       options.card == CardChoice::classic_1k ||
                       options.card == CardChoice::classic_4k;
  // Checked after the loop, so the order of --card and --image on the command line does not
  // matter.
  if (!options.image_path.empty() && !classic) {
    refused = "--image with a card that is not a Mifare Classic card";
    return false;
  }
  return true;
}

bool read_file(const std::string& path, std::string& out) {
  // Binary mode, because a card image must arrive byte for byte.
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// The card the options ask for; nullptr with a message on standard error
// when its image cannot be used. `none` gives an empty field.
bool make_card(const Options& options, std::shared_ptr<contactless_sim::ContactlessCard>& card,
               std::shared_ptr<contactless_sim::MifareClassicCard>& classic) {
  using contactless_sim::ClassicSize;
  // Both pointers stay null, which main() takes as no card to insert and no image to write.
  if (options.card == CardChoice::none) return true;
  if (options.card == CardChoice::cpu) {
    // Only `card` is set. `classic` stays null, so nothing is written back for a processor card.
    card = std::make_shared<contactless_sim::ProcessorCard>(options.serial.value_or(0x0A0B0C0D));
    return true;
  }
  std::string bytes;
  // A path that does not exist yet is no error: a fresh card is made below and the file is created
  // at exit. When the file does exist, --serial has no effect, as block 0 of the image holds the
  // serial.
  if (!options.image_path.empty() && access(options.image_path.c_str(), F_OK) == 0) {
    if (!read_file(options.image_path, bytes)) {
      std::fprintf(stderr, "ferrund-sim: cannot read %s\n", options.image_path.c_str());
      return false;
    }
    classic = contactless_sim::MifareClassicCard::from_image(
        std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // The null test comes first because from_image() returns nullptr for a size other than 1024 or
    // 4096 bytes. With a choice given, both sides must agree on being 4K: "--card 1k" with 4096
    // bytes compares false with true and is refused, with 1024 bytes false with false and is
    // accepted.
    const bool size_matches = classic && (options.card == CardChoice::unset ||
                                          (options.card == CardChoice::classic_4k) ==
                                              (classic->layout().size == ClassicSize::k4k));
    if (!size_matches) {
      std::fprintf(stderr, "ferrund-sim: %s holds %zu bytes, not the image of a %s card\n",
                   options.image_path.c_str(), bytes.size(),
                   options.card == CardChoice::classic_4k   ? "4K"
                   : options.card == CardChoice::classic_1k ? "1K"
                                                            : "1K or 4K");
      return false;
    }
  } else {
    // Without a choice and without an existing image the card is a 1K one.
    classic = std::make_shared<contactless_sim::MifareClassicCard>(
        options.card == CardChoice::classic_4k ? ClassicSize::k4k : ClassicSize::k1k,
        options.serial.value_or(contactless_sim::kDefaultSerial));
  }
  // Both pointers share one card object, so writes made through the reader show up in the image
  // saved through `classic`.
  card = classic;
  return true;
}

bool write_image(const std::string& path, const contactless_sim::MifareClassicCard& card) {
  const std::vector<uint8_t> image = card.image();
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));
  // Closed before the result is tested, because buffered bytes may only reach the disk here and a
  // full disk would otherwise go unnoticed.
  file.close();
  return !file.fail();
}

constexpr uint8_t kCommandDisplay = 0x35;

// Takes the frames that came in since the last call off the simulator's
// record (which would otherwise grow for as long as the program runs) and,
// when verbose, prints them.
void drain_frames(contactless_sim::ReaderSimulator& reader, contactless_sim::DisplayModel model,
                  bool verbose) {
  // Taken even when nothing is printed, since the taking is what keeps the record from growing.
  const auto frames = reader.take_frames();
  if (!verbose) return;
  for (const auto& frame : frames) {
    // Never the line as it came: keys and key-load codes are masked.
    std::printf("%s", contactless_sim::describe_frame(frame).c_str());
    if (frame.command() == kCommandDisplay) {
      std::printf(" | display \"%s\"",
                  contactless_sim::render_display(model, frame.data()).c_str());
    }
    std::printf("\n");
  }
  // violation_notes() returns the whole list on each call, so this index remembers across calls
  // how far printing has got: after three notes it is 3, and a later list of five prints only the
  // last two. The list stops at 64 notes, and so does this output.
  static size_t violations_printed = 0;
  const std::vector<std::string> notes = reader.violation_notes();
  for (; violations_printed < notes.size(); ++violations_printed) {
    std::printf("protocol violation: %s\n", notes[violations_printed].c_str());
  }
  // Output to a pipe or file is block-buffered, so without the flush a developer following the log
  // would see frames late.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string refused;
  // A bad command line exits with 2, later failures with 1, so a calling script can tell them
  // apart.
  if (!parse(argc, argv, options, refused)) {
    std::fprintf(stderr, "ferrund-sim: unknown option or bad value: %s\n", refused.c_str());
    print_usage(stderr);
    return 2;
  }

  std::shared_ptr<contactless_sim::ContactlessCard> card;
  std::shared_ptr<contactless_sim::MifareClassicCard> classic;
  // Done before the terminal is opened, so an unusable image ends the program without a device
  // path ever being printed. The image file is left untouched.
  if (!make_card(options, card, classic)) return 1;
  contactless_sim::KeyLoadTable codes =
      contactless_sim::default_key_load_codes(options.reader_kind);
  if (!options.key_codes_path.empty()) {
    std::string text;
    const bool readable = read_file(options.key_codes_path, text);
    // An unreadable file and a malformed one both end up as nullopt and share the message below.
    const auto parsed =
        readable ? contactless_sim::parse_key_codes(text, options.reader_kind) : std::nullopt;
    if (!parsed) {
      std::fprintf(stderr, "ferrund-sim: %s is not a readable key-load code file\n",
                   options.key_codes_path.c_str());
      return 1;
    }
    codes = *parsed;
  }

  // Blocked before the simulator's thread starts, so only sigtimedwait sees them.
  const sigset_t stop_signals = platform::block_stop_signals();

  // Must be declared before the reader: destruction runs in reverse, so the reader, which uses
  // this descriptor without owning it, is gone before the terminal.
  platform::PseudoTerminal terminal;
  contactless_sim::ReaderSimulator reader(terminal.master_fd(), options.display);
  // All settings and the card go in before the path is printed, so a host that waits for that line
  // meets a fully configured reader.
  reader.set_check_mode(options.check_mode);
  reader.set_line_faults(options.line_faults);
  reader.set_key_load_codes(codes);
  if (card) reader.insert_card(card);
  if (!options.link_path.empty()) {
    // symlink() fails when the name already exists, for example as a link left by a run that was
    // killed.
    unlink(options.link_path.c_str());
    if (symlink(terminal.slave_path().c_str(), options.link_path.c_str()) != 0) {
      std::perror("symlink");
      return 1;
    }
  }
  // Signals readiness to whoever started the program. It has to stay ahead of the first
  // drain_frames(), whose verbose lines would otherwise take the place of the first line, and it
  // needs the flush to get through a pipe at once.
  std::printf("%s\n", terminal.slave_path().c_str());
  std::fflush(stdout);

  const timespec poll_interval{0, 100 * 1000 * 1000};
  // Returns the signal's number once one is pending, which ends the loop, and -1 after 100 ms
  // without one, which leads to another drain.
  while (sigtimedwait(&stop_signals, nullptr, &poll_interval) < 0) {
    drain_frames(reader, options.display, options.verbose);
  }
  // Picks up the frames that arrived after the last poll.
  drain_frames(reader, options.display, options.verbose);
  if (!options.link_path.empty()) unlink(options.link_path.c_str());
  if (classic && !options.image_path.empty() && !write_image(options.image_path, *classic)) {
    std::fprintf(stderr, "ferrund-sim: cannot write %s\n", options.image_path.c_str());
    return 1;
  }
  return 0;
}
