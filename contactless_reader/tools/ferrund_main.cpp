// ferrund: the contactless reader's daily jobs from the command line (the
// reader, the card in the field, its blocks and values, whole-card images),
// through the library's exported functions.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "card_dump.h"
#include "sector_access.h"
#include "tool_commands.h"

namespace {

using ferrund_tool::kExitUsage;

const char kUsage[] =
    "usage: ferrund [options] COMMAND [ARGUMENTS]\n"
    "Commands:\n"
    "  info                    the reader's status text and the library's version\n"
    "  scan                    the card in the field: serial, type, select answer\n"
    "  read BLOCK|sSECTOR      a block (0 to 255) or a whole sector (s0 to s39) as a hex dump\n"
    "  write BLOCK DATA        16 bytes (32 hex digits) to a block, read back; a sector\n"
    "                          trailer (keys and access bits) only with --force: a wrong\n"
    "                          trailer locks the sector for good\n"
    "  value get BLOCK         the value of a value block\n"
    "  value set|inc|dec BLOCK N   make it N, add N, subtract N (N 0 to 4294967294)\n"
    "  dump IMAGE              the whole card into the file IMAGE (1024 or 4096 bytes)\n"
    "  restore IMAGE           IMAGE back to the card (block 0 is never written)\n"
    "Options:\n"
    "  --port PORT      the reader's port: a number as rf_init takes it (0 is COM1),\n"
    "                   or a device path such as /dev/ttyUSB0 (default 0)\n"
    "  --baud RATE      the reader's line speed (default 9600)\n"
    "  --keys FILE      keys, one line per sector and key type: <sector> <A|B> <12 hex\n"
    "                   digits> (needed by read, write, value, dump and restore)\n"
    "  --json           scan, read, value and info: one JSON object on standard output\n"
    "  --wait           scan: wait until a card comes into the field\n"
    "  --timeout SECONDS  scan --wait: give up after SECONDS (default: wait on)\n"
    "  --force          write: write a sector trailer; restore: write trailers that\n"
    "                   lock their sector for good\n"
    "  --size 1k|4k     dump: the size the card must have (default: the card's own)\n"
    "  --dry-run        restore: list what would be written, touch no reader\n"
    "  --version        the library's version\n"
    "  -h, --help       this text\n"
    "Keys never show: trailer key bytes print as **.\n"
    "Exit status: 0 done; 1 refused by the card or a check failed (or a dump or restore\n"
    "that is not whole); 2 usage; 3 no reader; 4 no card; 5 a file error; 130 interrupted.\n";

int usage_error(const std::string& text) {
  std::cerr << "ferrund: " << text << "\n" << kUsage;
  return kExitUsage;
}

bool parse_number(const std::string& text, long low, long high, long& out) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 10)
    return false;
  const long long value = std::stoll(text);
  if (value < low || value > high) return false;
  out = static_cast<long>(value);
  return true;
}

bool parse_seconds(const std::string& text, int& milliseconds) {
  char* end = nullptr;
  errno = 0;
  const double seconds = std::strtod(text.c_str(), &end);
  // At most a million seconds (11 days): the milliseconds fit an int.
  if (text.empty() || *end || errno || !(seconds >= 0) || seconds > 1e6) return false;
  milliseconds = static_cast<int>(std::lround(seconds * 1000));
  return true;
}

bool parse_block(const std::string& text, int& block) {
  long value = 0;
  if (!parse_number(text, 0, ferrund_tool::kBlocks - 1, value)) return false;
  block = static_cast<int>(value);
  return true;
}

bool parse_data(const std::string& text, ferrund_dump::Block& data) {
  if (text.size() != 2 * data.size()) return false;
  unsigned char bytes[ferrund_dump::kBlockSize + 1];
  if (a_hex(text.c_str(), bytes, static_cast<uint8_t>(text.size())) != 0) return false;
  std::copy(bytes, bytes + data.size(), data.begin());
  return true;
}

