#include "messages.h"

namespace tessaly {

std::string missing_file_text(std::string_view file_argument) {
  std::string text = "文件\"";
  text += file_argument;
  text +=
      "\"不存在！\r"
      "格式：Tessaly.exe [端口:LPT1] [倍宽高:0~3] [文件名]\r"
      "范例：Tessaly.exe LPT1 0 C:\\PrintFile.txt\r\r\r"
      "Ver:1.2                     ----Orlendt 研发部";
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
  for (char c : text) out << (c == '\r' ? '\n' : c);
  out << '\n';
  out.flush();
}

}  // namespace tessaly
