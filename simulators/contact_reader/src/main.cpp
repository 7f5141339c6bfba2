// corvil-sim: a simulated contact card reader on a pseudo-terminal, for
// developing and trying host programs without hardware.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "corvil_sim/cards/card_registry.h"
#include "corvil_sim/cards/paged_flash_card.h"
#include "corvil_sim/cards/processor_card.h"
#include "corvil_sim/links.h"
#include "corvil_sim/reader.h"
#include "platform/stop_signals.h"

namespace {

// Any high nibble but 0xF selects nibble mode in Reader::restart(); the low nibble stays free for
// the speed code.
constexpr uint8_t kNibbleModeConfig = 0x00;

void print_usage(FILE* out) {
  std::fputs(
      "usage: corvil-sim --link pty|usb [--version TEXT | --extended] [--baud N]\n"
      "                  [--card-state N] [--card NAME] [--erase-time MS] [--cpu] [--trace]\n"
      "       corvil-sim --help\n"
      "A simulated contact card reader on a pseudo-terminal.\n"
      "  --link pty     serial reader (point COM1 at the printed path)\n"
      "  --link usb     USB reader (point CORVIL_USB_DEVICE at the printed path)\n"
      "  --version TEXT version text the reader reports (default \"SIM-RDR-V1.0  \";\n"
      "                 a text beginning \"RDSPC\" or \"SRD1\" makes the extended model)\n"
      "  --extended     the extended reader: version \"RDSPC-SIM-V2.0    \", whole\n"
      "                 264-byte flash pages in one request (the basic one takes 65)\n"
      "  --baud N       the reader's serial speed: 1200, 2400, 4800, 9600 (default),\n"
      "                 19200, 28800, 38400, 57600 or 115200\n"
      "  --card-state N the card-state byte the status request reports (0-255);\n"
      "                 bit 0 is set while a --card is inserted\n"
      "  --card NAME    a new card in the main slot (names below)\n"
      "  --erase-time MS  milliseconds the flash card's erase-all takes (default 0)\n"
      "  --cpu          a processor card on the user-card channel and SAMs in slots 1-3;\n"
      "                 SELECT answers 61 0A, GET RESPONSE the FCI and 90 00\n"
      "  --trace        print every frame in hex on standard error\n"
      "  --help         print this help and exit\n"
      "Once ready, prints the device path as the first line on standard output and\n"
      "nothing else on that line. Serves until SIGINT or SIGTERM, then exits with\n"
      "status 0.\n"
      "Cards:\n",
      out);
  // The names come from the catalogue, so a card added there shows up in the help without a change
  // here.
  for (const corvil_sim::CardEntry& card : corvil_sim::card_catalogue())
    std::fprintf(out, "  %-13s%s\n", card.name.c_str(), card.description.c_str());
}

// The defaults hold for every option left out; the link has no usable default, so parse_options()
// tracks separately whether it was given.
struct Options {
  bool usb = false;
  std::string version = corvil_sim::kBasicVersion;
  uint32_t baud = 9600;
  uint8_t card_state = 0;
  bool trace = false;
  std::string card;  // "" or a name of the card catalogue
  uint32_t erase_time_ms = 0;
  bool cpu = false;
};

// Base 0 accepts decimal, 0x hex and leading-zero octal, so "0x10" is 16 and "010" is 8. The whole
// text must be consumed: "96k" and "" both give nullopt. A leading minus is refused because
// strtoul would wrap "-1" to a huge value.
std::optional<unsigned long> parse_number(const char* text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-') return std::nullopt;
  return value;
}

// Parses the command line; nullopt (after a message) when it is wrong.
std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  bool have_link = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Null for the last argument. The switches without a value are tested before this is needed,
    // so they may stand last.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--trace") {
      options.trace = true;
      continue;
    }
    if (arg == "--cpu") {
      options.cpu = true;
      continue;
    }
    if (arg == "--extended") {
      options.version = corvil_sim::kExtendedVersion;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      print_usage(stdout);
      // Help leaves at once, so the arguments after it are never checked.
      std::exit(0);
    }
    if (!value) {
      std::fprintf(stderr, "corvil-sim: unknown option or missing value: %s\n", arg.c_str());
      return std::nullopt;
    }
    // The value is consumed before the option name is known to be valid; an unknown name ends in
    // the last branch below.
    ++i;
    if (arg == "--link") {
      if (std::strcmp(value, "pty") != 0 && std::strcmp(value, "usb") != 0) {
        std::fprintf(stderr, "corvil-sim: --link takes pty or usb\n");
        return std::nullopt;
      }
      options.usb = std::strcmp(value, "usb") == 0;
      have_link = true;
    } else if (arg == "--version") {
      options.version = value;
    } else if (arg == "--baud") {
      auto baud = parse_number(value);
      // A speed code of 0 means the speed is not in the reader's table.
      if (!baud || corvil_sim::speed_code_for_baud(static_cast<uint32_t>(*baud)) == 0) {
        std::fprintf(stderr, "corvil-sim: --baud %s is not a reader speed\n", value);
        return std::nullopt;
      }
      options.baud = static_cast<uint32_t>(*baud);
    } else if (arg == "--card") {
      // This model only tests the name and is dropped; insert_cards() builds the one that is used.
      if (!corvil_sim::make_card_model(value)) {
        std::fprintf(stderr, "corvil-sim: --card %s is not a card name\n", value);
        return std::nullopt;
      }
      options.card = value;
    } else if (arg == "--erase-time") {
      auto ms = parse_number(value);
      if (!ms || *ms > 60000) {
        std::fprintf(stderr, "corvil-sim: --erase-time takes 0-60000 ms\n");
        return std::nullopt;
      }
      options.erase_time_ms = static_cast<uint32_t>(*ms);
    } else if (arg == "--card-state") {
      auto state = parse_number(value);
      if (!state || *state > 0xFF) {
        std::fprintf(stderr, "corvil-sim: --card-state takes 0-255\n");
        return std::nullopt;
      }
      options.card_state = static_cast<uint8_t>(*state);
    } else {
      std::fprintf(stderr, "corvil-sim: unknown option %s\n", arg.c_str());
      return std::nullopt;
    }
  }
  if (!have_link) {
    std::fprintf(stderr, "corvil-sim: --link is required\n");
    return std::nullopt;
  }
  return options;
}

