// Build-time generator of the two glyph tables carried inside tessaly.
//
//   make_glyph_tables <unifont.hex> <output.cpp>
//
// HZK16: every GB2312 cell (rows 0xA1-0xF7, 94 cells each) is converted to a
// Unicode code point with iconv and drawn with unifont's glyph for it. Cells
// that hold no character stay blank. Narrow (8x16) glyphs are centred in the
// 16-dot cell, except box-drawing characters, which are stretched to the full
// width so that lines drawn from them stay joined.
//
// ASC16: codes 0x20-0x7E are ASCII; codes 0x80-0xFF follow code page 437 (the
// PC's own upper half: accented letters, Greek, box drawing), which is what a
// stray byte of a DOS-era text file most likely meant. Control codes
// (0x00-0x1F, 0x7F) have no printed form and stay blank.
//
// The output is a C++ source defining the two tables as byte arrays.
#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kGbFirstRow = 0xA1;
constexpr int kGbLastRow = 0xF7;
constexpr int kGbFirstCell = 0xA1;
constexpr int kGbCellsPerRow = 94;
constexpr int kHzkGlyphBytes = 32;
constexpr int kAscGlyphBytes = 16;
constexpr int kAscGlyphCount = 256;
constexpr int kGlyphRows = 16;
constexpr uint32_t kNoCodePoint = 0xFFFFFFFF;

// One unifont glyph: 16 rows of 16 dots (bit 15 = leftmost); narrow glyphs use
// the 8 high bits of each row.
struct UnifontGlyph {
  std::array<uint16_t, kGlyphRows> rows{};
  bool wide = false;
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool parse_glyph(const std::string& hex, UnifontGlyph& glyph) {
  if (hex.size() != 32 && hex.size() != 64) return false;
  glyph.wide = hex.size() == 64;
  const size_t digits_per_row = glyph.wide ? 4 : 2;
  for (int row = 0; row < kGlyphRows; ++row) {
    uint32_t value = 0;
    for (size_t i = 0; i < digits_per_row; ++i) {
      int digit = hex_digit(hex[row * digits_per_row + i]);
      if (digit < 0) return false;
      value = value << 4 | static_cast<uint32_t>(digit);
    }
    glyph.rows[row] = static_cast<uint16_t>(glyph.wide ? value : value << 8);
  }
  return true;
}

bool load_unifont(const char* path, std::map<uint32_t, UnifontGlyph>& glyphs) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    UnifontGlyph glyph;
    if (!parse_glyph(line.substr(colon + 1), glyph)) continue;
    glyphs[static_cast<uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16))] = glyph;
  }
  return !glyphs.empty();
}

// Converts one character of `charset` to a code point; kNoCodePoint when the
// character set has no character there.
class CodePointConverter {
 public:
  explicit CodePointConverter(const char* charset) : cd_(iconv_open("UTF-32BE", charset)) {}
  ~CodePointConverter() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  uint32_t convert(const std::vector<char>& bytes) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::vector<char> input = bytes;
    std::array<unsigned char, 16> output{};
    char* in_ptr = input.data();
    size_t in_left = input.size();
    char* out_ptr = reinterpret_cast<char*>(output.data());
    size_t out_left = output.size();
    if (iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1) ||
        in_left != 0 || output.size() - out_left != 4) {
      return kNoCodePoint;
    }
    return uint32_t{output[0]} << 24 | uint32_t{output[1]} << 16 | uint32_t{output[2]} << 8 |
           output[3];
  }

 private:
  iconv_t cd_;
};

bool is_box_drawing(uint32_t code_point) {
  return code_point >= 0x2500 && code_point <= 0x257F;
}

// Doubles every dot of an 8-dot row into a 16-dot row.
uint16_t stretch_row(uint16_t narrow_row) {
  uint16_t wide = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (narrow_row & (0x8000 >> bit)) wide |= static_cast<uint16_t>(0xC000 >> (2 * bit));
  }
  return wide;
}

void put_hzk_glyph(const UnifontGlyph& glyph, uint32_t code_point, uint8_t* out) {
  for (int row = 0; row < kGlyphRows; ++row) {
    uint16_t dots = glyph.rows[row];
    if (!glyph.wide) dots = is_box_drawing(code_point) ? stretch_row(dots) : dots >> 4;
    out[2 * row] = static_cast<uint8_t>(dots >> 8);
    out[2 * row + 1] = static_cast<uint8_t>(dots & 0xFF);
  }
}

// A narrow glyph, or nothing when unifont draws the character wide.
void put_asc_glyph(const UnifontGlyph& glyph, uint8_t* out) {
  if (glyph.wide) return;
  for (int row = 0; row < kGlyphRows; ++row) out[row] = static_cast<uint8_t>(glyph.rows[row] >> 8);
}

void write_array(std::ostream& out, const char* name, const std::vector<uint8_t>& bytes,
                 size_t bytes_per_line) {
  out << "extern const unsigned char " << name << "[" << bytes.size() << "] = {\n";
  for (size_t i = 0; i < bytes.size(); ++i) {
    out << static_cast<unsigned>(bytes[i]) << ',';
    if ((i + 1) % bytes_per_line == 0) out << '\n';
  }
  out << "};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_glyph_tables <unifont.hex> <output.cpp>\n";
    return 2;
  }
  std::map<uint32_t, UnifontGlyph> unifont;
  if (!load_unifont(argv[1], unifont)) {
    std::cerr << "make_glyph_tables: cannot read glyphs from " << argv[1] << "\n";
    return 1;
  }
  CodePointConverter gb2312("GB2312");
  CodePointConverter cp437("CP437");
  if (!gb2312.ok() || !cp437.ok()) {
    std::cerr << "make_glyph_tables: iconv lacks GB2312 or CP437\n";
    return 1;
  }

  const int rows = kGbLastRow - kGbFirstRow + 1;
  std::vector<uint8_t> hzk16(static_cast<size_t>(rows) * kGbCellsPerRow * kHzkGlyphBytes, 0);
  for (int row = 0; row < rows; ++row) {
    for (int cell = 0; cell < kGbCellsPerRow; ++cell) {
      uint32_t code_point = gb2312.convert(
          {static_cast<char>(kGbFirstRow + row), static_cast<char>(kGbFirstCell + cell)});
      auto glyph = unifont.find(code_point);
      if (glyph == unifont.end()) continue;
      put_hzk_glyph(glyph->second, code_point,
                    &hzk16[(static_cast<size_t>(row) * kGbCellsPerRow + cell) * kHzkGlyphBytes]);
    }
  }

  std::vector<uint8_t> asc16(kAscGlyphCount * kAscGlyphBytes, 0);
  for (int code = 0x20; code < kAscGlyphCount; ++code) {
    if (code == 0x7F) continue;
    uint32_t code_point =
        code < 0x80 ? static_cast<uint32_t>(code) : cp437.convert({static_cast<char>(code)});
    auto glyph = unifont.find(code_point);
    if (glyph != unifont.end()) put_asc_glyph(glyph->second, &asc16[code * kAscGlyphBytes]);
  }

  std::ofstream out(argv[2]);
  out << "// Generated by make_glyph_tables from " << argv[1] << "; do not edit.\n"
      << "namespace tessaly {\n";
  write_array(out, "kHzk16Data", hzk16, kHzkGlyphBytes);
  write_array(out, "kAsc16Data", asc16, kAscGlyphBytes);
  out << "}  // namespace tessaly\n";
  out.close();
  if (!out) {
    std::cerr << "make_glyph_tables: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
