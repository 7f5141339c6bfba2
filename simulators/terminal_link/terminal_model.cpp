// How a simulated terminal carries out each command.
#include <algorithm>
#include <cctype>

#include "terminal_simulator.h"

namespace quillon_sim {
namespace {

constexpr char kDone = 0;
constexpr char kRefused = 1;
constexpr char kBadArgument = 2;
constexpr char kMoreFollows = '\\';
constexpr size_t kShortClock = 12;  // YYMMDDhhmmss
constexpr size_t kLongClock = 14;   // YYYYMMDDhhmmss

// A data frame's bytes, numbered from 0: a header byte (this model puts its
// own address there), the reply letter (the command answered), then the
// result byte or text.
Reply frame(uint8_t address, uint8_t command, const std::string& body) {
  // Two characters in the braces make a two-byte string even when the address is 0. Nothing is
  // escaped here; send_frame() does that and adds the check.
  std::string data{static_cast<char>(address), static_cast<char>(command)};
  return Reply::frame(data + body);
}

Reply result(uint8_t address, uint8_t command, char code) {
  return frame(address, command, std::string(1, code));
}

bool all_digits(const std::string& text) {
  // True for an empty text, so callers test the length first. The cast keeps bytes above 0x7F from
  // reaching std::isdigit as negative values, which it does not accept.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isdigit(static_cast<uint8_t>(c)); });
}

// One reply of a directory listing: header and letter, backslash, names
// joined by commas, and a trailing backslash while more names follow.
Reply next_listing_reply(Terminal& terminal, uint8_t address, uint8_t command) {
  // With listing_next at 0 a listing starts, so the names are copied now. Later replies read this
  // copy, and files stored or erased midway do not shift it.
  if (terminal.listing_next == 0) {
    terminal.listing.clear();
    for (const auto& [name, content] : terminal.files) terminal.listing.push_back(name);
  }
  std::string text(1, kMoreFollows);
  // A setting of 0 counts as 1, or the listing would never advance. Seven names at three per reply
  // go out as names 0-2, 3-5 and 6.
  const size_t per_reply = std::max<size_t>(terminal.names_per_listing_reply, 1);
  const size_t end = std::min(terminal.listing.size(), terminal.listing_next + per_reply);
  for (size_t i = terminal.listing_next; i < end; ++i) {
    if (i > terminal.listing_next) text += ',';
    text += terminal.listing[i];
  }
  terminal.listing_next = end;
  if (end < terminal.listing.size()) {
    text += kMoreFollows;
  } else {
    // Back to the start, so the next 'D' makes a fresh copy. With no files, the first reply is
    // also the last and its text is a single backslash.
    terminal.listing_next = 0;
  }
  return frame(address, command, text);
}

}  // namespace

bool TerminalSimulator::change_address(uint8_t from, uint8_t to) {
  if (from == to) return true;
  if (terminals_.count(to)) return false;
  // Moving the map node leaves the Terminal object where it is, so the reference held by answer()
  // and model_answer() stays valid after the change of key.
  auto node = terminals_.extract(from);
  node.key() = to;
  terminals_.insert(std::move(node));
  return true;
}

// Reached from answer() with mutex_ held, once the terminal is awake and no scripted reply is
// queued for the command. State changes here come before the reply is sent, so losing the reply on
// the line does not undo them.
Reply TerminalSimulator::model_answer(Terminal& terminal, uint8_t address, const Packet& packet) {
  const std::string& text = packet.data;
  const uint8_t command = packet.command;
  if (packet.poll) {
    if (terminal.poll_records.empty()) return Reply::eot();
    Reply reply = Reply::frame(terminal.poll_records.front());
    // Taken off before the host acknowledges it. A NAK still brings the same record again, because
    // send_reply() keeps a copy in last_frame_.
    terminal.poll_records.pop_front();
    return reply;
  }
  switch (command) {
    case 'A':  // warm start
    case 'H':  // cold start
    case 'k':  // kermit mode
    case '?':  // 320 record setting
    case '7':  // wake (already awake)
      return Reply::ack();
    case '8':
      // This ACK still goes out; afterwards a wake byte and then a '7' are needed before commands
      // reach this function again.
      terminal.power = Power::asleep;
      return Reply::ack();
    case 'X':
      if (!terminal.files.count(text)) return result(address, command, kRefused);
      terminal.running_program = text;
      return result(address, command, kDone);
    case 'E':
      return result(address, command, terminal.files.erase(text) ? kDone : kRefused);
    case 'J':
      return result(address, command, terminal.files.count(text) ? kDone : kRefused);
    case 'D':
      return next_listing_reply(terminal, address, command);
    case '0':
      terminal.data_texts.push_back(text);
      return Reply::ack();
    case 'Q':
    case 'f':
    case '@':
    case '>':
      if (command == 'f') terminal.font = text.empty() ? 0 : static_cast<uint8_t>(text[0]);
      return result(address, command, kDone);
    case '9':
      return frame(address, command, text);
    case 'O':
      if (!terminal.files.count(text)) return result(address, command, kRefused);
      terminal.autoboot_program = text;
      return result(address, command, kDone);
    case '5': {
      // The byte's own value is the new address: 0x05 means address 5, while the character '5'
      // means 0x35.
      if (text.size() != 1) return result(address, command, kBadArgument);
      // The reply still goes out from the old address; later packets use the new one.
      return result(address, command,
                    change_address(address, static_cast<uint8_t>(text[0])) ? kDone : kRefused);
    }
    case 'I':
      if (terminal.running_program.empty()) return result(address, command, kRefused);
      return frame(address, command, terminal.running_program);
    case 'R':
      return frame(address, command, terminal.id);
    case 'G':
      return frame(address, command, terminal.ram_report);
    case 'F':
      if (text.empty()) return Reply::ack();  // power supply check
      if (text.size() != 3 || !all_digits(text)) return result(address, command, kBadArgument);
      // Three digits cannot overflow std::stoi. With the default limit of 500, "320" is accepted
      // and "501" refused.
      return result(address, command,
                    std::stoi(text) <= terminal.max_program_size ? kDone : kRefused);
    case 'K':
      terminal.keys.push_back(text.empty() ? 0 : static_cast<uint8_t>(text[0]));
      return Reply::ack();
    case 'N':
      terminal.buzzes.push_back(text.empty() ? 0 : text[0] - '0');
      return Reply::ack();
    case 'T':
    case 'C':
    case 'V':
    case 'B':
      if (text.empty()) return result(address, command, kRefused);
      terminal.tables[command] = text;
      return result(address, command, kDone);
    case 'M':
      // Length and digits are the whole test; the calendar is not consulted, so a month of 13 is
      // stored too.
      if ((text.size() != kShortClock && text.size() != kLongClock) || !all_digits(text)) {
        return result(address, command, kRefused);
      }
      terminal.clock = text;
      return result(address, command, kDone);
    case 'P':
      terminal.password = text;
      return result(address, command, kDone);
    case 'U':
    case 'L':
    case 'Y':
    case 'Z':
    case 'l':
      return transfer_answer(terminal, address, packet);
    default:
      return Reply::silence();  // unknown commands
  }
}

}  // namespace quillon_sim
