#include "tessaly_run.h"

#include <string>

#include "line_renderer.h"
#include "messages.h"
#include "platform/clock.h"
#include "printer_port.h"
#include "text_file.h"

namespace tessaly {
namespace {

enum Argument : size_t { kPort = 0, kMode = 1, kFile = 2, kArgumentCount = 3 };

std::string_view argument(std::span<const std::string_view> arguments, Argument which) {
  return which < arguments.size() ? arguments[which] : std::string_view{};
}

}  // namespace

int run_tessaly(std::span<const std::string_view> arguments, const GlyphTables& tables,
                std::ostream& messages, std::ostream& output) {
  // Only alone: with one argument there is no file to print, so the option
  // takes nothing away from a run that could print.
  if (arguments.size() == 1 && !kUsageLines.help_option.empty() &&
      arguments[0] == kUsageLines.help_option) {
    show_text(output, usage_text());
    return kExitSuccess;
  }
  const std::string file_name(argument(arguments, kFile));
  if (!file_exists(file_name)) {
    show_message(messages, kErrorCaption, missing_file_text(file_name));
    return kExitFileMissing;
  }
  if (!tables.complete()) return kExitNoGlyphTables;
  const std::string_view port_name = argument(arguments, kPort);
  const std::string_view mode = argument(arguments, kMode);
  if (port_name.empty() || mode.empty()) {
    show_message(messages, kErrorCaption, empty_arguments_text(port_name.empty(), mode.empty()));
    return kExitArgumentsEmpty;
  }

  const TextFile file = read_text_lines(file_name);
  if (!file.ok) {
    show_message(messages, kErrorCaption, unreadable_file_text(file_name, file.error));
    return kExitFileUnreadable;
  }

  PrinterPort port(port_name);
  bool every_line_sent = true;
  for (const std::string& line : file.lines) {
    const std::vector<uint8_t> bytes = render_line(line, mode, tables);
    if (!port.send_line(bytes)) {
      every_line_sent = false;
      show_message(messages, kInformationCaption, kSendFailedText);
    }
    platform::sleep_ms(kLinePauseMs);
  }
  return every_line_sent ? kExitSuccess : kExitLinesNotSent;
}

}  // namespace tessaly
