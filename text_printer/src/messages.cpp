#include "messages.h"

namespace tessaly {
namespace {

void write_lines(std::ostream& out, std::string_view text) {
  for (char c : text) out << (c == '\r' ? '\n' : c);
  out << '\n';
  out.flush();
}

}  // namespace

std::string usage_text(const UsageLines& lines) {
  std::string text(lines.format);
  text += '\r';
  text += lines.example;
  text += "\r\r\rVer:1.2                     ----Orlendt 研发部";
  return text;
}

std::string missing_file_text(std::string_view file_argument, const UsageLines& lines) {
  std::string text = "文件\"";
  text += file_argument;
  text += "\"不存在！\r";
  text += usage_text(lines);
  return text;
}

std::string empty_arguments_text(bool port_empty, bool mode_empty) {
  std::string text;
  if (port_empty) text += "端口";
  if (port_empty && mode_empty) text += "、";
  if (mode_empty) text += "倍宽高";
  text += "参数为空，没有打印。\r";
  text += kUsageLines.format;
  text += '\r';
  text += kUsageLines.example;
  return text;
}

std::string unreadable_file_text(std::string_view file_argument, std::string_view reason) {
  std::string text = "无法读取文件\"";
  text += file_argument;
  text += "\"：";
  text += reason;
  return text;
}

void show_message(std::ostream& out, std::string_view caption, std::string_view text) {
  out << caption << ": ";
  write_lines(out, text);
}

void show_text(std::ostream& out, std::string_view text) {
  write_lines(out, text);
}

}  // namespace tessaly
