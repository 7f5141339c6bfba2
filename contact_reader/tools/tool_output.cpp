/*
 * Turns bytes and counts into the text the tool shows, and reads two small text formats back in.
 * The hex line is delegated to tool_text with an offset label, and the script and code readers are
 * single passes over a string that report failure by an empty result. The progress bar keeps state
 * between calls: update() decides whether to draw, and finish() closes the line if anything was
 * drawn.
 */
#include "tool_output.h"

#include <cctype>

#include "tool_text/dump_line.h"

namespace corvil_tool {

std::string dump_line(uint32_t offset, const uint8_t* data, size_t count) {
  char label[16];
  std::snprintf(label, sizeof label, "%08X ", offset);
  return tool_text::dump_line(label, data, count);
}

std::string script_block(const std::string& script, int index) {
  size_t start = 0;
  bool in_block = false;
  int block = 0;
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i] == '{') in_block = true;
    // A '}' with no '{' before it ends nothing, and a second '{' inside a block does not nest.
    if (script[i] != '}' || !in_block) continue;
    in_block = false;
    if (block++ == index) {
      // In "a{1} ; b{2}" block 1 starts its search at 4, skips to 7 and returns "b{2}".
      size_t from = start;
      while (from < i &&
             (std::isspace(static_cast<unsigned char>(script[from])) || script[from] == ';'))
        ++from;
      return script.substr(from, i + 1 - from);
    }
    start = i + 1;
  }
  return {};
}

std::optional<std::vector<uint8_t>> parse_code(const std::string& text, size_t length) {
  std::vector<uint8_t> code;
  // The first digit of a pair waiting for its second, 0 to 15, or -1 when none waits. "1F" gives 1
  // * 16 + 15 = 31.
  int high = -1;
  bool comment = false;
  for (char c : text) {
    if (comment) {
      comment = c != '\n';
      continue;
    }
    if (c == '#') {
      if (high >= 0) return std::nullopt;
      comment = true;
      continue;
    }
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      const int v = std::isdigit(static_cast<unsigned char>(c))
                        ? c - '0'
                        : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
      if (high < 0) {
        high = v;
      } else {
        code.push_back(static_cast<uint8_t>(high * 16 + v));
        high = -1;
      }
      continue;
    }
    // Separators only between whole bytes.
    if (high >= 0 || !(std::isspace(static_cast<unsigned char>(c)) || c == ':'))
      return std::nullopt;
  }
  // A digit left without its partner is refused like a wrong length.
  if (high >= 0 || code.size() != length) return std::nullopt;
  return code;
}

ProgressBar::ProgressBar(std::FILE* out, bool enabled, bool forced, uint64_t total)
    : out_(out), enabled_(enabled), forced_(forced), total_(total) {
  start_ = last_ = std::chrono::steady_clock::now();
}

void ProgressBar::update(uint64_t done) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!forced_ && now - start_ < std::chrono::seconds(1)) return;
  // The last update, with done at total_, is drawn however recent the one before.
  if (drawn_ && now - last_ < std::chrono::milliseconds(200) && done < total_) return;
  last_ = now;
  draw(done);
}

void ProgressBar::finish() {
  // A transfer too short to show a bar leaves no stray line end either.
  if (!drawn_) return;
  draw(total_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void ProgressBar::draw(uint64_t done) {
  constexpr int kWidth = 30;
  // An empty transfer would otherwise divide by zero.
  const uint64_t total = total_ ? total_ : 1;
  // done must not exceed total_, or the count of dots goes negative. 1024 of 2048 gives 15 of the
  // 30 marks.
  const int filled = static_cast<int>(done * kWidth / total);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kWidth - filled), '.');
  std::fprintf(out_, "\r[%s] %3d%%  %llu of %llu bytes", bar.c_str(),
               static_cast<int>(done * 100 / total), static_cast<unsigned long long>(done),
               static_cast<unsigned long long>(total_));
  std::fflush(out_);
  drawn_ = true;
}

}  // namespace corvil_tool
