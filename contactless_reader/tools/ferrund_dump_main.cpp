// ferrund-dump: reads a whole Mifare Classic card into an image file, or
// writes an image back, through the contactless reader library.
#include <getopt.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "card_dump.h"
#include "card_transfer.h"
#include "ferrund.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// A device path is opened as COM1: the library opens what the environment
// variable of a port name names.
constexpr const char* kPathPortName = "COM1";
constexpr int16_t kPathPort = 0;

const char kUsage[] =
    "usage: ferrund-dump [options] read IMAGE\n"
    "       ferrund-dump [options] write IMAGE\n"
    "Reads the whole Mifare Classic card in the field into IMAGE (1024 bytes for a\n"
    "1K card, 4096 for a 4K card, blocks in order), or writes IMAGE back to the\n"
    "card (block 0 is never written).\n"
    "  --keys FILE     keys, one line per sector and key type: <sector> <A|B> <12 hex digits>\n"
    "  --port PORT     the reader's port: a number as rf_init takes it (0 is COM1),\n"
    "                  or a device path such as /dev/ttyUSB0 (default 0)\n"
    "  --baud RATE     reader line speed (default 9600)\n"
    "  --size 1k|4k    read: the size the card must have (default: the card's own)\n"
    "  --dry-run       write: list what would be written, touch no reader (no --keys needed)\n"
    "  --allow-lock    write: write trailers that lock their sector for good\n"
    "  -h, --help      this text\n"
    "Exit status: 0 done; 1 a failure, or a sector not read or not written (the\n"
    "messages name them); 2 a usage error.\n";

struct Arguments {
  std::string command, image, keys, device;
  int port = 0;
  int baud = 9600;
  int kilobytes = 0;  // 0: the card's own size
  bool dry_run = false;
  bool allow_lock = false;
};

// Binary mode keeps the bytes as stored, so the image's length can be compared with a card size.
// An empty file still counts as read and leaves `text` empty.
bool read_file(const std::string& path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

int usage_error(const std::string& message) {
  std::cerr << "ferrund-dump: " << message << "\n" << kUsage;
  return kExitUsage;
}

int failure(const std::string& message) {
  std::cerr << "ferrund-dump: " << message << "\n";
  return kExitFailure;
}

// The whole string has to be a decimal number: "96x" stops strtol at the x and an empty string
// fails on its first character. Values too big for a long come back clamped, so the range test
// rejects them too. `out` changes only on success.
bool parse_number(const char* text, int& out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (!*text || *end || value < -32768 || value > 4000000) return false;
  out = static_cast<int>(value);
  return true;
}

std::string size_name(const ferrund_dump::Layout& layout) {
  return std::to_string(layout.kilobytes()) + "K";
}

// Opens the reader and finds the card; its layout, or nullopt after a
// message (the reader closed again).
std::optional<ferrund_dump::Layout> open_card(const Arguments& args, ReaderHandle& reader) {
  if (!args.device.empty() && setenv(kPathPortName, args.device.c_str(), 1) != 0) {
    failure("cannot name the device " + args.device);
    return std::nullopt;
  }
  const int16_t port = args.device.empty() ? static_cast<int16_t>(args.port) : kPathPort;
  reader = rf_init(port, args.baud);
  if (reader < 0) {
    const std::string where =
        args.device.empty() ? "port " + std::to_string(args.port) : args.device;
    failure("no reader on " + where + " (" + std::to_string(reader) + ")");
    return std::nullopt;
  }
  std::string error;
  const auto layout = ferrund_dump::probe_card(reader, error);
  if (!layout) {
    failure(error);
    rf_exit(reader);
  }
  return layout;
}

int read_command(const Arguments& args, ferrund_dump::Options& options) {
  const auto card = open_card(args, options.reader);
  if (!card) return kExitFailure;
  if (args.kilobytes && card->kilobytes() != args.kilobytes) {
    rf_exit(options.reader);
    return failure("the card in the field is a " + size_name(*card) + " card, not " +
                   std::to_string(args.kilobytes) + "K as --size says");
  }
  options.layout = *card;
  std::vector<uint8_t> image;
  const std::vector<int> missing = ferrund_dump::read_card(options, image, std::cerr);
  rf_exit(options.reader);
  // What was read is kept even when some sectors were not.
  std::ofstream out(args.image, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<long>(image.size()));
  out.close();
  if (!out) return failure("cannot write " + args.image);
  if (missing.empty()) return 0;
  std::string list;
  for (int sector : missing) list += (list.empty() ? "" : ", ") + std::to_string(sector);
  return failure(args.image + " written without " + (missing.size() > 1 ? "sectors " : "sector ") +
                 list + " (blank trailers): see above");
}

int write_command(const Arguments& args, ferrund_dump::Options& options) {
  std::string image;
  if (!read_file(args.image, image)) return failure("cannot read " + args.image);
  const auto layout = ferrund_dump::Layout::for_image_size(image.size());
  if (!layout) {
    return failure(args.image + " holds " + std::to_string(image.size()) +
                   " bytes, not a 1K (1024) or 4K (4096) card");
  }
  const ferrund_dump::WritePlan plan =
      ferrund_dump::plan_write(*layout, std::vector<uint8_t>(image.begin(), image.end()));
  if (args.dry_run) ferrund_dump::print_plan(plan, std::cout);
  const auto refusals = ferrund_dump::lock_refusals(plan, args.allow_lock);
  for (const auto& refusal : refusals) {
    std::cerr << "ferrund-dump: refusing " << refusal << " (--allow-lock writes it)\n";
  }
  if (!refusals.empty()) return kExitFailure;
  for (int sector : plan.blank_sectors) {
    std::cerr << "ferrund-dump: sector " << sector
              << ": not written: the image's trailer is blank (the read that made it could not "
                 "read the sector or did not know its keys)\n";
  }
  const int whole = plan.blank_sectors.empty() ? 0 : kExitFailure;
  if (args.dry_run) return whole;

  const auto card = open_card(args, options.reader);
  if (!card) return kExitFailure;
  if (card->sectors < layout->sectors) {
    rf_exit(options.reader);
    return failure(args.image + " is the image of a " + size_name(*layout) +
                   " card; the card in the field is a " + size_name(*card) + " card");
  }
  options.layout = *layout;
  const bool ok = ferrund_dump::write_card(options, plan, std::cerr);
  rf_exit(options.reader);
  return ok ? whole : kExitFailure;
}

int run(const Arguments& args) {
  ferrund_dump::Options options;
  if (!args.keys.empty()) {
    std::string key_text, error;
    if (!read_file(args.keys, key_text)) return failure("cannot read the key file " + args.keys);
    std::optional<ferrund_dump::KeyFile> keys = ferrund_dump::parse_key_file(key_text, error);
    if (!keys) return failure(error);
    options.keys = *keys;
  }
  return args.command == "read" ? read_command(args, options) : write_command(args, options);
}

}  // namespace

