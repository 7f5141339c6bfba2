/*
 * Builds the glyph tables and manages the temporary files and environment changes that tests rely
 * on. The tables are computed by column but stored by row, so the constructor transposes each
 * column byte into single dots. The directory and environment helpers undo their work in their
 * destructors.
 */
#include "test_support.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tessaly::testing {

FixtureTables::FixtureTables() : hzk16_(kHzk16Size, 0), asc16_(kAsc16Size, 0) {
  for (uint32_t glyph = 0; glyph < kHzk16GlyphCount; ++glyph) {
    uint8_t* rows = &hzk16_[glyph * kHzk16GlyphBytes];
    for (int column = 0; column < 16; ++column) {
      const uint8_t top = hzk_top(glyph, column);
      const uint8_t bottom = hzk_bottom(glyph, column);
      for (int row = 0; row < 8; ++row) {
        // For column 10 and row 3, byte is 1 and dot is 0x20: bit 0x10 of top sets that dot in
        // rows[7], and the same bit of bottom sets it in rows[23].
        const int byte = column / 8;
        const uint8_t dot = static_cast<uint8_t>(0x80 >> (column % 8));
        if (top & (0x80 >> row)) rows[2 * row + byte] |= dot;
        if (bottom & (0x80 >> row)) rows[2 * (row + 8) + byte] |= dot;
      }
    }
  }
  for (int code = 0; code < 256; ++code) {
    uint8_t* rows = &asc16_[static_cast<size_t>(code) * kAsc16GlyphBytes];
    for (int column = 0; column < 8; ++column) {
      const uint8_t top = asc_top(static_cast<uint8_t>(code), column);
      const uint8_t bottom = asc_bottom(static_cast<uint8_t>(code), column);
      for (int row = 0; row < 8; ++row) {
        const uint8_t dot = static_cast<uint8_t>(0x80 >> column);
        if (top & (0x80 >> row)) rows[row] |= dot;
        if (bottom & (0x80 >> row)) rows[row + 8] |= dot;
      }
    }
  }
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tessaly-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real directory name only after this
  // call.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // Copied before the change below, which may invalidate getenv's pointer; an unset variable
  // leaves old_ empty, unlike one set to "".
  if (const char* old = getenv(name)) old_ = old;
  value ? setenv(name, value, 1) : unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_);
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::string read_file(const std::string& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string as_string(const std::vector<uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

}  // namespace tessaly::testing
