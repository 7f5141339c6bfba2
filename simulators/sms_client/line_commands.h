// The line commands parleto-sim reads from standard input while it runs.
// Texts stay in the terminal's character set here; the program converts
// them to the service's before they go on the wire.
//
//   inbound SENDER TEXT...                   push one short-form inbound message (53)
//   inbound-long SENDER SECOND THIRD TEXT... push one long-form message (99); "-" = empty
//   queue SENDER TEXT...                     queue a message for the next inbound fetch
//   cm TEXT... MAXLEN INFRONT                push a CM record update (125)
//   filter-words [WORD...]                   replace the filter word list; "+WORD" =
//                                            every character somewhere, else contiguous
//   blocked [NUMBER...]                      replace the blocked number list
//   available A B                            the available-messages reply's A and B
//   drop                                     close every client connection
//   help                                     list the commands
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "wire/records.h"

namespace sms_sim {

struct PushInboundCommand {
  InboundForm form = InboundForm::kShort;
  InboundMessage message;  // without a time: the program stamps it
};
struct QueueInboundCommand {
  InboundMessage message;
};
struct PushCmCommand {
  CmUpdate update;
};
struct FilterWordsCommand {
  std::vector<FilterWord> words;
};
struct BlockedNumbersCommand {
  std::vector<std::string> numbers;
};
struct AvailableCommand {
  int32_t a = 0, b = 0;
};
struct DropCommand {};
struct HelpCommand {};

using LineCommand =
    std::variant<PushInboundCommand, QueueInboundCommand, PushCmCommand, FilterWordsCommand,
                 BlockedNumbersCommand, AvailableCommand, DropCommand, HelpCommand>;

struct ParsedLine {
  std::optional<LineCommand> command;  // nothing for an empty line or an error
  std::string error;                   // why the line was refused
};

ParsedLine parse_line(const std::string& line);

// A filter word as written on the command line or in a line command:
// "+WORD" matches when every character occurs somewhere (mode '1'), any
// other word as a contiguous piece (mode '0').
FilterWord filter_word_from_text(const std::string& text);

// The help text of the line commands.
const char* line_command_help();

}  // namespace sms_sim
