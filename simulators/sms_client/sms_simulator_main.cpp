// Standalone SMS service simulator: serves port 2036 of one address until
// interrupted. Once ready, the first line on standard output is the address
// a host connects to, as host:port; the second its gateway page's address
// ("gateway host:port"); one line per message received follows
// (and one per item of every submit). Line commands on standard input push
// inbound messages and CM updates and change the lists while it runs (see
// line_commands.h).
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <type_traits>

#include "line_commands.h"
#include "sms_simulator.h"
#include "wire/charset.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;
void on_signal(int) {
  stop_requested = 1;
}

void print_usage(FILE* out) {
  std::fputs(
      "usage: parleto-sim [--address A] [--login-id N] [--refuse CODE] [--no-login-reply]\n"
      "                   [--no-cm-record] [--cm-text TEXT] [--account-flags N]\n"
      "                   [--password P] [--filter-word WORD]... [--blocked NUMBER]...\n"
      "                   [--charset NAME] [--fault MODE] [--commands FILE]\n"
      "                   [--gateway-port PORT]\n"
      "       parleto-sim --help\n"
      "A simulated SMS service on TCP port 2036 of one IPv4 address.\n"
      "  --address A         the address to listen on (default 127.0.0.2)\n"
      "  --login-id N        the login id granted at login (default 0x1234)\n"
      "  --refuse CODE       refuse every login with that result code\n"
      "  --no-login-reply    never answer a login\n"
      "  --no-cm-record      answer logins without the caption record\n"
      "  --cm-text TEXT      the caption record's text\n"
      "  --account-flags N   the login reply's account flags (0x08 filter words,\n"
      "                      0x40 RTX)\n"
      "  --password P        the only password a login is accepted with (default:\n"
      "                      any, until a host changes it)\n"
      "  --filter-word WORD  add a word to the filter word list; '+WORD' matches when\n"
      "                      every character occurs somewhere, else the word must\n"
      "                      occur as a whole (may be repeated)\n"
      "  --blocked NUMBER    add a number to the blocked number list (may be repeated)\n"
      "  --charset NAME      the service's character set on the wire (default GBK);\n"
      "                      standard input and output are in the locale's\n"
      "  --fault MODE        a standing fault: none (default), close (close the\n"
      "                      connection on every message), noise (random bytes\n"
      "                      instead of every reply) or silent (never answer)\n"
      "  --gateway-port PORT the port of the HTTP gateway page on the same address\n"
      "                      (default: one the system chooses)\n"
      "  --commands FILE     read the line commands from FILE instead of standard\n"
      "                      input; a named pipe stays open for writer after writer\n"
      "  --help              print this help and exit\n"
      "Once ready, prints the address a host connects to as host:port (for example\n"
      "127.0.0.2:2036) as the first line on standard output and nothing else on that\n"
      "line; the second line is the gateway page's address, as \"gateway host:port\"\n"
      "(a host in gateway mode reaches it with\n"
      "PARLETO_GATEWAY_CONNECT_TO=host:80:host:port); one line per message\n"
      "received follows. Serves until SIGINT or SIGTERM,\n"
      "then exits with status 0.\n",
      out);
  std::fputs(sms_sim::line_command_help(), out);
}

// `refused` names the option (with its value) that was refused.
int usage_error(const std::string& refused) {
  std::fprintf(stderr, "parleto-sim: unknown option or bad value: %s\n", refused.c_str());
  print_usage(stderr);
  return 2;
}

// The locale's character set; the plain C locale is taken as UTF-8, of
// which its ASCII is a subset.
std::string terminal_charset() {
  std::string codeset = nl_langinfo(CODESET);
  return codeset == "ANSI_X3.4-1968" ? "UTF-8" : codeset;
}

class Program {
 public:
  Program(sms_sim::Simulator& simulator, std::string wire_charset)
      : simulator_(simulator), wire_charset_(std::move(wire_charset)) {}

  // Terminal text to wire bytes; nothing (and a message) when it has no
  // form there.
  std::optional<std::string> to_wire(const std::string& text) {
    auto converted = sms_sim::wire::convert_text(text, terminal_, wire_charset_);
    if (!converted)
      std::fprintf(stderr, "parleto-sim: '%s' has no form in %s\n", text.c_str(),
                   wire_charset_.c_str());
    return converted;
  }

  std::string from_wire(const std::string& bytes) {
    return sms_sim::wire::convert_text(bytes, wire_charset_, terminal_)
        .value_or("(not " + wire_charset_ + ")");
  }

  void run_line(const std::string& line) {
    sms_sim::ParsedLine parsed = sms_sim::parse_line(line);
    if (!parsed.error.empty()) std::fprintf(stderr, "parleto-sim: %s\n", parsed.error.c_str());
    if (parsed.command) std::visit([this](auto& command) { apply(command); }, *parsed.command);
    std::fflush(stdout);
  }

