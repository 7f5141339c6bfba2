// The progress line of a transfer on standard error: bytes done, rate, and
// the time left, first from the line speed and, once the transfer has run a
// while, from the pace it actually keeps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace quillon_tool {

// Seconds the line needs for `bytes` file bytes moved in blocks of up to 120
// bytes at `baud` (10 bit times a byte): each block's packet and reply
// framing (about 8 bytes) and the two pauses of `esc_delay_ms` each exchange
// takes. Data bytes are counted once: text needs no escaping, binary data
// takes longer, which the measured pace then shows.
double line_seconds(int64_t bytes, int32_t baud, int32_t esc_delay_ms);

// The seconds left of a transfer of `total` bytes with `done` moved after
// `elapsed_s`: the line's time for the rest, scaled by how the transfer has
// kept to the line's time so far once it has run a second and moved a
// block.
double seconds_left(int64_t done, int64_t total, double elapsed_s, int32_t baud,
                    int32_t esc_delay_ms);

// "1:05", "12:00", "1:02:03".
std::string clock_text(double seconds);
// "512 B", "12.5 KiB", "1.0 MiB".
std::string size_text(int64_t bytes);

class ProgressBar {
 public:
  // `total` is unknown for an upload (the terminal does not tell a file's
  // size): the line then shows the time spent instead of the time left.
  ProgressBar(std::FILE* out, std::string label, std::optional<int64_t> total, int32_t baud,
              int32_t esc_delay_ms, int columns);

  // Redraws at most five times a second.
  void update(int64_t done);
  // The last state, and a line feed.
  void finish(int64_t done);

  // The line for `done` bytes after `elapsed_s`, at most `columns_` wide.
  std::string line(int64_t done, double elapsed_s) const;

 private:
  void draw(int64_t done);
  double elapsed_s() const;

  std::FILE* out_;
  std::string label_;
  std::optional<int64_t> total_;
  int32_t baud_;
  int32_t esc_delay_ms_;
  int columns_;
  int64_t started_us_;
  int64_t drawn_us_ = -1;
  size_t drawn_width_ = 0;
};

// The width of the terminal on `fd`, or 80.
int terminal_columns(int fd);

}  // namespace quillon_tool
