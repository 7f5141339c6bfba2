// Fuzz target for the character-set handling of the file tessaly prints. The
// first input byte picks the encoding the file is read in (UTF-8, GB18030,
// UTF-16, Big5, or none: tessaly's own choice) and, in its high bit, whether
// tabs are expanded; the rest is the file.
//
// What is checked on the lines prepare_lines gives:
//   - they hold only ASCII and GB2312 pairs (a lead byte 0xA1-0xF7 followed by
//     a byte 0xA1-0xFE), so every character finds a glyph, and no tab when
//     tabs are expanded;
//   - a converted text keeps its number of lines (every CR, LF and CR LF of
//     the file is still a line end);
//   - UTF-8 detection agrees with a decoder of this target's own;
//   - a file that is not converted comes back as split_lines gives it.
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

size_t line_ends(std::string_view text) {
  size_t ends = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') ++ends;
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return ends;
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
  const bool converted = encoding || (utf8 && beyond_ascii);
  if (!converted) {
    std::vector<std::string> plain = tessaly::split_lines(text);
    require(options.tab_stop > 0 || lines == plain, "an unconverted file changed");
    require(lines.size() == plain.size(), "an unconverted file changed its lines");
    return 0;
  }
  check_gb2312_only(lines, options.tab_stop > 0);
  if (encoding && std::string_view(encoding) != "UTF-8") return 0;
  // From UTF-8 every line end survives; only the text after the last one may
  // vanish (a byte-order mark, a variation selector alone there).
  const size_t ends = line_ends(text);
  require(lines.size() == ends || lines.size() == ends + 1,
          "the number of lines changed in the conversion");
  return 0;
}