int load_keys(const std::string& path, ferrund_dump::KeyFile& keys) {
  std::ifstream file(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!file || file.bad()) {
    std::cerr << "ferrund: cannot read the key file " << path << "\n";
    return ferrund_tool::kExitFile;
  }
  std::string error;
  const auto parsed = ferrund_dump::parse_key_file(text, error);
  if (!parsed) {
    // The message names the line, never the key on it.
    std::cerr << "ferrund: " << path << ": " << error << "\n";
    return ferrund_tool::kExitFile;
  }
  keys = *parsed;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ferrund_tool;
  enum {
    kPort = 1,
    kBaud,
    kKeys,
    kJson,
    kWait,
    kTimeout,
    kForce,
    kSize,
    kDryRun,
    kVersion,
    kHelp = 'h'
  };
  const option long_options[] = {{"port", required_argument, nullptr, kPort},
                                 {"baud", required_argument, nullptr, kBaud},
                                 {"keys", required_argument, nullptr, kKeys},
                                 {"json", no_argument, nullptr, kJson},
                                 {"wait", no_argument, nullptr, kWait},
                                 {"timeout", required_argument, nullptr, kTimeout},
                                 {"force", no_argument, nullptr, kForce},
                                 {"size", required_argument, nullptr, kSize},
                                 {"dry-run", no_argument, nullptr, kDryRun},
                                 {"version", no_argument, nullptr, kVersion},
                                 {"help", no_argument, nullptr, kHelp},
                                 {nullptr, 0, nullptr, 0}};
  Settings settings;
  std::string keys_path;
  bool timeout_given = false;
  long number = 0;
  int code = 0;
  opterr = 0;
  while ((code = getopt_long(argc, argv, "h", long_options, nullptr)) != -1) {
    const std::string argument = optarg ? optarg : "";
    switch (code) {
      case kPort:
        settings.address.device.clear();
        if (argument.find('/') != std::string::npos) {
          settings.address.device = argument;
        } else if (parse_number(argument, 0, 32767, number)) {
          settings.address.port = static_cast<int>(number);
        } else {
          return usage_error("--port is a port number or a device path");
        }
        break;
      case kBaud:
        if (!parse_number(argument, 1, 4000000, number)) return usage_error("bad --baud");
        settings.address.baud = static_cast<int>(number);
        break;
      case kKeys:
        keys_path = argument;
        break;
      case kJson:
        settings.json = true;
        break;
      case kWait:
        settings.wait = true;
        break;
      case kTimeout:
        if (!parse_seconds(argument, settings.timeout_ms))
          return usage_error("--timeout is a number of seconds");
        timeout_given = true;
        break;
      case kForce:
        settings.force = true;
        break;
      case kSize:
        if (argument != "1k" && argument != "4k") return usage_error("--size is 1k or 4k");
        settings.kilobytes = argument == "4k" ? 4 : 1;
        break;
      case kDryRun:
        settings.dry_run = true;
        break;
      case kVersion: {
        char version[32] = {};
        ferrund_lib_ver(0, version);
        std::cout << "ferrund " << version << "\n";
        return 0;
      }
      case kHelp:
        std::cout << kUsage;
        return 0;
      default:
        return usage_error("unknown option " + std::string(argv[optind - 1]));
    }
  }
  const std::vector<std::string> words(argv + optind, argv + argc);
  if (words.empty()) return usage_error("a command is needed");
  const std::string& command = words[0];
  const size_t arguments = words.size() - 1;
  const auto expect = [&](size_t count) { return arguments == count; };

  if (timeout_given && !settings.wait) return usage_error("--timeout is for scan --wait");
  if (settings.wait && command != "scan") return usage_error("--wait is for scan");
  if (settings.dry_run && command != "restore") return usage_error("--dry-run is for restore");
  if (settings.kilobytes && command != "dump") return usage_error("--size is for dump");
  if (settings.force && command != "write" && command != "restore")
    return usage_error("--force is for write and restore");
  if (settings.json && (command == "write" || command == "dump" || command == "restore"))
    return usage_error("--json is for scan, read, value and info");

  const bool needs_keys =
      command != "info" && command != "scan" && !(command == "restore" && settings.dry_run);
  if (command == "info" || command == "scan") {
    if (!expect(0)) return usage_error(command + " takes no arguments");
  } else if (command == "read" || command == "dump" || command == "restore") {
    if (!expect(1)) return usage_error(command + " takes one argument");
  } else if (command == "write") {
    if (!expect(2)) return usage_error("write takes a BLOCK and DATA");
  } else if (command == "value") {
    if (arguments < 2) return usage_error("value takes get|set|inc|dec and a BLOCK");
  } else {
    return usage_error("unknown command " + command);
  }
  if (needs_keys && keys_path.empty()) return usage_error("--keys FILE is needed by " + command);
  if (!keys_path.empty()) {
    if (const int status = load_keys(keys_path, settings.keys)) return status;
  }
  settings.progress = !settings.json && isatty(STDERR_FILENO);
  hold_stop_signals();

  if (command == "info") return run_info(settings);
  if (command == "scan") return run_scan(settings);
  if (command == "dump") return run_dump(settings, words[1]);
  if (command == "restore") return run_restore(settings, words[1]);
  if (command == "read") {
    int block = 0;
    long sector = -1;
    const std::string& where = words[1];
    if (where.size() > 1 && where[0] == 's') {
      if (!parse_number(where.substr(1), 0, kSectors - 1, sector))
        return usage_error("a sector is s0 to s39");
    } else if (!parse_block(where, block)) {
      return usage_error("a block is 0 to 255, a sector s0 to s39");
    }
    return run_read(settings, block, static_cast<int>(sector));
  }
  if (command == "write") {
    int block = 0;
    ferrund_dump::Block data{};
    if (!parse_block(words[1], block)) return usage_error("a block is 0 to 255");
    // DATA is not repeated: for a trailer it holds keys.
    if (!parse_data(words[2], data)) return usage_error("DATA is 32 hex digits (16 bytes)");
    return run_write(settings, block, data);
  }
  // value
  const std::string& operation = words[1];
  int block = 0;
  if (arguments < 2 || !parse_block(words[2], block)) return usage_error("a block is 0 to 255");
  if (operation == "get") {
    if (!expect(2)) return usage_error("value get takes a BLOCK");
    return run_value(settings, ValueOperation::get, block, 0);
  }
  const ValueOperation kinds[] = {ValueOperation::set, ValueOperation::increment,
                                  ValueOperation::decrement};
  const char* names[] = {"set", "inc", "dec"};
  for (size_t i = 0; i < 3; ++i) {
    if (operation != names[i]) continue;
    if (!expect(3) || !parse_number(words[3], 0, 0xFFFFFFFEL, number))
      return usage_error("value " + operation + " takes a BLOCK and N (0 to 4294967294)");
    return run_value(settings, kinds[i], block, static_cast<uint32_t>(number));
  }
  return usage_error("value takes get, set, inc or dec");
}
