/*
 * Walks the words from the left, matching each against the fixed option names and passing its
 * value to a checker that stores it in Options or returns an error text. The first error ends the
 * walk with the arguments still empty. Otherwise the words from the stopping point on are handed
 * over as they stand, whatever their number. They are views into the caller's text, which must
 * outlive the result, while option values are stored as copies.
 */
#include "command_line.h"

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
constexpr std::string_view kOptionNames[] = {kEncoding, kTabs, kPreview, kPaperWidth};

std::string quoted(std::string_view value) {
  return "\"" + std::string(value) + "\"";
}

// The option `word` names (alone or before "="), or empty.
std::string_view option_named(std::string_view word) {
  for (std::string_view name : kOptionNames) {
    // The test for "=" keeps a longer word such as --tabsize from passing as --tabs; it names no
    // option and so ends the options.
    if (word == name ||
        (word.starts_with(name) && word.size() > name.size() && word[name.size()] == '=')) {
      return name;
    }
  }
  return {};
}

template <typename Number>
std::optional<Number> number_in(std::string_view text, Number least, Number most) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text: "4x" stops at the x and is refused, as are an empty text
  // and a leading plus sign.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Negating the range test also refuses NaN, which from_chars can read into a double and which
  // fails both comparisons.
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
    // Reached for --encoding by elimination, so a new option name needs its own branch above.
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
  while (at < words.size()) {
    const std::string_view word = words[at];
    if (word == kEndOfOptions) {
      ++at;
      break;
    }
    const std::string_view name = option_named(word);
    if (name.empty()) break;
    std::string_view value;
    if (word.size() > name.size()) {
      // For --tabs=4 the name has 6 characters, so the value starts at 7; "--tabs=" yields an
      // empty value.
      value = word.substr(name.size() + 1);
      ++at;
    } else if (at + 1 < words.size()) {
      // The next word is the value even if it looks like an option: after --preview, the word
      // --tabs becomes the picture's name.
      value = words[at + 1];
      at += 2;
    } else {
      line.error = "选项 " + std::string(name) + " 缺少值。";
      return line;
    }
    line.error = take_value(name, value, line.options);
    if (!line.error.empty()) return line;
  }
  line.arguments.assign(words.begin() + static_cast<std::ptrdiff_t>(at), words.end());
  return line;
}

}  // namespace tessaly
