// corvil: the contact reader's daily jobs from the command line (the reader,
// the card's type, reading and writing its memory, scripts), a host of
// libcorvil.so through corvil.h like any other.
#include <getopt.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "card_types.h"
#include "corvil.h"
#include "tool_output.h"

namespace corvil_tool {
namespace {

// These values are repeated in the help text's exit status lines and must change together with
// them. 130 follows the shell convention of 128 plus the signal number, SIGINT being 2.
enum Exit {
  kExitOk = 0,
  kExitRefused = 1,
  kExitUsage = 2,
  kExitNoReader = 3,
  kExitNoCard = 4,
  kExitFile = 5,
  kExitScript = 6,
  kExitInterrupted = 130,
};

const char kUsage[] =
    "usage: corvil [options] COMMAND [ARGUMENTS]\n"
    "Commands:\n"
    "  info                    the reader's version text, its status and whether a card is in\n"
    "  detect                  the card's type by name and number (chk_card)\n"
    "  read TYPE [OFFSET COUNT]  bytes of the card as a hex dump (the whole card or zone\n"
    "                          without OFFSET COUNT), or raw into a file with -o\n"
    "  write TYPE OFFSET FILE  the bytes of FILE to the card from OFFSET\n"
    "  run SCRIPT              a script of card commands (exp_dis); a failing block is shown\n"
    "  types                   the card types read and write take\n"
    "Options:\n"
    "  --port PORT      the reader's serial port: COMn, a number as ic_init takes it (0 is\n"
    "                   COM1) or a device path such as /dev/ttyUSB0 (default COM1)\n"
    "  --baud RATE      the reader's line speed (default 9600)\n"
    "  --usb DEVICE     a USB reader's device (as CORVIL_USB_DEVICE)\n"
    "  --zone Z         read, write: the zone of a zoned card (102, 1604, 1604b, 1604c)\n"
    "  -o, --output FILE  read: the raw bytes into FILE instead of a hex dump\n"
    "  --code-file FILE  read, write: present the security code in FILE first (hex digits)\n"
    "  --yes            write: no question asked (needed when standard input is no terminal)\n"
    "  --json           info, detect: one JSON object on standard output\n"
    "  --progress       a progress bar on standard error even when it is no terminal\n"
    "  --no-progress    no progress bar\n"
    "  --version        the library's version\n"
    "  -h, --help       this text\n"
    "Exit status: 0 done; 1 refused by the reader or the card (a failing script block);\n"
    "2 usage; 3 no reader (it did not open or stopped answering); 4 no card, or its type\n"
    "not recognised; 5 a file error; 6 a malformed script (254); 130 interrupted.\n"
    "CORVIL_DEBUG=1 shows every frame on standard error.\n";

// A handler may portably write only a few kinds of object, this being one, so it just sets the
// flag. The transfer loops poll it between pieces, and main looks at it once more when choosing
// the exit status.
volatile std::sig_atomic_t interrupted = 0;
void on_interrupt(int) {
  interrupted = 1;
}

// port counts from 0, so 0 is COM1. A zone of -1 means that none was given, which card_area needs
// to tell apart from zone 0.
struct Settings {
  std::string port_text = "COM1";
  int16_t port = 0;
  uint32_t baud = 9600;
  std::string usb;
  int zone = -1;
  std::string output;
  std::string code_file;
  bool yes = false;
  bool json = false;
  int progress = 0;  // 1 forced on, -1 off, 0 when standard error is a terminal
};

// Returns the exit status, so a caller can report and leave in one statement.
int usage_error(const std::string& text) {
  std::cerr << "corvil: " << text << "\n" << kUsage;
  return kExitUsage;
}

// Base 0 accepts decimal, 0x-prefixed hexadecimal and 0-prefixed octal, so 0x10 is 16 and 010 is
// 8. strtoul accepts a minus sign and wraps the value, hence the separate test for it. Trailing
// characters are refused, high itself is allowed, and out is left alone on failure.
bool parse_number(const std::string& text, unsigned long high, unsigned long& out) {
  if (text.empty() || text.size() > 12) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (*end || errno || text[0] == '-' || value > high) return false;
  out = value;
  return true;
}

// Names the device for messages and for the write question. With port 0 and COM1 set to a path,
// the result is "COM1 (path)"; with the variable unset it is just COM1. A USB device takes
// precedence, and main has by then copied one from the environment into the settings if it
// applies.
std::string device_name(const Settings& s) {
  if (!s.usb.empty()) return s.usb;
  const std::string com = "COM" + std::to_string(s.port + 1);
  const char* device = std::getenv(com.c_str());
  return device ? com + " (" + device + ")" : com;
}

// Link codes: the reader did not open or stopped answering.
bool is_link_failure(int result) {
  switch (result) {
    case CORVIL_E_NO_READER:
    case CORVIL_E_USB_SEND:
    case CORVIL_E_READ:
    case CORVIL_E_WRITE:
    case CORVIL_E_TIMEOUT:
    case CORVIL_E_PORT:
    case CORVIL_E_BCC:
    case CORVIL_E_REPLY_TOO_LONG:
    case CORVIL_E_START_BYTE:
    case CORVIL_E_ACCESS_DENIED:
      return true;
  }
  return false;
}

// Takes a library result, not an exit status. Link codes are tested first, then -134 and -137
// count as no card; whatever is left, positive results included, is a refusal.
int exit_for(int result) {
  if (is_link_failure(result)) return kExitNoReader;
  if (result == -0x86 || result == -0x89) return kExitNoCard;
  return kExitRefused;
}

// Prints the failure and returns the matching exit status, so a result passed through here must
// not be passed to exit_for again.
int fail(const Settings& s, const std::string& what, int result) {
  std::cerr << "corvil: " << device_name(s) << ": " << what << ": " << corvil_strerror(result)
            << " (" << result << ")\n";
  return exit_for(result);
}

// Binary mode keeps the bytes unchanged. An empty file succeeds with empty text, so a caller that
// needs content has to test for it, as command_write does.
bool read_file(const std::string& path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// Closes the handle on every way out of a command, including early returns after an error. It
// keeps a reference to the settings, which must outlive it.
class Reader {
 public:
  explicit Reader(const Settings& s) : s_(s) {}
  ~Reader() {
    if (handle_ > 0) ic_exit(handle_);
  }
  // ic_init returns a positive handle or an error code in the same value. On failure the message
  // is already printed and the result is an exit status, which the caller only needs to return.
  // The destructor skips such a handle.
  int open() {
    handle_ = ic_init(s_.port, s_.baud);
    return handle_ > 0 ? 0 : fail(s_, "cannot open the reader", handle_);
  }
  int32_t handle() const { return handle_; }

 private:
  const Settings& s_;
  int32_t handle_ = 0;
};

int command_info(const Settings& s) {
  Reader reader(s);
  if (int e = reader.open()) return e;
  // One byte more than the 18 requested, so the last stays zero.
  unsigned char version[19] = {};
  int16_t r = srd_ver(reader.handle(), 18, version);
  if (r != 0) return fail(s, "version", r);
  std::string text(reinterpret_cast<char*>(version), strnlen(reinterpret_cast<char*>(version), 18));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  int16_t state = 0;
  r = get_status(reader.handle(), &state);
  if (r != 0) return fail(s, "status", r);
  char library[64] = {};
  corvil_lib_ver(library);
  // Any nonzero state counts as a card being in; the raw number is printed too.
  const bool present = state != 0;
  if (s.json) {
    std::cout << "{\"device\":" << json_string(device_name(s))
              << ",\"reader\":" << json_string(text) << ",\"library\":" << json_string(library)
              << ",\"card_state\":" << state << ",\"card_present\":" << (present ? "true" : "false")
              << "}\n";
  } else {
    std::cout << "device:  " << device_name(s) << "\nreader:  " << text << "\nlibrary: " << library
              << "\ncard:    " << (present ? "present" : "none") << " (state " << state << ")\n";
  }
  return kExitOk;
}

int command_detect(const Settings& s) {
  Reader reader(s);
  if (int e = reader.open()) return e;
  const int16_t number = chk_card(reader.handle());
  const CardType* type = card_type_detected_as(number);
  // The JSON object is printed even when no type matches, with null as the name, so a program
  // reading standard output gets an object in both cases. The message and exit status below still
  // report the failure.
  if (s.json) {
    std::cout << "{\"type\":" << number
              << ",\"name\":" << (type ? json_string(type->name) : std::string("null")) << "}\n";
  } else if (type) {
    std::cout << type->name << " (type " << number << ", " << type->description << ")\n";
  }
  if (!type) {
    std::cerr << "corvil: " << device_name(s) << ": no card, or a card of no type chk_card tells\n";
    return kExitNoCard;
  }
  return kExitOk;
}

int command_types() {
  for (const CardType& type : card_types()) {
    std::printf("%-8s %s\n", type.name, type.description);
  }
  return kExitOk;
}

// The card type, its zone and the area's size; an exit status on error.
int card_area(const Settings& s, const std::string& name, const CardType*& type, int& zone,
              uint32_t& size) {
  type = find_card_type(name);
  if (!type) return usage_error("unknown card type " + name + " (corvil types lists them)");
  // A zoned card has no default zone and the other layouts refuse the option, so a transfer cannot
  // silently go to an area the user did not mean.
  const bool zoned = type->layout == Layout::zoned;
  if (zoned && s.zone < 0) return usage_error(name + " needs --zone");
  if (!zoned && s.zone >= 0) return usage_error(name + " has no zones");
  zone = zoned ? s.zone : 0;
  size = area_size(*type, zone);
  // After this test size is at least 1, which the callers rely on when they compute size - 1 as
  // the highest offset. Asking for zone 3 of the 102 card ends here.
  if (size == 0) return usage_error("no zone " + std::to_string(s.zone) + " on " + name);
  return 0;
}

// Does nothing without a code file. Otherwise it needs an open reader and must run before the
// first piece moves, on the same handle.
int present_code(const Settings& s, const CardType& type, int32_t handle, int zone) {
  if (s.code_file.empty()) return 0;
  // This test also guards the call below: rows with a code length of 0 carry a null present_code.
  if (type.code_length == 0) return usage_error(std::string(type.name) + " has no security code");
  std::string text;
  if (!read_file(s.code_file, text)) {
    std::cerr << "corvil: cannot read the code file " << s.code_file << "\n";
    return kExitFile;
  }
  const auto code = parse_code(text, type.code_length);
  if (!code) {
    // The message never shows the code itself.
    std::cerr << "corvil: " << s.code_file << ": not a code of " << type.code_length
              << " bytes in hex digits\n";
    return kExitFile;
  }
  const int16_t r = type.present_code(handle, static_cast<int16_t>(zone), code->data());
  return r == 0 ? 0 : fail(s, "security code", r);
}

// Both values matter because the piece functions halve them: a count of 5 bytes would move only 2
// words.
bool even_for_words(const CardType& type, uint32_t a, uint32_t b) {
  return type.layout != Layout::words || (a % 2 == 0 && b % 2 == 0);
}

bool progress_enabled(const Settings& s) {
  return s.progress > 0 || (s.progress == 0 && isatty(STDERR_FILENO));
}

// Arguments are checked first, then the output file is created, and only then is the reader
// opened. The bytes are gathered in memory and written out after the last piece succeeds, so a
// failed read prints no partial dump.
int command_read(const Settings& s, const std::vector<std::string>& args) {
  if (args.size() != 1 && args.size() != 3) return usage_error("read TYPE [OFFSET COUNT]");
  const CardType* type = nullptr;
  int zone = 0;
  uint32_t size = 0;
  if (int e = card_area(s, args[0], type, zone, size)) return e;
  unsigned long offset = 0, count = size;
  // The order of the tests matters: offset must be parsed before size - offset is computed as the
  // limit for count. With 256 bytes and offset 250, at most 6 can be asked for.
  if (args.size() == 3 && (!parse_number(args[1], size - 1, offset) ||
                           !parse_number(args[2], size - offset, count) || count == 0))
    return usage_error("OFFSET COUNT must lie in the " + std::to_string(size) + " bytes of " +
                       args[0]);
  if (!even_for_words(*type, offset, count)) return usage_error(args[0] + " moves whole words");
  std::FILE* out = nullptr;
  // Creating the file before the card is touched reports a bad path early. Opening with "wb"
  // empties a file that already exists.
  if (!s.output.empty() && !(out = std::fopen(s.output.c_str(), "wb"))) {
    std::cerr << "corvil: cannot create " << s.output << ": " << std::strerror(errno) << "\n";
    return kExitFile;
  }
  Reader reader(s);
  // From here errors are carried in status instead of returned, so the output file is always
  // closed and, on failure, removed below.
  int status = reader.open();
  if (status == 0) status = present_code(s, *type, reader.handle(), zone);
  std::vector<uint8_t> data(count);
  ProgressBar bar(stderr, progress_enabled(s), s.progress > 0, count);
  for (uint32_t done = 0; status == 0 && done < count;) {
    // Checked between pieces, so a piece already under way is completed or fails first.
    if (interrupted) {
      status = kExitInterrupted;
      break;
    }
    // The last piece takes what is left: 172 bytes move as 128 and then 44.
    const uint32_t n = std::min<uint32_t>(piece_size(*type), static_cast<uint32_t>(count) - done);
    const int16_t r = read_piece(*type, reader.handle(), zone, static_cast<uint32_t>(offset) + done,
                                 n, data.data() + done);
    if (r != 0) {
      bar.finish();
      status = fail(s, "read " + args[0] + " at " + std::to_string(offset + done), r);
      break;
    }
    done += n;
    bar.update(done);
  }
  if (status == 0) bar.finish();
  // The bar is not finished on this path, so the message begins with its own line break.
  if (status == kExitInterrupted) std::cerr << "\ncorvil: interrupted\n";
  if (out) {
    const bool written =
        status == 0 && std::fwrite(data.data(), 1, data.size(), out) == data.size();
    // Buffered bytes may reach the disk only when the file is closed, so a failing fclose counts
    // as a write error even if fwrite took everything. If the read had failed and the close
    // succeeds, the earlier status is kept.
    if (std::fclose(out) != 0 || (status == 0 && !written)) {
      std::cerr << "corvil: cannot write " << s.output << "\n";
      status = kExitFile;
    }
    // No half dump is left behind.
    if (status != 0) std::remove(s.output.c_str());
    return status;
  }
  if (status != 0) return status;
  // Addresses are those on the card, not in the buffer: a read from offset 32 starts its first
  // line at 32. The last line may hold fewer than 16 bytes.
  for (size_t i = 0; i < data.size(); i += 16) {
    std::cout << dump_line(static_cast<uint32_t>(offset + i), data.data() + i,
                           std::min<size_t>(16, data.size() - i))
              << "\n";
  }
  return kExitOk;
}

// The default is no: an empty line, end of input or any other word refuses. Without a terminal
// there is nobody to ask, so --yes is required rather than assumed.
bool confirmed(const Settings& s, const std::string& question) {
  if (s.yes) return true;
  if (!isatty(STDIN_FILENO)) {
    std::cerr << "corvil: standard input is no terminal: give --yes to write\n";
    return false;
  }
  std::cerr << question << " [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes";
}

// Every check of the arguments and the file, and the user's consent, come before the reader is
// opened, so a refused write never reaches the card.
int command_write(const Settings& s, const std::vector<std::string>& args) {
  if (args.size() != 3) return usage_error("write TYPE OFFSET FILE");
  const CardType* type = nullptr;
  int zone = 0;
  uint32_t size = 0;
  if (int e = card_area(s, args[0], type, zone, size)) return e;
  unsigned long offset = 0;
  if (!parse_number(args[1], size - 1, offset))
    return usage_error("OFFSET must lie in the " + std::to_string(size) + " bytes of " + args[0]);
  std::string bytes;
  if (!read_file(args[2], bytes)) {
    std::cerr << "corvil: cannot read " << args[2] << "\n";
    return kExitFile;
  }
  // offset is below size, so the subtraction cannot wrap. With 256 bytes and offset 250, a file of
  // 7 bytes is refused. Passing this test also means the length fits the 32-bit count used below.
  if (bytes.empty() || bytes.size() > size - offset)
    return usage_error(args[2] + " has " + std::to_string(bytes.size()) + " bytes; " +
                       std::to_string(size - offset) + " fit from offset " + args[1]);
  if (!even_for_words(*type, offset, bytes.size()))
    return usage_error(args[0] + " moves whole words");
  std::string where = args[0] + (s.zone >= 0 ? " zone " + std::to_string(s.zone) : "");
  if (!confirmed(s, "Write " + std::to_string(bytes.size()) + " bytes to the " + where +
                        " card at offset " + std::to_string(offset) + " on " + device_name(s) +
                        "?"))
    return kExitUsage;
  Reader reader(s);
  if (int e = reader.open()) return e;
  if (int e = present_code(s, *type, reader.handle(), zone)) return e;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto count = static_cast<uint32_t>(bytes.size());
  ProgressBar bar(stderr, progress_enabled(s), s.progress > 0, count);
  for (uint32_t done = 0; done < count;) {
    // Pieces already written stay on the card, which is why the message gives the number of bytes
    // done.
    if (interrupted) {
      bar.finish();
      std::cerr << "corvil: interrupted after " << done << " bytes\n";
      return kExitInterrupted;
    }
    const uint32_t n = std::min<uint32_t>(piece_size(*type), count - done);
    const int16_t r = write_piece(*type, reader.handle(), zone,
                                  static_cast<uint32_t>(offset) + done, n, data + done);
    // The offset reported is the start of the failing piece; the pieces before it have been
    // written.
    if (r != 0) {
      bar.finish();
      return fail(s, "write " + where + " at " + std::to_string(offset + done), r);
    }
    done += n;
    bar.update(done);
  }
  bar.finish();
  return kExitOk;
}

// exp_dis gets the path, yet the text is read here as well: it lets a failing block be shown, and
// an unreadable script is reported as a file error before the reader is opened.
int command_run(const Settings& s, const std::vector<std::string>& args) {
  if (args.size() != 1) return usage_error("run SCRIPT");
  std::string script;
  if (!read_file(args[0], script)) {
    std::cerr << "corvil: cannot read " << args[0] << "\n";
    return kExitFile;
  }
  Reader reader(s);
  if (int e = reader.open()) return e;
  int16_t errpos = 0;
  const int16_t r = exp_dis(reader.handle(), args[0].c_str(), &errpos);
  if (r == 0) return kExitOk;
  // Must come before exit_for, which would turn this positive result into a plain refusal.
  if (r == 254) {
    std::cerr << "corvil: " << args[0]
              << ": the script is malformed, names an unknown command, a file that does not "
                 "open, or a data part too short (254)\n";
    return kExitScript;
  }
  std::cerr << "corvil: " << args[0] << ": block " << errpos << " failed: " << corvil_strerror(r)
            << " (" << r << ")\n  " << script_block(script, errpos) << "\n";
  return exit_for(r);
}

// The forms are tried in turn. COMn counts from 1 and a bare number from 0, so COM2 and 1 select
// the same port. A path fails both number tests and is recognised by its slash.
int parse_port(const std::string& text, Settings& s) {
  unsigned long n = 0;
  if (text.rfind("COM", 0) == 0 && parse_number(text.substr(3), 20, n) && n >= 1) {
    s.port = static_cast<int16_t>(n - 1);
  } else if (parse_number(text, 19, n)) {
    s.port = static_cast<int16_t>(n);
  } else if (text.find('/') != std::string::npos) {
    // A device path: COM1 points at it, for this process only.
    setenv("COM1", text.c_str(), 1);
    s.port = 0;
  } else {
    return usage_error("--port takes COMn, a number 0-19 or a device path");
  }
  s.port_text = text;
  return 0;
}

}  // namespace
}  // namespace corvil_tool

int main(int argc, char** argv) {
  using namespace corvil_tool;
  // Numbering starts at 1 and stays far below the character codes of the short options, so a
  // single switch can serve both kinds.
  enum { kPort = 1, kBaud, kUsb, kZone, kCodeFile, kYes, kJson, kProgress, kNoProgress, kVersion };
  const option long_options[] = {{"port", required_argument, nullptr, kPort},
                                 {"baud", required_argument, nullptr, kBaud},
                                 {"usb", required_argument, nullptr, kUsb},
                                 {"zone", required_argument, nullptr, kZone},
                                 {"output", required_argument, nullptr, 'o'},
                                 {"code-file", required_argument, nullptr, kCodeFile},
                                 {"yes", no_argument, nullptr, kYes},
                                 {"json", no_argument, nullptr, kJson},
                                 {"progress", no_argument, nullptr, kProgress},
                                 {"no-progress", no_argument, nullptr, kNoProgress},
                                 {"version", no_argument, nullptr, kVersion},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  Settings s;
  bool port_given = false;
  unsigned long number = 0;
  int code = 0;
  // Silences getopt's own messages; the default case below reports the error instead.
  opterr = 0;
  while ((code = getopt_long(argc, argv, "ho:", long_options, nullptr)) != -1) {
    // optarg is null for options that take no argument.
    const std::string argument = optarg ? optarg : "";
    switch (code) {
      case kPort:
        if (int e = parse_port(argument, s)) return e;
        port_given = true;
        break;
      case kBaud:
        // parse_number checks only an upper limit, so 0 has to be refused separately.
        if (!parse_number(argument, 115200, number) || number == 0)
          return usage_error("--baud takes a line speed such as 9600");
        s.baud = static_cast<uint32_t>(number);
        break;
      case kUsb:
        s.usb = argument;
        break;
      case kZone:
        // Only a coarse limit, since the card type is not known yet. card_area later refuses a
        // zone the card lacks.
        if (!parse_number(argument, 7, number)) return usage_error("--zone takes a zone number");
        s.zone = static_cast<int>(number);
        break;
      case 'o':
        s.output = argument;
        break;
      case kCodeFile:
        s.code_file = argument;
        break;
      case kYes:
        s.yes = true;
        break;
      case kJson:
        s.json = true;
        break;
      case kProgress:
        s.progress = 1;
        break;
      case kNoProgress:
        s.progress = -1;
        break;
      // Acts as soon as it is met, so options after it are not looked at and no command is needed.
      case kVersion: {
        char version[64] = {};
        corvil_lib_ver(version);
        std::cout << "corvil " << version << "\n";
        return kExitOk;
      }
      case 'h':
        std::cout << kUsage;
        return kExitOk;
      default:
        return usage_error(std::string("unknown option ") + argv[optind - 1]);
    }
  }
  // An explicit port means the serial reader; --usb names the USB one.
  if (!s.usb.empty()) {
    // ic_init finds the USB device through this variable, so it must be set before a command opens
    // the reader. When both --usb and --port are given, USB wins.
    setenv("CORVIL_USB_DEVICE", s.usb.c_str(), 1);
  } else if (port_given) {
    // Removes a value inherited from the environment, which would otherwise take precedence over
    // the port the user named.
    unsetenv("CORVIL_USB_DEVICE");
  } else if (const char* usb = std::getenv("CORVIL_USB_DEVICE")) {
    // The library would use this device anyway; copying it makes the messages name the right one.
    s.usb = usb;
  }
  if (optind >= argc) return usage_error("no command given");
  // GNU getopt_long moves options ahead of the other arguments, so the command is found here even
  // when options were typed after it.
  const std::string command = argv[optind];
  const std::vector<std::string> args(argv + optind + 1, argv + argc);
  // The zeroed flags leave out SA_RESTART, so a blocking system call such as the wait for an
  // answer can be interrupted instead of being resumed.
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  int status = kExitUsage;
  // A command that takes no arguments matches only without them; with extra words it falls through
  // to the last branch.
  if (command == "info" && args.empty()) {
    status = command_info(s);
  } else if (command == "detect" && args.empty()) {
    status = command_detect(s);
  } else if (command == "types" && args.empty()) {
    status = command_types();
  } else if (command == "read") {
    status = command_read(s, args);
  } else if (command == "write") {
    status = command_write(s, args);
  } else if (command == "run") {
    status = command_run(s, args);
  } else {
    return usage_error("unknown command or arguments: " + command);
  }
  // A signal that arrives too late to stop the job leaves a success as 0. Any failure after a
  // signal becomes 130, including a confirmation or transfer that the signal cut short.
  return interrupted && status != kExitOk ? kExitInterrupted : status;
}