int main(int argc, char** argv) {
  enum { kKeys = 1, kPort, kBaud, kSize, kDryRun, kAllowLock, kHelp = 'h' };
  const option long_options[] = {
      {"keys", required_argument, nullptr, kKeys}, {"port", required_argument, nullptr, kPort},
      {"baud", required_argument, nullptr, kBaud}, {"size", required_argument, nullptr, kSize},
      {"dry-run", no_argument, nullptr, kDryRun},  {"allow-lock", no_argument, nullptr, kAllowLock},
      {"help", no_argument, nullptr, kHelp},       {nullptr, 0, nullptr, 0}};
  Arguments args;
  int option_code = 0;
  opterr = 0;
  while ((option_code = getopt_long(argc, argv, "h", long_options, nullptr)) != -1) {
    switch (option_code) {
      case kKeys:
        args.keys = optarg;
        break;
      case kPort:
        args.device.clear();
        if (std::string(optarg).find('/') != std::string::npos) {
          args.device = optarg;
        } else if (!parse_number(optarg, args.port)) {
          return usage_error("--port is a port number or a device path");
        }
        break;
      case kBaud:
        if (!parse_number(optarg, args.baud)) return usage_error("bad --baud");
        break;
      case kSize:
        if (std::string(optarg) == "1k") {
          args.kilobytes = 1;
        } else if (std::string(optarg) == "4k") {
          args.kilobytes = 4;
        } else {
          return usage_error("--size is 1k or 4k");
        }
        break;
      case kDryRun:
        args.dry_run = true;
        break;
      case kAllowLock:
        args.allow_lock = true;
        break;
      case kHelp:
        std::cout << kUsage;
        return 0;
      default:
        return usage_error("unknown option " + std::string(argv[optind - 1]));
    }
  }
  if (argc - optind != 2) return usage_error("a command (read or write) and an IMAGE");
  args.command = argv[optind];
  args.image = argv[optind + 1];
  if (args.command != "read" && args.command != "write") {
    return usage_error("unknown command " + args.command);
  }
  if (args.dry_run && args.command != "write") return usage_error("--dry-run is for write");
  if (args.keys.empty() && !args.dry_run) return usage_error("--keys FILE is needed");
  return run(args);
}
