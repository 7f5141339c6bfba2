// Fuzz target for the text file tessaly prints. The first input byte picks
// the size mode (0-3, or a mode outside them); the rest is the file, read as
// GB2312 byte for byte (--encoding GB2312). The run goes through run_tessaly, the program's own
// entry point, with the port a regular file in a private temporary directory and a clock on which
// the per-line pause takes no time.
//
// What is checked on the bytes the port received:
//   - one rendered line per line of the file, as split here by a walk of
//     its own over CR LF, LF and lone CR;
//   - each line is ESC 3 n, the first pass, LF, the second pass, ESC 2, LF,
//     with the spacing and density of the mode;
//   - each pass is bit-image blocks whose declared column counts match the
//     bytes that follow, every block but the last exactly 256 columns, and
//     whose columns add up to the width of the line's characters (16 for a
//     pair of high-bit bytes, 8 for any other byte);
//   - every column byte holds the dots of its glyph for that pass, taken
//     straight from the glyph table rows;
//   - a mode outside 0-3 sends nothing at all, and only its warning is shown.
// The line renderer is also run on each line in place in the input buffer
// (exactly the input's size), so a read past a line's end shows under
// AddressSanitizer.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "glyph_tables.h"
#include "line_renderer.h"
#include "messages.h"
#include "platform/clock.h"
#include "tessaly_run.h"
#include "text_file.h"

namespace {

using tessaly::GlyphDots;
using tessaly::GlyphTables;

// The mode texts the first byte chooses from; the last ones are no mode.
constexpr std::string_view kModes[] = {"0", "1", "2", "3", "4", "00"};
constexpr size_t kKnownModes = 4;

[[noreturn]] void fail(const char* what, size_t line, size_t at) {
  std::fprintf(stderr, "tessaly_text_fuzz: %s (line %zu, byte %zu of the stream)\n", what, line,
               at);
  std::abort();
}

void require(bool condition, const char* what, size_t line = 0, size_t at = 0) {
  if (!condition) fail(what, line, at);
}

// Where each line lies in the text: its own walk, not split_lines.
struct Span {
  size_t start, size;
};
std::vector<Span> line_spans(std::string_view text) {
  std::vector<Span> spans;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    spans.push_back({start, i - start});
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) spans.push_back({start, text.size() - start});
  return spans;
}

// The glyphs of a line, one per character, read from the table bytes here
// rather than through the renderer's lookups: a pair of high-bit bytes is
// HZK16 glyph ((first - 0xA1) mod 128) * 94 + ((second - 0xA1) mod 128),
// blank when that lies past the table's end; any other byte is its ASC16
// glyph.
std::vector<GlyphDots> line_glyphs(std::string_view line, const GlyphTables& tables) {
  std::vector<GlyphDots> glyphs;
  for (size_t i = 0; i < line.size();) {
    const auto first = static_cast<uint8_t>(line[i]);
    GlyphDots dots;
    if ((first & 0x80) && i + 1 < line.size() && (line[i + 1] & 0x80)) {
      const auto second = static_cast<uint8_t>(line[i + 1]);
      const size_t number = ((first - 0xA1u) & 0x7F) * 94 + ((second - 0xA1u) & 0x7F);
      dots.width = 16;
      if ((number + 1) * 32 <= tables.hzk16.size()) {
        for (int row = 0; row < 16; ++row) {
          dots.rows[row] = static_cast<uint16_t>(tables.hzk16[number * 32 + 2 * row] << 8 |
                                                 tables.hzk16[number * 32 + 2 * row + 1]);
        }
      }
      i += 2;
    } else {
      dots.width = 8;
      for (int row = 0; row < 16; ++row) {
        dots.rows[row] = static_cast<uint16_t>(tables.asc16[first * 16u + row] << 8);
      }
      i += 1;
    }
    glyphs.push_back(dots);
  }
  return glyphs;
}

// The column byte of one pass: rows first_row, first_row + step, ... with the
// first in bit 7.
uint8_t column_byte(const GlyphDots& glyph, int column, int first_row, int step) {
  uint8_t value = 0;
  for (int pin = 0; pin < 8; ++pin) {
    if (glyph.rows[first_row + pin * step] & (0x8000 >> column)) value |= 0x80 >> pin;
  }
  return value;
}

struct PassRows {
  int first_row, step;
};

// Reads one pass of bit-image blocks at `at` and checks its columns.
size_t check_pass(const std::vector<uint8_t>& out, size_t at, size_t line,
                  const std::vector<GlyphDots>& glyphs, size_t width, uint8_t density,
                  PassRows rows) {
  size_t glyph = 0;
  int column = 0;
  size_t done = 0;
  while (done < width) {
    require(at + 5 <= out.size(), "bit-image header cut short", line, at);
    require(out[at] == 0x1B && out[at + 1] == '*', "expected ESC *", line, at);
    require(out[at + 2] == density, "wrong bit-image density", line, at);
    const size_t count = size_t{out[at + 3]} + 256 * size_t{out[at + 4]};
    require(count >= 1 && count <= 256, "block of 0 or more than 256 columns", line, at);
    require(count == std::min<size_t>(256, width - done),
            "block width does not follow the line's width", line, at);
    at += 5;
    require(at + count <= out.size(), "block declares more columns than were sent", line, at);
    for (size_t i = 0; i < count; ++i, ++at) {
      require(out[at] == column_byte(glyphs[glyph], column, rows.first_row, rows.step),
              "column byte differs from the glyph's dots", line, at);
      if (++column == glyphs[glyph].width) {
        column = 0;
        ++glyph;
      }
    }
    done += count;
  }
  return at;
}