  // Lists what came since the last listing. The simulator keeps only its
  // latest messages: when the listing fell that far behind (a full output
  // pipe), the ones it no longer has are counted in one line.
  void show_received() {
    // A full output pipe blocks printing; a stop request still ends it.
    for (const sms_sim::Received& r : simulator_.received_after(shown_)) {
      if (stop_requested) break;
      if (r.sequence > shown_ + 1)
        std::printf("(%llu messages not listed)\n",
                    static_cast<unsigned long long>(r.sequence - shown_ - 1));
      shown_ = r.sequence;
      std::printf("connection %d: command %u, login id %u, body %u bytes%s%s\n", r.connection,
                  r.header.command, r.header.login_id, r.header.body_length,
                  r.header.compressed ? " (compressed)" : "",
                  r.decoded ? "" : " NOT DECOMPRESSIBLE");
    }
    for (const sms_sim::SubmitBatch& batch : simulator_.submits_after(submits_shown_)) {
      if (stop_requested) break;
      submits_shown_ = batch.sequence;
      const auto& items = batch.items;
      for (size_t i = 0; i < items.size(); ++i)
        std::printf("  item %zu: to %s, id %u, status %u: %s\n", i + 1, items[i].number.c_str(),
                    items[i].message_id, items[i].status, from_wire(items[i].text).c_str());
    }
    for (const std::string& violation : simulator_.violation_log_after(violations_shown_))
      std::printf("violation: %s\n", violation.c_str());
    std::fflush(stdout);
  }

  uint64_t shown() const { return shown_; }

 private:
  bool stamp_and_convert(sms_sim::InboundMessage& message) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    message.year = static_cast<uint16_t>(local.tm_year + 1900);
    message.month = static_cast<uint16_t>(local.tm_mon + 1);
    message.day = static_cast<uint16_t>(local.tm_mday);
    message.hour = static_cast<uint16_t>(local.tm_hour);
    message.minute = static_cast<uint16_t>(local.tm_min);
    message.second = static_cast<uint16_t>(local.tm_sec);
    auto text = to_wire(message.text);
    auto third = to_wire(message.third_text);
    if (!text || !third) return false;
    message.text = *text;
    message.third_text = *third;
    return true;
  }

  bool connected() {
    if (simulator_.open_connections() > 0) return true;
    std::fputs("parleto-sim: no host is connected; nothing sent\n", stderr);
    return false;
  }

  void apply(sms_sim::PushInboundCommand& command) {
    if (!stamp_and_convert(command.message) || !connected()) return;
    bool long_form = command.form == sms_sim::InboundForm::kLong;
    simulator_.push_inbound({command.message}, command.form);
    std::printf("pushed: inbound message from %s (command %d) to connection %d\n",
                command.message.sender.c_str(), long_form ? 99 : 53,
                simulator_.connections_accepted());
  }

  void apply(sms_sim::QueueInboundCommand& command) {
    if (!stamp_and_convert(command.message)) return;
    simulator_.queue_inbound({command.message});
    std::printf("queued: inbound message from %s (%zu waiting for a fetch)\n",
                command.message.sender.c_str(), simulator_.queued_inbound());
  }

  void apply(sms_sim::PushCmCommand& command) {
    auto text = to_wire(command.update.text);
    if (!text || !connected()) return;
    command.update.text = *text;
    simulator_.push_cm_update(command.update);
    std::printf("pushed: CM record update (command 125) to connection %d\n",
                simulator_.connections_accepted());
  }

  void apply(sms_sim::FilterWordsCommand& command) {
    for (auto& word : command.words) {
      auto converted = to_wire(word.word);
      if (!converted) return;
      word.word = *converted;
    }
    simulator_.set_filter_words(command.words);
    std::printf("set: %zu filter words\n", command.words.size());
  }

  void apply(sms_sim::BlockedNumbersCommand& command) {
    simulator_.set_blocked_numbers(command.numbers);
    std::printf("set: %zu blocked numbers\n", command.numbers.size());
  }

  void apply(sms_sim::AvailableCommand& command) {
    simulator_.set_available_messages(command.a, command.b);
    std::printf("set: available messages A %d, B %d\n", command.a, command.b);
  }

  void apply(sms_sim::DropCommand&) {
    simulator_.drop_connections();
    std::puts("dropped: every connection");
  }

  void apply(sms_sim::HelpCommand&) { std::fputs(sms_sim::line_command_help(), stdout); }

  sms_sim::Simulator& simulator_;
  std::string wire_charset_;
  std::string terminal_ = terminal_charset();
  uint64_t shown_ = 0;
  uint64_t submits_shown_ = 0;
  size_t violations_shown_ = 0;
};

enum class Input { kOpen, kEnded, kNotNow };

