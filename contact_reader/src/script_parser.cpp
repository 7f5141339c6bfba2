// Block splitting and the two grammars of a script block.
#include "script_parser.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace corvil::script {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal as the executor reads it: digits are not checked, each character
// counts as c - '0' (unsigned arithmetic, so no overflow is undefined).
uint32_t loose_decimal(std::string_view text) {
  uint32_t v = 0;
  for (char c : text) v = v * 10u + static_cast<uint32_t>(static_cast<unsigned char>(c) - '0');
  return v;
}

// Hexadecimal of any length; false on a character that is no digit.
bool strict_hex(std::string_view text, uint32_t& v) {
  v = 0;
  for (char c : text) {
    const int d = hex_digit(c);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  return true;
}

bool has_hex_prefix(std::string_view t) {
  return t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
}

// A numeric argument of the command part.
bool argument_value(std::string_view t, int32_t& out) {
  if (t.empty()) {
    out = 0;
  } else if (t.size() == 1) {
    out = t[0] - '0';
  } else if (t[0] == '-') {
    out = -1;
  } else if (t.size() == 2) {
    out = (t[0] - '0') * 10 + (t[1] - '0');
  } else if (t[1] == 'x' || t[1] == 'X') {
    uint32_t v = 0;
    if (!strict_hex(t.substr(2), v)) return false;
    out = static_cast<int32_t>(v);
  } else {
    out = static_cast<int32_t>(loose_decimal(t));
  }
  return true;
}

// Reads the data part of one block.
class DataReader {
 public:
  DataReader(std::string_view text, size_t at, std::vector<uint8_t>& out)
      : text_(text), at_(at), out_(out) {}

  bool run() {
    while (true) {
      if (at_ >= text_.size()) return false;  // ended inside the data part
      const char c = text_[at_++];
      if (c == '}' || static_cast<unsigned char>(c) == 0xFF) return true;
      if (!step(c)) return false;
      if (ended_) return true;
    }
  }

 private:
  bool step(char c) {
    if (c >= '0' && c <= '9') return number(c);
    switch (c) {
      case '"':
        return quoted_text();
      case '\'':
        return character_literal();
      case '(':
        group_start_ = out_.size();
        return true;
      case ')':
        return repeat();
      case '<':
        return include();
      default:
        return true;  // separators and anything else produce nothing
    }
  }

  bool is_number_end(char c) const {
    return is_blank(c) || c == '(' || c == ')' || c == '}' || static_cast<unsigned char>(c) == 0xFF;
  }

  // The rest of a number token (t holds what is read of it); a comma ends
  // it and is consumed, any other end is left for the loop.
  bool token(std::string& t) {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == ',') {
        ++at_;
        return true;
      }
      if (is_number_end(c)) return true;
      if (t.size() == kMaxToken) return false;
      t.push_back(c);
      ++at_;
    }
    return false;
  }

  bool append(uint8_t b) {
    if (out_.size() >= kMaxData) return false;
    out_.push_back(b);
    return true;
  }

  bool number(char first) {
    std::string t(1, first);
    if (!token(t)) return false;
    if (has_hex_prefix(t)) {
      uint32_t v = 0;
      size_t digits = 0;
      for (size_t i = 2; i < t.size() && digits < 2 && hex_digit(t[i]) >= 0; ++i, ++digits) {
        v = (v << 4) | static_cast<uint32_t>(hex_digit(t[i]));
      }
      return append(static_cast<uint8_t>(v));
    }
    return append(static_cast<uint8_t>(loose_decimal(t)));
  }

  bool quoted_text() {
    const size_t end = text_.find('"', at_);
    if (end == std::string_view::npos) return false;
    if (end - at_ > kMaxToken) return false;
    for (size_t i = at_; i < end; ++i) {
      if (!append(static_cast<uint8_t>(text_[i]))) return false;
    }
    at_ = end + 1;
    return true;
  }

  bool character_literal() {
    if (at_ >= text_.size()) return false;
    const char first = text_[at_++];
    if (!append(static_cast<uint8_t>(first))) return false;
    if (first == '\'') return true;  // '' is one quote byte
    const size_t end = text_.find('\'', at_);
    if (end == std::string_view::npos) return false;
    at_ = end + 1;
    return true;
  }

  bool repeat() {
    if (at_ >= text_.size() || text_[at_] != '*') return false;
    ++at_;
    std::string t;
    if (!token(t)) return false;
    uint32_t n = 0;
    if (has_hex_prefix(t)) {
      if (!strict_hex(std::string_view(t).substr(2), n)) return false;
    } else {
      n = loose_decimal(t);
    }
    if (group_start_ > out_.size()) group_start_ = out_.size();
    const size_t group = out_.size() - group_start_;
    if (n <= 1 || group == 0) return true;
    if ((kMaxData - out_.size()) / group < n - 1u) return false;
    // Grown once, then filled from the group: inserting a range of a
    // vector into that same vector is not allowed.
    const size_t first_copy = out_.size();
    out_.resize(first_copy + group * (n - 1u));
    const auto source = out_.begin() + static_cast<std::ptrdiff_t>(group_start_);
    for (uint32_t k = 1; k < n; ++k) {
      std::copy_n(source, group,
                  out_.begin() + static_cast<std::ptrdiff_t>(first_copy + (k - 1u) * group));
    }
    return true;
  }

  void skip_blanks() {
    while (at_ < text_.size() && is_blank(text_[at_])) ++at_;
  }

  // A decimal between '[' (already read) and ']'.
  bool bracketed(uint32_t& v) {
    const size_t end = text_.find(']', at_);
    if (end == std::string_view::npos || end - at_ > kMaxToken) return false;
    v = loose_decimal(text_.substr(at_, end - at_));
    at_ = end + 1;
    return true;
  }

  bool include() {
    const size_t end = text_.find('>', at_);
    if (end == std::string_view::npos) return false;
    std::string path;
    for (size_t i = at_; i < end; ++i) {
      if (text_[i] == ' ') continue;
      if (path.size() == kMaxToken) return false;
      path.push_back(text_[i]);
    }
    at_ = end + 1;
    uint32_t offset = 0;
    uint32_t length = 0;
    bool has_length = false;
    skip_blanks();
    if (at_ < text_.size() && text_[at_] == '[') {
      ++at_;
      if (!bracketed(offset)) return false;
      skip_blanks();
      if (at_ < text_.size() && text_[at_] == '[') {
        ++at_;
        if (!bracketed(length)) return false;
        has_length = true;
      }
    }
    if (!copy_file(path, offset, length)) return false;
    if (has_length) return true;
    // Without a length the next character is taken: it still ends the data
    // part or closes a group, anything else is dropped.
    if (at_ >= text_.size()) return false;
    const char c = text_[at_++];
    if (c == '}' || static_cast<unsigned char>(c) == 0xFF) {
      ended_ = true;
      return true;
    }
    if (c == ')') return repeat();
    return true;
  }

  bool copy_file(const std::string& path, uint32_t offset, uint32_t length) {
    // Opened for update like the script itself, so a write-protected
    // include fails as the script would.
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "r+b"), std::fclose);
    if (!f) return false;
    if (std::fseek(f.get(), 0, SEEK_END) != 0) return false;
    const long size = std::ftell(f.get());
    if (size < 0 || static_cast<unsigned long>(offset) > static_cast<unsigned long>(size)) {
      return false;
    }
    const size_t available = static_cast<size_t>(size) - offset;
    const size_t count = length == 0 ? available : length;
    if (count > available) return false;  // runs past the end of the file
    if (count > kMaxData - out_.size()) return false;
    if (std::fseek(f.get(), static_cast<long>(offset), SEEK_SET) != 0) return false;
    const size_t old = out_.size();
    out_.resize(old + count);
    if (std::fread(out_.data() + old, 1, count, f.get()) != count) return false;
    return true;
  }

  std::string_view text_;
  size_t at_;
  std::vector<uint8_t>& out_;
  size_t group_start_ = 0;
  bool ended_ = false;
};

}  // namespace

