// The program's messages. The texts keep the single carriage returns that
// separate their lines; `show_message` writes them to a console stream, where
// each carriage return becomes a line end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

inline constexpr std::string_view kErrorCaption = "Error";
inline constexpr std::string_view kInformationCaption = "Information";
inline constexpr std::string_view kWarningCaption = "Warning";

// Shown when the printer port did not take a line: `failure` names the
// device and the system's reason ("/dev/lp0: No such file or directory").
std::string send_failed_text(std::string_view failure);

// `not_sent` of the `lines` of the file did not reach the port.
std::string lines_not_sent_text(size_t lines, size_t not_sent);

// The port names a device that is no printer; `reason` says what it is.
std::string refused_port_text(std::string_view port, std::string_view reason);

// The mode is none of "0" to "3": nothing prints.
std::string mode_out_of_range_text(std::string_view mode);

// The lines of the usage text that name the program and an example file, and
// the option that shows the usage. The Windows program is "Tessaly.exe",
// takes Windows paths and knows no option. On Linux those lines would send a
// user looking for a program and a drive that do not exist, so they name the
// installed program and a Linux path instead, and `tessaly --help` shows them.
struct UsageLines {
  std::string_view format;
  std::string_view example;
  std::string_view help_option;  // empty: none
};

inline constexpr UsageLines kWindowsUsageLines = {
    "格式：Tessaly.exe [端口:LPT1] [倍宽高:0~3] [文件名]",
    "范例：Tessaly.exe LPT1 0 C:\\PrintFile.txt",
    "",
};
inline constexpr UsageLines kLinuxUsageLines = {
    "格式：tessaly [端口:LPT1] [倍宽高:0~3] [文件名]\r"
    "      tessaly --help",
    "范例：tessaly LPT1 0 /tmp/PrintFile.txt",
    "--help",
};

#if defined(_WIN32)
inline constexpr UsageLines kUsageLines = kWindowsUsageLines;
#else
inline constexpr UsageLines kUsageLines = kLinuxUsageLines;
#endif

// The format and example lines, then the version line after two empty lines.
std::string usage_text(const UsageLines& lines = kUsageLines);

// What --help shows: the usage with the options and port names before the
// version line.
std::string help_text();

// After a wrong option: where the options are explained.
inline constexpr std::string_view kSeeHelpText = "tessaly --help 列出所有选项。";

// `error` and where the options are explained; with `usage`, for an option
// unknown or out of place, the format and example lines between them.
std::string wrong_option_text(std::string_view error, bool usage);

// The file was valid UTF-8 and was converted (no --encoding given).
inline constexpr std::string_view kConvertedFromUtf8Text =
    "文件是 UTF-8 编码，已转换为 GB2312 打印（--encoding GB2312 则按 GB2312 读取）。";

// `count` characters had no GB2312 code and printed as blanks; the first at
// `line`, code point `code`.
std::string without_glyph_text(size_t count, size_t line, uint32_t code);

// `count` bad sequences (bytes not valid in `encoding`) printed as blanks.
std::string invalid_text(size_t count, size_t line, std::string_view encoding);

// Lines (1 = first) wider than the paper; `widest_mm` the widest of them.
std::string wide_lines_text(const std::vector<size_t>& lines, double paper_mm, double widest_mm);

std::string preview_written_text(std::string_view path);
std::string preview_failed_text(std::string_view path, std::string_view reason);
// The preview picture ends at `limit` dots across (1/120 inch each) or
// `limit` rows down (1/144 inch each); `line` (1 = the first) is the first
// line of the text that ran past it.
std::string preview_cut_right_text(size_t line, int limit);
std::string preview_cut_below_text(size_t line, int limit);

// Shown when the file to print does not exist (or was not named).
std::string missing_file_text(std::string_view file_argument,
                              const UsageLines& lines = kUsageLines);

// Shown when the port or mode argument is empty (the file exists).
std::string empty_arguments_text(bool port_empty, bool mode_empty);

// Reported when the file exists but cannot be read.
std::string unreadable_file_text(std::string_view file_argument, std::string_view reason);

// Writes "<caption>: <text>" followed by a line end, each CR of the text
// turned into a line end.
void show_message(std::ostream& out, std::string_view caption, std::string_view text);

// Writes the text alone, each CR turned into a line end, and a final line end.
void show_text(std::ostream& out, std::string_view text);

}  // namespace tessaly
