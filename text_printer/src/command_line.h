// The command line: options first, then the three arguments port, mode and
// file, exactly as without options.
//
//   tessaly [--encoding NAME] [--tabs N] [--preview PICTURE.png]
//           [--paper-width MM] [--] port mode file
//
// Options stand before the first argument (or up to "--"). A word that looks
// like an option ("--" and more, "-" and a letter) and is none of these, or
// stands after the first argument, is refused; after "--" every word is an
// argument. "--help" is an option only alone (see run_tessaly). Values
// follow as the next word or after "=" (--tabs=4).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

inline constexpr double kMinPaperWidthMm = 10;
inline constexpr double kMaxPaperWidthMm = 1000;
// The print line of an 80-column printer: 8 inches.
inline constexpr double kDefaultPaperWidthMm = 203.2;

struct Options {
  std::optional<std::string> encoding;      // the file's character set
  std::optional<std::string> preview_path;  // draw this picture instead of printing
  std::optional<double> paper_width_mm;     // printable width, to flag wider lines
  int tab_stop = 0;                         // 0: a tab prints as its blank glyph
};

struct CommandLine {
  Options options;
  std::vector<std::string_view> arguments;  // port, mode, file (maybe fewer)
  std::string error;                        // not empty: a wrong option, nothing to run
  // The error is an unknown option or one out of place: the usage follows it.
  bool show_usage = false;
};

CommandLine parse_command_line(std::span<const std::string_view> words);

}  // namespace tessaly
