/*
 * Turns one line of text into a typed command, or into a reason why it was refused. The line is
 * cut at whitespace, the first word picks the command, and the remaining words are checked and put
 * into that command's struct. Nothing is carried out here and no state is kept between lines, so
 * the caller acts on the result.
 */
#include "line_commands.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace sms_sim {

namespace {

std::vector<std::string> split_words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Joins words[from, to) with single spaces, so runs of spaces or tabs inside a text shrink to one
// space.
std::string join(const std::vector<std::string>& words, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) out += (i > from ? " " : "") + words[i];
  return out;
}

std::optional<int32_t> number_of(const std::string& text) {
  // strtol reports overflow only through errno and never clears it, so an old error would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  // Base 0 accepts prefixes: 0x10 is 16 and 010 is 8, not ten.
  long value = std::strtol(text.c_str(), &end, 0);
  // An empty text needs its own test because strtol then stops on the terminator, as it does after
  // a complete number. The range test matters where long is wider than 32 bits.
  if (text.empty() || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX)
    return std::nullopt;
  return static_cast<int32_t>(value);
}

std::string dash_is_empty(const std::string& word) {
  return word == "-" ? std::string() : word;
}

ParsedLine refuse(std::string why) {
  return {std::nullopt, std::move(why)};
}

}  // namespace

FilterWord filter_word_from_text(const std::string& text) {
  // "+ab" becomes "ab" with mode '1', while a lone "+" stays a word of its own with mode '0'.
  if (text.size() > 1 && text[0] == '+') return {text.substr(1), '1'};
  return {text, '0'};
}

ParsedLine parse_line(const std::string& line) {
  std::vector<std::string> words = split_words(line);
  // A blank line gives neither a command nor an error, so the caller can tell it from a refused
  // one.
  if (words.empty()) return {};
  const std::string& verb = words[0];
  const size_t n = words.size();
  if (verb == "inbound" || verb == "queue") {
    if (n < 3) return refuse("usage: " + verb + " SENDER TEXT...");
    InboundMessage message;
    message.sender = words[1];
    message.text = join(words, 2, n);
    if (verb == "queue") return {QueueInboundCommand{message}, {}};
    return {PushInboundCommand{InboundForm::kShort, message}, {}};
  }
  if (verb == "inbound-long") {
    if (n < 5) return refuse("usage: inbound-long SENDER SECOND THIRD TEXT...");
    InboundMessage message;
    message.sender = words[1];
    message.second_number = dash_is_empty(words[2]);
    message.third_text = dash_is_empty(words[3]);
    message.text = join(words, 4, n);
    return {PushInboundCommand{InboundForm::kLong, message}, {}};
  }
  if (verb == "cm") {
    // The numbers are taken from the end because the text may have several words: "cm hello world
    // 70 1" gives the text "hello world", length 70 and in-front 1.
    auto max_length = n >= 4 ? number_of(words[n - 2]) : std::nullopt;
    auto in_front = n >= 4 ? number_of(words[n - 1]) : std::nullopt;
    if (!max_length || !in_front) return refuse("usage: cm TEXT... MAXLEN INFRONT");
    CmUpdate update;
    update.text = join(words, 1, n - 2);
    update.max_part_length = *max_length;
    update.in_front = static_cast<uint32_t>(*in_front);
    return {PushCmCommand{update}, {}};
  }
  if (verb == "filter-words") {
    // With no words after it the command carries an empty list, which clears the filter; "blocked"
    // works the same way.
    FilterWordsCommand command;
    for (size_t i = 1; i < n; ++i) command.words.push_back(filter_word_from_text(words[i]));
    return {command, {}};
  }
  if (verb == "blocked") return {BlockedNumbersCommand{{words.begin() + 1, words.end()}}, {}};
  if (verb == "available") {
    auto a = n == 3 ? number_of(words[1]) : std::nullopt;
    auto b = n == 3 ? number_of(words[2]) : std::nullopt;
    if (!a || !b) return refuse("usage: available A B");
    return {AvailableCommand{*a, *b}, {}};
  }
  // Extra words after "drop" or "help" make the line fall through to the unknown-command refusal.
  if (verb == "drop" && n == 1) return {DropCommand{}, {}};
  if (verb == "help" && n == 1) return {HelpCommand{}, {}};
  return refuse("unknown command '" + verb + "' (try help)");
}

const char* line_command_help() {
  return "Commands on standard input, one per line:\n"
         "  inbound SENDER TEXT...                   push a short-form inbound message (53)\n"
         "  inbound-long SENDER SECOND THIRD TEXT... push a long-form inbound message (99);\n"
         "                                           '-' leaves SECOND or THIRD empty\n"
         "  queue SENDER TEXT...                     queue a message for the next inbound fetch\n"
         "  cm TEXT... MAXLEN INFRONT                push a CM record update (125)\n"
         "  filter-words [WORD...]                   replace the filter word list ('+WORD':\n"
         "                                           every character somewhere)\n"
         "  blocked [NUMBER...]                      replace the blocked number list\n"
         "  available A B                            the available-messages reply's A and B\n"
         "  drop                                     close every client connection\n"
         "  help                                     this list\n";
}

}  // namespace sms_sim
