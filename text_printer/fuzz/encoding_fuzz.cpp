// Fuzz target for the character-set handling of the file tessaly prints. The
// first input byte picks the encoding the file is read in (UTF-8, GB18030,
// UTF-16, Big5, or none: tessaly's own choice) and, in its high bit, whether
// tabs are expanded; the rest is the file.
//
// What is checked on the lines prepare_lines gives:
//   - they hold only ASCII and GB2312 pairs (a lead byte 0xA1-0xF7 followed by
//     a byte 0xA1-0xFE), so every character finds a glyph, and no tab when
//     tabs are expanded;
//   - UTF-8 detection agrees with a decoder of this target's own, and valid
//     UTF-8 left unconverted (taken as GB2312) holds only GB2312 pairs;
//   - the lines are the file's lines as a walk of this target's own over the
//     code units of the encoding (bytes; 16-bit units of UTF-16) cuts them at
//     CR LF, LF and lone CR, after a leading byte-order mark: as many, and an
//     ASCII line unchanged in its place;
//   - from UTF-8, the warnings name the first line holding a character
//     without a glyph and the first line that is not valid UTF-8, and count
//     the bad sequences as the oracle cuts them;
//   - a file that is not valid UTF-8 is taken as UTF-8 unasked only when it
//     starts with a byte-order mark or its good sequences outnumber its bad
//     ones;
//   - a file that is not converted comes back as split_lines gives it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "print_text.h"
#include "text_encoding.h"
#include "text_file.h"
#include "utf8_oracle.h"

namespace {

constexpr const char* kEncodings[] = {"UTF-8", "GB18030", "UTF-16", "BIG5", nullptr};
constexpr int kTabStop = 4;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "tessaly_encoding_fuzz: %s\n", what);
  std::abort();
}

// The lines of `text` without their ends: its own walk, not split_lines.
std::vector<std::string_view> file_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

using Units = std::vector<uint32_t>;
constexpr uint32_t kLeftOverByte = 0x110000;  // a byte past the last whole UTF-16 unit

// The code units of the file in `encoding`, without a leading byte-order mark.
// UTF-16 is big-endian after FE FF, else little-endian as the system's
// decoder reads it.
Units file_units(std::string_view text, std::string_view encoding) {
  Units units;
  if (encoding == "UTF-16") {
    const bool big_endian = text.starts_with("\xFE\xFF");
    if (big_endian || text.starts_with("\xFF\xFE")) text.remove_prefix(2);
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
      const auto a = static_cast<uint8_t>(text[i]), b = static_cast<uint8_t>(text[i + 1]);
      units.push_back(big_endian ? (a << 8 | b) : (b << 8 | a));
    }
    if (text.size() % 2) units.push_back(kLeftOverByte);
    return units;
  }
  if (encoding == "UTF-8" && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (encoding == "GB18030" && text.starts_with("\x84\x31\x95\x33")) text.remove_prefix(4);
  for (char c : text) units.push_back(static_cast<uint8_t>(c));
  return units;
}

std::vector<Units> unit_lines(const Units& units) {
  std::vector<Units> lines;
  size_t start = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i] != '\r' && units[i] != '\n') continue;
    lines.emplace_back(units.begin() + static_cast<ptrdiff_t>(start),
                       units.begin() + static_cast<ptrdiff_t>(i));
    if (units[i] == '\r' && i + 1 < units.size() && units[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < units.size())
    lines.emplace_back(units.begin() + static_cast<ptrdiff_t>(start), units.end());
  return lines;
}

// The converted lines are the file's lines, one for one.
void check_lines_kept(std::string_view text, std::string_view encoding,
                      const std::vector<std::string>& lines, bool tabs_expanded) {
  const std::vector<Units> file = unit_lines(file_units(text, encoding));
  require(lines.size() == file.size(), "the number of lines changed in the conversion");
  for (size_t i = 0; i < file.size(); ++i) {
    std::string ascii;
    for (uint32_t unit : file[i]) {
      if (unit >= 0x80 || (tabs_expanded && unit == '\t')) break;
      ascii += static_cast<char>(unit);
    }
    if (ascii.size() < file[i].size()) continue;
    require(lines[i] == ascii, "an ASCII line changed or moved in the conversion");
  }
}

std::string utf8_of(uint32_t code) {
  std::string bytes;
  if (code < 0x80) {
    bytes += static_cast<char>(code);
  } else if (code < 0x800) {
    bytes += static_cast<char>(0xC0 | code >> 6);
    bytes += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    bytes += static_cast<char>(0xE0 | code >> 12);
    bytes += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    bytes += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | code >> 18);
    bytes += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    bytes += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    bytes += static_cast<char>(0x80 | (code & 0x3F));
  }
  return bytes;
}

