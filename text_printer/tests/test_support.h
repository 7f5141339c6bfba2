// Helpers shared by the tessaly tests: made-up glyph tables whose column
// bytes are known, unique temporary paths and reading files back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "glyph_tables.h"

namespace tessaly::testing {

// Glyph tables built column by column: the top and bottom column bytes of
// every glyph follow from its number and column (see the functions below), so
// a test knows what each character must produce without reading the tables.
class FixtureTables {
 public:
  FixtureTables();
  GlyphTables tables() const { return {hzk16_, asc16_}; }
  std::vector<uint8_t>& hzk16() { return hzk16_; }

  static uint8_t hzk_top(uint32_t glyph, int column) {
    return static_cast<uint8_t>(glyph * 7 + column * 13 + 1);
  }
  static uint8_t hzk_bottom(uint32_t glyph, int column) {
    return static_cast<uint8_t>(glyph * 11 + column * 5 + 3);
  }
  static uint8_t asc_top(uint8_t code, int column) {
    return static_cast<uint8_t>(code * 3 + column * 29 + 5);
  }
  static uint8_t asc_bottom(uint8_t code, int column) {
    return static_cast<uint8_t>(code * 17 + column * 9 + 7);
  }

 private:
  std::vector<uint8_t> hzk16_;
  std::vector<uint8_t> asc16_;
};

// A fresh directory under the system's temporary directory, removed with its
// files when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// Sets (or, with nullptr, clears) an environment variable for the object's
// lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
std::string as_string(const std::vector<uint8_t>& bytes);

}  // namespace tessaly::testing
