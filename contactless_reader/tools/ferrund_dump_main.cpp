// ferrund-dump: reads a whole Mifare Classic card into an image file, or
// writes an image back, through the contactless reader library.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "card_dump.h"
#include "ferrund.h"

namespace {

// The two codes tell a caller where the run stopped: 2 means the command line was rejected before
// a file or reader was touched, 1 means a file, the keys, a refused trailer or the reader ended
// it.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: ferrund-dump [options] read IMAGE\n"
    "       ferrund-dump [options] write IMAGE\n"
    "Reads a whole Mifare Classic card into IMAGE (1024 or 4096 bytes, blocks in\n"
    "order), or writes IMAGE back to the card (block 0 is never written).\n"
    "  --keys FILE     keys, one line per sector and key type: <sector> <A|B> <12 hex digits>\n"
    "  --port N        reader port for rf_init: 0 is COM1 (default 0)\n"
    "  --baud RATE     reader line speed (default 9600)\n"
    "  --size 1k|4k    card size for read (default 1k); write takes it from IMAGE\n"
    "  --dry-run       write: list what would be written, touch no reader\n"
    "  --allow-lock    write: write trailers that lock their sector for good\n"
    "  --help          this text\n";

struct Arguments {
  std::string command, image, keys;
  int port = 0;
  int baud = 9600;
  int kilobytes = 1;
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

// Key file, image and trailers are checked before rf_init, so the returns up to there have no
// handle to release.
int run(const Arguments& args) {
  std::string key_text, error;
  if (!read_file(args.keys, key_text)) {
    std::cerr << "ferrund-dump: cannot read the key file " << args.keys << "\n";
    return kExitFailure;
  }
  std::optional<ferrund_dump::KeyFile> keys = ferrund_dump::parse_key_file(key_text, error);
  if (!keys) {
    std::cerr << "ferrund-dump: " << error << "\n";
    return kExitFailure;
  }
  ferrund_dump::Options options;
  options.keys = *keys;
  options.allow_lock = args.allow_lock;

  // Filled only for a write, but declared here because it is built before the reader is opened and
  // used after.
  std::vector<ferrund_dump::PlannedWrite> plan;
  if (args.command == "write") {
    std::string image;
    if (!read_file(args.image, image)) {
      std::cerr << "ferrund-dump: cannot read " << args.image << "\n";
      return kExitFailure;
    }
    const auto layout = ferrund_dump::Layout::for_image_size(image.size());
    if (!layout) {
      std::cerr << "ferrund-dump: " << args.image << " holds " << image.size()
                << " bytes, not a 1K (1024) or 4K (4096) card\n";
      return kExitFailure;
    }
    // The image's own size decides the layout, so --size has no effect on a write.
    options.layout = *layout;
    plan = ferrund_dump::plan_write(*layout, std::vector<uint8_t>(image.begin(), image.end()));
    // Printing comes before the lock check, so a dry run lists the plan even when a trailer is
    // refused, and then still exits with 1.
    if (args.dry_run) {
      ferrund_dump::print_plan(plan, std::cout);
    }
    const auto refusals = ferrund_dump::lock_refusals(plan, args.allow_lock);
    for (const auto& refusal : refusals) {
      std::cerr << "ferrund-dump: refusing " << refusal << " (--allow-lock writes it)\n";
    }
    // One refused trailer stops the whole write, so no sector is written.
    if (!refusals.empty()) return kExitFailure;
    if (args.dry_run) return 0;
  } else {
    options.layout = ferrund_dump::Layout::for_kilobytes(args.kilobytes);
  }

  options.reader = rf_init(static_cast<int16_t>(args.port), args.baud);
  // Only negative results are errors; 0 is accepted as a handle.
  if (options.reader < 0) {
    std::cerr << "ferrund-dump: no reader on port " << args.port << " (" << options.reader << ")\n";
    return kExitFailure;
  }
  bool ok = false;
  if (args.command == "read") {
    std::vector<uint8_t> image;
    ok = ferrund_dump::read_card(options, image, std::cerr);
    if (ok) {
      // Opening truncates the file, so it waits until the whole card has been read: a failed read
      // leaves an earlier image intact.
      std::ofstream out(args.image, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(image.data()), static_cast<long>(image.size()));
      // Closing flushes the buffered bytes, so a full disk may show only now; the stream is tested
      // afterwards for that reason.
      out.close();
      if (!out) {
        std::cerr << "ferrund-dump: cannot write " << args.image << "\n";
        ok = false;
      }
    }
  } else {
    ok = ferrund_dump::write_card(options, plan, std::cerr);
  }
  // Nothing returns between the successful rf_init and here, so a failed read or write also
  // releases the handle.
  rf_exit(options.reader);
  return ok ? 0 : kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  enum { kKeys = 1, kPort, kBaud, kSize, kDryRun, kAllowLock, kHelp };
  const option long_options[] = {
      {"keys", required_argument, nullptr, kKeys}, {"port", required_argument, nullptr, kPort},
      {"baud", required_argument, nullptr, kBaud}, {"size", required_argument, nullptr, kSize},
      {"dry-run", no_argument, nullptr, kDryRun},  {"allow-lock", no_argument, nullptr, kAllowLock},
      {"help", no_argument, nullptr, kHelp},       {nullptr, 0, nullptr, 0}};
  Arguments args;
  int option_code = 0;
  // Silences getopt's own messages, leaving usage_error as the one place that reports.
  opterr = 0;
  while ((option_code = getopt_long(argc, argv, "", long_options, nullptr)) != -1) {
    switch (option_code) {
      case kKeys:
        args.keys = optarg;
        break;
      case kPort:
        if (!parse_number(optarg, args.port)) return usage_error("bad --port");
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
  // optind now indexes the first argument that is not an option. For "--port 1 read card.img",
  // argc is 5 and optind 3, which leaves the two expected words.
  if (argc - optind != 2) return usage_error("a command (read or write) and an IMAGE");
  args.command = argv[optind];
  args.image = argv[optind + 1];
  if (args.command != "read" && args.command != "write") {
    return usage_error("unknown command " + args.command);
  }
  if (args.keys.empty()) return usage_error("--keys FILE is needed");
  // The read path in run never looks at dry_run and would open the reader, so the combination is
  // turned away here.
  if (args.dry_run && args.command != "write") return usage_error("--dry-run is for write");
  return run(args);
}