// The line number a warning names ("第一个在第 N 行"), 0 when the
// messages hold no warning containing `kind`.
size_t named_line(const std::string& messages, std::string_view kind, uint32_t* code) {
  constexpr std::string_view kFirstAt = "第一个在第 ";
  size_t at = messages.find(kind);
  if (at == std::string::npos) return 0;
  at = messages.find(kFirstAt, at);
  require(at != std::string::npos, "a warning that names no line");
  const char* digits = messages.c_str() + at + kFirstAt.size();
  char* end = nullptr;
  const size_t line = std::strtoull(digits, &end, 10);
  if (code) {
    const size_t plus = messages.find("U+", static_cast<size_t>(end - messages.c_str()));
    require(plus != std::string::npos, "a warning that names no character");
    *code = static_cast<uint32_t>(std::strtoul(messages.c_str() + plus + 2, nullptr, 16));
  }
  return line;
}

// The number a warning starts with, after "Warning: ", before `kind`; 0 when
// the messages hold no such warning.
size_t counted(const std::string& messages, std::string_view kind) {
  const size_t at = messages.find(kind);
  if (at == std::string::npos) return 0;
  const size_t start = messages.rfind("Warning: ", at);
  require(start != std::string::npos, "a count outside a warning");
  return std::strtoull(messages.c_str() + start + 9, nullptr, 10);
}

// From UTF-8: the warnings name the first lines that hold what they count.
void check_named_lines_of_utf8(std::string_view text, const std::string& messages) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::vector<std::string_view> file = file_lines(text);
  uint32_t code = 0;
  if (const size_t line = named_line(messages, "个字符在 GB2312 中没有字形", &code)) {
    require(line <= file.size(), "a character without a glyph named beyond the last line");
    const std::string character = utf8_of(code);
    for (size_t i = 0; i + 1 < line; ++i) {
      require(file[i].find(character) == std::string_view::npos,
              "a character without a glyph named on a later line than its first");
    }
    require(file[line - 1].find(character) != std::string_view::npos,
            "a character without a glyph named on a line without it");
  }
  if (const size_t line = named_line(messages, "处不是有效的", nullptr)) {
    require(line <= file.size(), "an invalid byte named beyond the last line");
    bool ignored = false;
    for (size_t i = 0; i + 1 < line; ++i) {
      require(tessaly_fuzz::well_formed_utf8(file[i], ignored),
              "an invalid byte named on a later line than its first");
    }
    require(!tessaly_fuzz::well_formed_utf8(file[line - 1], ignored),
            "an invalid byte named on a valid line");
  }
}

void check_gb2312_only(const std::vector<std::string>& lines, bool tabs_expanded) {
  for (const std::string& line : lines) {
    for (size_t i = 0; i < line.size(); ++i) {
      const auto b = static_cast<uint8_t>(line[i]);
      require(b != '\r' && b != '\n', "a line end inside a line");
      require(!(tabs_expanded && b == '\t'), "a tab left after expanding");
      if (b < 0x80) continue;
      require(b >= 0xA1 && b <= 0xF7 && i + 1 < line.size(), "a byte that starts no GB2312 pair");
      const auto second = static_cast<uint8_t>(line[++i]);
      require(second >= 0xA1 && second <= 0xFE, "a GB2312 pair with a wrong second byte");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const char* encoding = kEncodings[(data[0] & 0x7F) % std::size(kEncodings)];
  tessaly::Options options;
  if (encoding) options.encoding = encoding;
  options.tab_stop = data[0] & 0x80 ? kTabStop : 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  bool beyond_ascii = false;
  const bool utf8 = tessaly_fuzz::well_formed_utf8(text, beyond_ascii);
  require(tessaly::looks_like_utf8_text(text) == (utf8 && beyond_ascii),
          "UTF-8 detection disagrees");

  std::ostringstream messages;
  const std::vector<std::string> lines = tessaly::prepare_lines(text, options, messages);
  const bool converted = encoding || tessaly::utf8_meant(text);
  // UTF-8 is kept as GB2312 only when it is a text of GB2312 pairs.
  if (!converted && utf8 && beyond_ascii) check_gb2312_only(tessaly::split_lines(text), false);
  if (!converted) {
    std::vector<std::string> plain = tessaly::split_lines(text);
    require(options.tab_stop > 0 || lines == plain, "an unconverted file changed");
    require(lines.size() == plain.size(), "an unconverted file changed its lines");
    return 0;
  }
  check_gb2312_only(lines, options.tab_stop > 0);
  const std::string_view read_as = encoding ? encoding : "UTF-8";
  check_lines_kept(text, read_as, lines, options.tab_stop > 0);
  if (read_as == "UTF-8") {
    check_named_lines_of_utf8(text, messages.str());
    const tessaly_fuzz::Utf8Count count = tessaly_fuzz::count_utf8(text);
    require(counted(messages.str(), "处不是有效的") == count.bad,
            "the warning counts other bad sequences than the oracle");
    require(
        encoding || count.bad == 0 || text.starts_with("\xEF\xBB\xBF") || count.good > count.bad,
        "a file of more bad sequences than good ones taken as UTF-8");
  }
  return 0;
}
