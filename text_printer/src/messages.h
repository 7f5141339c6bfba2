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

// Shown when the file to print does not exist (or was not named).
std::string missing_file_text(std::string_view file_argument);

// Reported when the file exists but cannot be read.
std::string unreadable_file_text(std::string_view file_argument, std::string_view reason);

// Writes "<caption>: <text>" followed by a line end, each CR of the text
// turned into a line end.
void show_message(std::ostream& out, std::string_view caption, std::string_view text);

}  // namespace tessaly
