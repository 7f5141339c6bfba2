/*
 * Builds the program's Chinese messages and writes them to a stream. The text functions only
 * assemble and return strings, with a carriage return wherever a line breaks; they print nothing.
 * Output goes through show_message or show_text, and both rely on write_lines to turn those
 * carriage returns into line ends. A text written by another route would keep the bare carriage
 * returns.
 */
#include "messages.h"

#include <cstdio>

namespace tessaly {
namespace {

constexpr size_t kMaxLinesNamed = 10;

// Rounds to whole millimetres, so 203.2 reads as "203".
std::string millimetres(double mm) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", mm);
  return text;
}

void write_lines(std::ostream& out, std::string_view text) {
  // Going byte by byte cannot split a Chinese character, since no byte of a multi-byte UTF-8
  // sequence equals CR. A text must not use CR LF, which would come out as two line ends.
  for (char c : text) out << (c == '\r' ? '\n' : c);
  out << '\n';
  out.flush();
}

}  // namespace

std::string usage_text(const UsageLines& lines) {
  std::string text(lines.format);
  text += '\r';
  text += lines.example;
  // The first CR ends the example line and the other two make the empty lines. help_text repeats
  // this literal, so a version change has to be made in both.
  text += "\r\r\rVer:1.2                     ----Orlendt 研发部";
  return text;
}

std::string help_text() {
  std::string text(kUsageLines.format);
  text += '\r';
  text += kUsageLines.example;
  text +=
      "\r\r"
      "选项（写在端口之前）：\r"
      "  --encoding 编码     文件的字符集，iconv 认识的任何名称，转换为 GB2312 打印。\r"
      "                      默认 GB2312，按原字节打印；明显是 UTF-8 的文件（含汉字、\r"
      "                      有 BOM 或不是 GB2312）自动转换。\r"
      "  --tabs N            制表符展开到每 N 列一个的位置（一列 8 点，汉字占两列）。\r"
      "  --preview 图片.png  不打印，把打印机会打出的样子画成 PNG 图片。\r"
      "  --paper-width 毫米  可打印的纸宽，超出的行会提示（预览默认 203.2，即 8 英寸）。\r"
      "端口：LPTn（环境变量 LPTn，否则 /dev/lp<n-1>）、PRN（即 LPT1）、\r"
      "      COMn（串口打印机：环境变量 COMn，否则 /dev/ttyS<n-1>）、NUL（不打印）\r"
      "      或文件路径；文件名像选项时写在 -- 之后。";
  text += "\r\r\rVer:1.2                     ----Orlendt 研发部";
  return text;
}

std::string send_failed_text(std::string_view failure) {
  return "无法送出数据（" + std::string(failure) + "），\r请检查打印机电源是否打开、信号线是否接好";
}

std::string lines_not_sent_text(size_t lines, size_t not_sent) {
  return "共 " + std::to_string(lines) + " 行，其中 " + std::to_string(not_sent) + " 行没有送出。";
}

// `reason` follows the quoted port name directly, so it must be a predicate without a final full
// stop: "CON" with "是控制台，不是打印机" gives one sentence ending in "，没有打印。".
std::string refused_port_text(std::string_view port, std::string_view reason) {
  return "端口\"" + std::string(port) + "\"" + std::string(reason) + "，没有打印。";
}

std::string mode_out_of_range_text(std::string_view mode) {
  return "倍宽高\"" + std::string(mode) + "\"不是 0~3，没有打印（每行送出空数据）。";
}

// `error` must be a complete sentence, as it stands on a line of its own. Without `usage` only the
// pointer to --help follows, which suits a bad value for a known option.
std::string wrong_option_text(std::string_view error, bool usage) {
  std::string text(error);
  text += '\r';
  if (usage) {
    text += kUsageLines.format;
    text += '\r';
    text += kUsageLines.example;
    text += '\r';
  }
  text += kSeeHelpText;
  return text;
}

std::string without_glyph_text(size_t count, size_t line, uint32_t code) {
  // Large enough for the longest result: 25 bytes of fixed UTF-8 text, up to 20 digits of line
  // number, 8 hex digits and the terminator make 54. A longer wording must be counted again,
  // because snprintf would cut it, possibly inside a character.
  char first[64];
  std::snprintf(first, sizeof first, "第一个在第 %zu 行：U+%04X", line,
                static_cast<unsigned>(code));
  return std::to_string(count) + " 个字符在 GB2312 中没有字形，打印为空白（" + first + "）。";
}

std::string invalid_text(size_t count, size_t line, std::string_view encoding) {
  return std::to_string(count) + " 处不是有效的 " + std::string(encoding) +
         " 文本，打印为空白（第一个在第 " + std::to_string(line) + " 行）。";
}

std::string wide_lines_text(const std::vector<size_t>& lines, double paper_mm, double widest_mm) {
  std::string text = "第 ";
  for (size_t i = 0; i < lines.size() && i < kMaxLinesNamed; ++i) {
    if (i > 0) text += "、";
    text += std::to_string(lines[i]);
  }
  // Gives the total, not the remainder: with 12 wide lines, ten numbers are listed and then " 等
  // 12".
  if (lines.size() > kMaxLinesNamed) text += " 等 " + std::to_string(lines.size());
  text += " 行比纸宽 " + millimetres(paper_mm) + " 毫米更宽（最宽 " + millimetres(widest_mm) +
          " 毫米），超出部分打印不出。";
  return text;
}

std::string preview_written_text(std::string_view path) {
  return "预览图已写入\"" + std::string(path) + "\"，没有打印。";
}

std::string preview_failed_text(std::string_view path, std::string_view reason) {
  return "无法写入预览图\"" + std::string(path) + "\"：" + std::string(reason);
}

std::string preview_cut_right_text(size_t line, int limit) {
  return "预览图在第 " + std::to_string(line) + " 行右边截断：图宽上限 " + std::to_string(limit) +
         " 点（1/120 英寸一点），超出部分没有画出。";
}

std::string preview_cut_below_text(size_t line, int limit) {
  return "预览图在第 " + std::to_string(line) + " 行截断：图高上限 " + std::to_string(limit) +
         " 点行（1/144 英寸一行），此后没有画出。";
}

// An empty argument still gives a full message, with nothing between the quotes. The whole usage
// text follows, version line included, whereas empty_arguments_text adds just the format and
// example lines.
std::string missing_file_text(std::string_view file_argument, const UsageLines& lines) {
  std::string text = "文件\"";
  text += file_argument;
  text += "\"不存在！\r";
  text += usage_text(lines);
  return text;
}

// At least one flag must be true, or the sentence has no subject. With both set it begins
// "端口、倍宽高参数为空".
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
  // The caption bypasses write_lines, so a CR in it would not be converted.
  out << caption << ": ";
  write_lines(out, text);
}

void show_text(std::ostream& out, std::string_view text) {
  write_lines(out, text);
}

}  // namespace tessaly