// Reads what the command input holds and runs every complete line.
Input read_commands(int fd, Program& program, std::string& pending) {
  char buffer[4096];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) return Input::kOpen;
  // A background job reading its terminal: SIGTTIN is ignored, so the read
  // fails with EIO until the job is brought to the foreground.
  if (n < 0 && errno == EIO) return Input::kNotNow;
  if (n <= 0) {
    if (!pending.empty()) program.run_line(pending);
    return Input::kEnded;
  }
  pending.append(buffer, static_cast<size_t>(n));
  for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
    std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    program.run_line(line);
  }
  return Input::kOpen;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  std::string address = "127.0.0.2";
  std::string wire_charset = sms_sim::wire::kDefaultWireCharset;
  std::optional<std::string> password;
  std::vector<sms_sim::FilterWord> filter_words;
  std::vector<std::string> blocked_numbers;
  sms_sim::LoginBehaviour login;
  sms_sim::Fault fault = sms_sim::Fault::kNone;
  std::string commands_path;
  uint16_t gateway_port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--help") {
      print_usage(stdout);
      return 0;
    } else if (arg == "--address" && has_value) {
      address = argv[++i];
    } else if (arg == "--login-id" && has_value) {
      login.login_id = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    } else if (arg == "--refuse" && has_value) {
      login.mode = sms_sim::LoginBehaviour::Mode::kRefuse;
      login.refuse_code = static_cast<uint8_t>(std::strtoul(argv[++i], nullptr, 0));
    } else if (arg == "--no-login-reply") {
      login.mode = sms_sim::LoginBehaviour::Mode::kNoReply;
    } else if (arg == "--no-cm-record") {
      login.with_cm_record = false;
    } else if (arg == "--cm-text" && has_value) {
      login.cm_record.set_text(argv[++i]);
    } else if (arg == "--account-flags" && has_value) {
      login.account_flags = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    } else if (arg == "--password" && has_value) {
      password = argv[++i];
    } else if (arg == "--filter-word" && has_value) {
      filter_words.push_back(sms_sim::filter_word_from_text(argv[++i]));
    } else if (arg == "--blocked" && has_value) {
      blocked_numbers.push_back(argv[++i]);
    } else if (arg == "--gateway-port" && has_value) {
      char* end = nullptr;
      unsigned long port = std::strtoul(argv[++i], &end, 10);
      if (*end != '\0' || port > 65535) return usage_error(arg + " " + argv[i]);
      gateway_port = static_cast<uint16_t>(port);
    } else if (arg == "--commands" && has_value) {
      commands_path = argv[++i];
    } else if (arg == "--charset" && has_value) {
      wire_charset = argv[++i];
    } else if (arg == "--fault" && has_value) {
      auto chosen = sms_sim::fault_from_name(argv[++i]);
      if (!chosen) return usage_error(arg + " " + argv[i]);
      fault = *chosen;
    } else {
      return usage_error(has_value ? arg + " " + argv[i + 1] : arg);
    }
  }

  int commands_fd = STDIN_FILENO;
  if (!commands_path.empty()) {
    // Opened for writing too when it is a named pipe, so that the pipe
    // never reports an end when one writer closes it.
    struct stat info {};
    bool fifo = ::stat(commands_path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
    commands_fd = ::open(commands_path.c_str(), (fifo ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (commands_fd < 0) {
      std::fprintf(stderr, "parleto-sim: %s: %s\n", commands_path.c_str(), std::strerror(errno));
      return 1;
    }
  }

  sms_sim::Simulator simulator(address);
  Program program(simulator, wire_charset);
  // Texts given as options are in the terminal's character set, like the
  // line commands'.
  auto caption = program.to_wire(login.cm_record.text);
  if (!caption) return usage_error("--cm-text (not in the terminal's character set)");
  login.cm_record.text = *caption;
  for (auto& word : filter_words) {
    auto converted = program.to_wire(word.word);
    if (!converted) return usage_error("--filter-word (not in the terminal's character set)");
    word.word = *converted;
  }
  simulator.set_login(login);
  simulator.set_fault(fault);
  simulator.set_filter_words(filter_words);
  simulator.set_blocked_numbers(blocked_numbers);
  if (password) simulator.set_password(*password);
  simulator.set_gateway_port(gateway_port);
  if (!simulator.start()) {
    std::fprintf(stderr, "parleto-sim: %s\n", simulator.error().c_str());
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = on_signal;  // no SA_RESTART: the wait below returns on a signal
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::printf("%s:%u\n", address.c_str(), sms_sim::kServicePort);
  std::printf("gateway %s:%u\n", address.c_str(), unsigned{simulator.gateway_port()});
  std::fflush(stdout);

  // One wait in poll() for a line on standard input, bounded so that
  // received messages are listed within a tenth of a second.
  std::signal(SIGTTIN, SIG_IGN);
  Input input = Input::kOpen;
  std::string pending;
  while (!stop_requested) {
    if (input != Input::kEnded) {
      pollfd readable{commands_fd, POLLIN, 0};
      input = ::poll(&readable, 1, 100) > 0 ? read_commands(commands_fd, program, pending)
                                            : Input::kOpen;
    }
    if (input != Input::kOpen)
      simulator.wait_for_received_after(program.shown(), std::chrono::milliseconds(100));
    program.show_received();
  }
  simulator.stop();
  std::printf("parleto-sim: stopped after %llu messages, %zu protocol violations\n",
              static_cast<unsigned long long>(program.shown()), simulator.violations());
  return 0;
}