// Builds fresh card models from options that parse_options() has already checked. Without --card
// the main slot stays empty.
void insert_cards(corvil_sim::Reader& reader, const Options& options) {
  if (!options.card.empty()) {
    std::shared_ptr<corvil_sim::CardModel> card = corvil_sim::make_card_model(options.card);
    // The erase time applies to the paged flash card alone; for other cards the cast gives null
    // and the option has no effect.
    if (auto flash = std::dynamic_pointer_cast<corvil_sim::PagedFlashCard>(card))
      flash->set_erase_time(options.erase_time_ms);
    reader.insert_card(card);
  }
  if (options.cpu) {
    // Each of the four channels gets its own model, so the cards share no object. They are
    // attached rather than inserted, which leaves the main-slot bit of the card state alone.
    for (uint8_t channel = 0x20; channel <= 0x23; ++channel)
      reader.attach_card(channel, channel, corvil_sim::make_card_model("cpu"));
  }
}

}  // namespace

// Exit status 2 means a wrong command line, 1 an exception while the link was set up or served,
// and 0 a normal stop by signal.
int main(int argc, char** argv) {
  std::optional<Options> options = parse_options(argc, argv);
  if (!options) {
    print_usage(stderr);
    return 2;
  }
  // Must come before the links are built, since their WireLog is constructed with this variable's
  // name.
  if (options->trace) setenv("CORVIL_SIM_DEBUG", "1", 1);

  // Block the stop signals before any thread starts, then wait for them here.
  const sigset_t stop_signals = platform::block_stop_signals();

  // Mode goes in the high nibble and speed code in the low one: the default 9600 has code 4,
  // giving 0x04.
  const uint8_t config = kNibbleModeConfig | corvil_sim::speed_code_for_baud(options->baud);
  corvil_sim::Reader reader(options->version, config);
  // Must precede insert_cards(): this overwrites the whole byte, while inserting a card sets bit 0
  // in it. With --card-state 2 and a card the host reads 3; in the other order the bit would be
  // lost.
  reader.set_card_state(options->card_state);
  insert_cards(reader, *options);
  try {
    // The links hold a reference to the reader and serve it from their own thread. Declared inside
    // the try block, they are destroyed, and the thread joined, before the reader goes.
    std::unique_ptr<corvil_sim::SerialLink> serial;
    std::unique_ptr<corvil_sim::UsbLink> usb;
    if (options->usb) {
      usb = std::make_unique<corvil_sim::UsbLink>(reader);
      std::printf("%s\n", usb->device_path().c_str());
    } else {
      serial = std::make_unique<corvil_sim::SerialLink>(reader);
      std::printf("%s\n", serial->device_path().c_str());
    }
    // A program that started this one through a pipe waits for the path, and stdout is fully
    // buffered there. Without the flush the line would stay in the buffer while sigwait() blocks.
    std::fflush(stdout);
    int signal_number = 0;
    // The signals must already be blocked here, and the server thread inherits that mask, so a
    // stop signal stays pending until this call takes it instead of killing the process.
    sigwait(&stop_signals, &signal_number);
    // A person developing a host wants to know that it broke the protocol.
    if (const size_t n = reader.violations(); n > 0) {
      std::fprintf(stderr, "corvil-sim: the host broke the protocol %zu times (last: %s)\n", n,
                   reader.last_violation().c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvil-sim: %s\n", e.what());
    return 1;
  }
  return 0;
}