long count_blocks(std::string_view script) {
  long blocks = 0;
  bool inside = false;
  for (char c : script) {
    if (c == '{') {
      inside = true;
    } else if (c == '}' && inside) {
      ++blocks;
      inside = false;
    }
  }
  return inside ? -1 : blocks;
}

bool parse_data_part(std::string_view block, std::vector<uint8_t>& bytes) {
  bytes.clear();
  const size_t open = block.find('{');
  if (open == std::string_view::npos) return false;
  if (!DataReader(block, open + 1, bytes).run()) return false;
  if (bytes.empty()) bytes.assign(kNoDataMarker.begin(), kNoDataMarker.end());
  return true;
}

long data_length(const std::vector<uint8_t>& bytes) {
  if (bytes.size() == kNoDataMarker.size() &&
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()) ==
          kNoDataMarker) {
    return -1;
  }
  return static_cast<long>(bytes.size());
}

bool parse_command_part(std::string_view block, CommandPart& part) {
  size_t at = 0;
  const size_t n = block.size();
  // The name: separators dropped, letters folded, up to '('.
  std::string name;
  while (true) {
    if (at >= n) return false;
    const char c = block[at++];
    if (c == '(') break;
    if (is_blank(c) || c == ',' || c == ';') continue;
    if (name.size() == kMaxName) return false;
    name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  std::array<int32_t, 4> slots{};
  size_t filled = 0;
  // The first argument stands for the handle and is skipped.
  while (true) {
    if (at >= n) return false;
    const char c = block[at++];
    if (c == ')') {
      part.name = std::move(name);
      part.slots = slots;
      return true;
    }
    if (c == ',') break;
  }
  std::string t;
  while (true) {
    // One argument: blanks dropped, up to ',' or ')'.
    t.clear();
    char end = 0;
    while (true) {
      if (at >= n) return false;
      const char c = block[at++];
      if (is_blank(c)) continue;
      if (c == '"' && t.empty()) {
        // The output file: name, then optionally '/' and the mode.
        std::string file;
        std::string mode;
        bool in_mode = false;
        while (true) {
          if (at >= n) return false;
          const char d = block[at++];
          if (d == '"') break;
          if (is_blank(d)) continue;
          if (d == '/' && !in_mode) {
            in_mode = true;
            continue;
          }
          if (d == ',') return false;
          std::string& field = in_mode ? mode : file;
          if (field.size() == (in_mode ? kMaxMode : kMaxFileName)) return false;
          field.push_back(d);
        }
        part.file_name = std::move(file);
        part.mode = in_mode ? std::move(mode) : std::string("w");
        part.has_file = true;
        end = '"';
        break;
      }
      if (c == ',' || c == ')') {
        end = c;
        break;
      }
      if (t.size() == kMaxToken) return false;
      t.push_back(c);
    }
    if (end == '"') break;  // a string ends the argument list
    if (t == "*") {
      part.file_name.assign(1, '*');
      part.has_file = true;
      break;
    }
    int32_t v = 0;
    if (!argument_value(t, v)) return false;
    if (filled < slots.size()) slots[filled++] = v;
    if (end == ')') break;
  }
  part.name = std::move(name);
  part.slots = slots;
  return true;
}

bool valid_open_mode(std::string_view mode) {
  static constexpr std::string_view kModes[] = {"r",   "rb",  "r+",  "r+b", "rb+",  "w",   "wb",
                                                "w+",  "w+b", "wb+", "a",   "ab",   "a+",  "a+b",
                                                "ab+", "wx",  "wbx", "w+x", "w+bx", "wb+x"};
  for (std::string_view m : kModes) {
    if (mode == m) return true;
  }
  return false;
}

}  // namespace corvil::script
