/*
 * Parses the words in two phases: a loop consumes leading options with their values, then whatever
 * is left becomes the arguments. Each option found by option_named has its value checked and
 * stored by take_value, while unknown or misplaced ones go to refuse. Failure shows as a non-empty
 * error with arguments left empty, though options accepted earlier stay stored, so error has to be
 * tested first. The arguments are views into the caller's characters, which must outlive the
 * result.
 */
#include "command_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "line_layout.h"
#include "text_encoding.h"

namespace tessaly {
namespace {

constexpr std::string_view kEncoding = "--encoding";
constexpr std::string_view kTabs = "--tabs";
constexpr std::string_view kPreview = "--preview";
constexpr std::string_view kPaperWidth = "--paper-width";
constexpr std::string_view kEndOfOptions = "--";
constexpr std::string_view kHelp = "--help";
// Options that take a value. "--help" and "--" stay out, so option_named returns empty for them
// and they never consume a following word. A new entry also needs its own branch in take_value,
// whose last branch treats the remaining name as the encoding.
constexpr std::string_view kOptionNames[] = {kEncoding, kTabs, kPreview, kPaperWidth};

std::string quoted(std::string_view value) {
  return "\"" + std::string(value) + "\"";
}

// The option `word` names (alone or before "="), or empty.
std::string_view option_named(std::string_view word) {
  for (std::string_view name : kOptionNames) {
    // Requiring "=" right after the name keeps "--tabsize" from matching "--tabs".
    if (word == name ||
        (word.starts_with(name) && word.size() > name.size() && word[name.size()] == '=')) {
      return name;
    }
  }
  return {};
}

// "--" and more, or "-" and a letter: what a user types as an option. A
// mode below 0 ("-1") or a port "-" is no option.
bool looks_like_option(std::string_view word) {
  if (word.starts_with(kEndOfOptions)) return true;
  // isalpha is undefined for negative values, which a plain char holds for UTF-8 bytes where char
  // is signed; hence the cast.
  return word.size() > 1 && word[0] == '-' && std::isalpha(static_cast<unsigned char>(word[1]));
}

// The option's name without a value after "=".
std::string_view name_part(std::string_view word) {
  return word.substr(0, std::min(word.find('='), word.size()));
}

// Refuses `word`, an option that cannot stand where it stands.
void refuse(CommandLine& line, std::string_view word, bool after_arguments) {
  const std::string_view name = option_named(word);
  if (name_part(word) == kHelp) {
    line.error = "选项" + quoted(kHelp) + "只能单独使用。";
  } else if (after_arguments && (!name.empty() || word == kEndOfOptions)) {
    // option_named gives nothing for "--", so the word itself is quoted; for "--tabs=4" only
    // "--tabs" is.
    line.error = "选项" + quoted(name.empty() ? word : name) + "要写在端口之前。";
  } else {
    line.error = "不认识的选项" + quoted(word) + "。";
  }
  line.show_usage = true;
}

template <typename Number>
std::optional<Number> number_in(std::string_view text, Number least, Number most) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use: "4x" parses as 4 but leaves `end` at
  // the x, so it is rejected.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Written as a negated range test so that "nan", which from_chars accepts for a double, fails
  // too.
  if (!(value >= least && value <= most)) return std::nullopt;
  return value;
}

// Stores one option's value; an error text when it is no value for it.
std::string take_value(std::string_view name, std::string_view value, Options& options) {
  if (name == kTabs) {
    const auto stop = number_in<int>(value, kMinTabStop, kMaxTabStop);
    if (!stop) return "选项 --tabs 的值" + quoted(value) + "无效，应为 1 到 255 的整数。";
    options.tab_stop = *stop;
  } else if (name == kPaperWidth) {
    const auto width = number_in<double>(value, kMinPaperWidthMm, kMaxPaperWidthMm);
    if (!width) {
      return "选项 --paper-width 的值" + quoted(value) + "无效，应为以毫米计的纸宽（10 到 1000）。";
    }
    options.paper_width_mm = *width;
  } else if (name == kPreview) {
    if (value.empty()) return "选项 --preview 需要图片文件名。";
    options.preview_path = std::string(value);
  } else {
    const std::string encoding(value);
    if (!encoding_known(encoding)) {
      return "不认识的编码" + quoted(value) + "（iconv --list 列出所有编码）。";
    }
    options.encoding = encoding;
  }
  return {};
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string_view> words) {
  CommandLine line;
  size_t at = 0;
  bool options_ended = false;
  while (at < words.size()) {
    const std::string_view word = words[at];
    // Tested before looks_like_option, which also matches "--" and would have it refused.
    if (word == kEndOfOptions) {
      ++at;
      options_ended = true;
      break;
    }
    const std::string_view name = option_named(word);
    if (name.empty() && looks_like_option(word)) {
      refuse(line, word, false);
      return line;
    }
    if (name.empty()) break;
    std::string_view value;
    if (word.size() > name.size()) {
      value = word.substr(name.size() + 1);
      ++at;
    } else if (at + 1 < words.size()) {
      // Taken whatever it looks like: "--preview --tabs" stores "--tabs" as the picture's path.
      value = words[at + 1];
      at += 2;
    } else {
      line.error = "选项 " + std::string(name) + " 缺少值。";
      return line;
    }
    // A repeated option overwrites its earlier value, so the last one counts.
    line.error = take_value(name, value, line.options);
    if (!line.error.empty()) return line;
  }
  // `at` counts the words consumed: for "--tabs 4 LPT1 0 a.txt" it is 2, and the arguments begin
  // at LPT1.
  line.arguments.assign(words.begin() + static_cast<std::ptrdiff_t>(at), words.end());
  if (options_ended) return line;
  // An option after the port would otherwise be left unread without a word.
  for (std::string_view word : line.arguments) {
    if (!looks_like_option(word)) continue;
    refuse(line, word, true);
    line.arguments.clear();
    return line;
  }
  return line;
}

}  // namespace tessaly
