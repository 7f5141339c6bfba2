#include "progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quillon_tool {
namespace {

constexpr int64_t kBlockBytes = 120;
// STX ESC 'Y' ... two check characters and the address out, and the ACK or
// the frame's STX, header, letter, checks and ETX back, beyond the data.
constexpr int64_t kFramingBytesPerBlock = 8;
constexpr int kBitTimesPerByte = 10;
constexpr int64_t kRedrawUs = 200000;
// The measured pace replaces the line's only after this much of a transfer.
constexpr double kCalibrationSeconds = 1.0;

int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

double line_seconds(int64_t bytes, int32_t baud, int32_t esc_delay_ms) {
  if (bytes <= 0 || baud <= 0) return 0;
  const int64_t blocks = (bytes + kBlockBytes - 1) / kBlockBytes;
  const double wire_bytes = static_cast<double>(bytes + blocks * kFramingBytesPerBlock);
  return wire_bytes * kBitTimesPerByte / baud + blocks * 2.0 * esc_delay_ms / 1000.0;
}

double seconds_left(int64_t done, int64_t total, double elapsed_s, int32_t baud,
                    int32_t esc_delay_ms) {
  const double rest = line_seconds(std::max<int64_t>(total - done, 0), baud, esc_delay_ms);
  const double so_far = line_seconds(done, baud, esc_delay_ms);
  if (elapsed_s < kCalibrationSeconds || done < kBlockBytes || so_far <= 0) return rest;
  return rest * (elapsed_s / so_far);
}

std::string clock_text(double seconds) {
  const auto whole = static_cast<long>(std::lround(std::max(seconds, 0.0)));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  }
  return text;
}

std::string size_text(int64_t bytes) {
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
  } else if (bytes < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
  }
  return text;
}

int terminal_columns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

ProgressBar::ProgressBar(std::FILE* out, std::string label, std::optional<int64_t> total,
                         int32_t baud, int32_t esc_delay_ms, int columns)
    : out_(out),
      label_(std::move(label)),
      total_(total),
      baud_(baud),
      esc_delay_ms_(esc_delay_ms),
      columns_(std::max(columns, 20)),
      started_us_(now_us()) {}

double ProgressBar::elapsed_s() const {
  return static_cast<double>(now_us() - started_us_) / 1e6;
}

std::string ProgressBar::line(int64_t done, double elapsed_s) const {
  const double rate = elapsed_s > 0 ? static_cast<double>(done) / elapsed_s : 0;
  std::string figures = size_text(done);
  std::string tail;
  int percent = -1;
  if (total_) {
    figures += " / " + size_text(*total_);
    percent = *total_ > 0 ? static_cast<int>(std::min<int64_t>(done * 100 / *total_, 100)) : 100;
    tail = clock_text(seconds_left(done, *total_, elapsed_s, baud_, esc_delay_ms_)) + " left";
  } else {
    tail = clock_text(elapsed_s);
  }
  figures += "  " + size_text(static_cast<int64_t>(rate)) + "/s  " + tail;

  std::string text = label_;
  if (percent >= 0) {
    char number[16];
    std::snprintf(number, sizeof number, " %3d%%", percent);
    text += number;
  }
  // The bar takes what room is left, and is left out on a narrow terminal.
  const int room = columns_ - 1 - static_cast<int>(text.size() + figures.size()) - 5;
  if (percent >= 0 && room >= 10) {
    const int width = std::min(room, 40);
    const int filled = width * percent / 100;
    text += " [" + std::string(filled, '#') + std::string(width - filled, ' ') + "]";
  }
  text += "  " + figures;
  if (text.size() >= static_cast<size_t>(columns_)) text.resize(columns_ - 1);
  return text;
}

void ProgressBar::draw(int64_t done) {
  const std::string text = line(done, elapsed_s());
  // Spaces wipe what a longer line before left.
  const size_t pad = drawn_width_ > text.size() ? drawn_width_ - text.size() : 0;
  std::fprintf(out_, "\r%s%s", text.c_str(), std::string(pad, ' ').c_str());
  std::fflush(out_);
  drawn_width_ = text.size();
  drawn_us_ = now_us();
}

void ProgressBar::update(int64_t done) {
  if (drawn_us_ >= 0 && now_us() - drawn_us_ < kRedrawUs) return;
  draw(done);
}

void ProgressBar::finish(int64_t done) {
  draw(done);
  std::fputc('\n', out_);
  std::fflush(out_);
}

}  // namespace quillon_tool
