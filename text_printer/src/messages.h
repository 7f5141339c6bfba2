// The program's messages. The texts keep the single carriage returns that
// separate their lines; `show_message` writes them to a console stream, where
// each carriage return becomes a line end.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace tessaly {

inline constexpr std::string_view kErrorCaption = "Error";
inline constexpr std::string_view kInformationCaption = "Information";

// Shown for every line the printer port did not take.
inline constexpr std::string_view kSendFailedText =
    "无法送出数据，\r请检查打印机电源是否打开、信号线是否接好";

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
