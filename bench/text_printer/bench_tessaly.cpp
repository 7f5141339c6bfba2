// bench_tessaly [megabytes]
//
// Rendering throughput of tessaly for a mixed GB2312/ASCII text (1 MB by
// default), without the pause after each line, reported against the time to
// merely read the same file and split it into lines in the same run:
//   read+split    the baseline
//   +render       every line rendered in each size mode
//   +send         rendered (mode "0") and sent line by line to a file port,
//                 with its per-line open, write, flush and close
// Each figure is the best of several repetitions.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "line_renderer.h"
#include "printer_port.h"
#include "text_file.h"

namespace {

constexpr int kRepetitions = 5;
constexpr size_t kMegabyte = 1 << 20;

// Lines of 10 to 60 characters, about half of them hanzi of the GB2312 level-1
// rows, the rest ASCII words and digits; a few empty lines.
std::string mixed_text(size_t size) {
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> row(0xB0, 0xD7), cell(0xA1, 0xFE), ascii(0x21, 0x7E);
  std::uniform_int_distribution<int> length(10, 60), coin(0, 1), empty(0, 19);
  std::string text;
  while (text.size() < size) {
    if (empty(random) == 0) {
      text += "\r\n";
      continue;
    }
    for (int i = 0, n = length(random); i < n; ++i) {
      if (coin(random)) {
        text += static_cast<char>(row(random));
        text += static_cast<char>(cell(random));
      } else {
        text += static_cast<char>(ascii(random));
      }
    }
    text += "\r\n";
  }
  return text;
}

double best_seconds(const std::function<void()>& work) {
  double best = 1e9;
  for (int i = 0; i < kRepetitions; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t size = (argc > 1 ? std::max(1, atoi(argv[1])) : 1) * kMegabyte;
  char dir_template[] = "/tmp/bench-tessaly-XXXXXX";
  if (!mkdtemp(dir_template)) return 1;
  const std::filesystem::path dir = dir_template;
  const std::string text_path = dir / "mixed.txt";
  const std::string port_path = dir / "out.prn";
  const std::string text = mixed_text(size);
  std::ofstream(text_path, std::ios::binary) << text;

  const tessaly::GlyphTables tables = tessaly::builtin_glyph_tables();
  size_t lines = 0, rendered_bytes = 0;
  const double split_s =
      best_seconds([&] { lines = tessaly::read_text_lines(text_path).lines.size(); });
  std::printf("text: %zu bytes, %zu lines\n", text.size(), lines);
  std::printf("%-22s %9.2f ms %9.1f MB/s  1.00x\n", "read+split (baseline)", split_s * 1e3,
              text.size() / split_s / kMegabyte);

  for (const char* mode : {"0", "1", "2", "3"}) {
    const double render_s = best_seconds([&] {
      rendered_bytes = 0;
      for (const std::string& line : tessaly::read_text_lines(text_path).lines) {
        rendered_bytes += tessaly::render_line(line, mode, tables).size();
      }
    });
    const std::string label = std::string("+render mode ") + mode;
    std::printf("%-22s %9.2f ms %9.1f MB/s  %.2fx  (%zu bytes out)\n", label.c_str(),
                render_s * 1e3, text.size() / render_s / kMegabyte, render_s / split_s,
                rendered_bytes);
  }

  const double send_s = best_seconds([&] {
    tessaly::PrinterPort port(port_path);
    for (const std::string& line : tessaly::read_text_lines(text_path).lines) {
      port.send_line(tessaly::render_line(line, "0", tables));
    }
  });
  std::printf("%-22s %9.2f ms %9.1f MB/s  %.2fx\n", "+render+send mode 0", send_s * 1e3,
              text.size() / send_s / kMegabyte, send_s / split_s);

  std::filesystem::remove_all(dir);
  return 0;
}