// A clock on which a pause passes at once: sleeping only moves the tick on.
class InstantClock final : public platform::Clock {
 public:
  uint32_t tick_ms() override { return tick_; }
  void sleep_ms(uint32_t ms) override { tick_ += ms; }
  int real_wait_ms(uint32_t) override { return 0; }

 private:
  uint32_t tick_ = 0;
};

// Memory-backed when there is a /dev/shm: the port is opened and closed once
// per line.
std::filesystem::path scratch_directory() {
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

struct Setup {
  std::string dir;
  std::string text_path;
  std::string port_path;
  InstantClock instant;
  Setup() {
    std::string pattern = (scratch_directory() / "tessaly-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    text_path = dir + "/text.txt";
    port_path = dir + "/port.prn";
    platform::set_clock(&instant);
  }
  ~Setup() {
    platform::set_clock(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

std::vector<uint8_t> read_port(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size == 0) return 0;
  const std::string_view mode = kModes[data[0] % std::size(kModes)];
  const bool known_mode = data[0] % std::size(kModes) < kKnownModes;
  // The text stays in the fuzzer's buffer: nothing may read past its end.
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const GlyphTables tables = tessaly::builtin_glyph_tables();

  const std::vector<Span> spans = line_spans(text);
  const std::vector<std::string> lines = tessaly::split_lines(text);
  require(lines.size() == spans.size(), "split_lines found another number of lines");
  for (size_t i = 0; i < spans.size(); ++i) {
    require(lines[i] == text.substr(spans[i].start, spans[i].size), "split_lines changed a line",
            i);
  }

  {
    std::ofstream file(setup.text_path, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    require(static_cast<bool>(file), "cannot write the text file");
  }
  unlink(setup.port_path.c_str());
  // Read as GB2312, byte for byte: the conversions have a target of their own.
  const std::string_view arguments[] = {"--encoding", "GB2312", setup.port_path, mode,
                                        setup.text_path};
  std::ostringstream messages, output;
  const int status = tessaly::run_tessaly(arguments, tables, messages, output);
  require(status == tessaly::kExitSuccess, "the run did not succeed");
  // A mode outside 0-3 is said to print nothing; nothing else is said.
  const std::string said =
      known_mode ? "" : "Warning: " + tessaly::mode_out_of_range_text(mode) + "\n";
  require(messages.str() == said && output.str().empty(), "the run showed a message");
  const std::vector<uint8_t> out = read_port(setup.port_path);

  if (!known_mode) {
    require(out.empty(), "a mode outside 0-3 sent bytes");
    for (const Span& s : spans) {
      require(tessaly::render_line(text.substr(s.start, s.size), mode, tables).empty(),
              "a mode outside 0-3 rendered bytes");
    }
    return 0;
  }

  const auto size_mode = tessaly::parse_size_mode(mode);
  require(size_mode.has_value(), "mode 0-3 not understood");
  const bool stacked = mode == "1" || mode == "3";
  const uint8_t density = mode == "0" || mode == "1" ? 1 : 0;
  const uint8_t spacing = stacked ? 16 : 1;
  const PassRows first = stacked ? PassRows{0, 1} : PassRows{0, 2};
  const PassRows second = stacked ? PassRows{8, 1} : PassRows{1, 2};

  size_t at = 0;
  for (size_t i = 0; i < spans.size(); ++i) {
    const std::string_view line = text.substr(spans[i].start, spans[i].size);
    const std::vector<GlyphDots> glyphs = line_glyphs(line, tables);
    size_t width = 0;
    for (const GlyphDots& g : glyphs) width += static_cast<size_t>(g.width);
    const size_t line_start = at;

    require(at + 3 <= out.size() && out[at] == 0x1B && out[at + 1] == '3' && out[at + 2] == spacing,
            "line does not start with ESC 3 and the mode's spacing", i, at);
    at = check_pass(out, at + 3, i, glyphs, width, density, first);
    require(at < out.size() && out[at] == 0x0A, "no LF between the passes", i, at);
    at = check_pass(out, at + 1, i, glyphs, width, density, second);
    require(at + 3 <= out.size() && out[at] == 0x1B && out[at + 1] == '2' && out[at + 2] == 0x0A,
            "line does not end with ESC 2 LF", i, at);
    at += 3;

    // The same line rendered in place in the input buffer gives the same bytes.
    const std::vector<uint8_t> in_place = tessaly::render_line(line, mode, tables);
    require(in_place.size() == at - line_start &&
                std::equal(in_place.begin(), in_place.end(), out.begin() + line_start),
            "rendering in place differs from what the port received", i, line_start);
  }
  require(at == out.size(), "bytes after the last line", spans.size(), at);
  return 0;
}
