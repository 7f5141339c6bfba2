#include "tessaly_run.h"

#include <string>

#include "command_line.h"
#include "line_renderer.h"
#include "messages.h"
#include "platform/clock.h"
#include "preview.h"
#include "print_text.h"
#include "printer_port.h"
#include "text_file.h"

namespace tessaly {
namespace {

enum Argument : size_t { kPort = 0, kMode = 1, kFile = 2, kArgumentCount = 3 };

// A missing argument reads as an empty one, so both get the same treatment in the checks below.
std::string_view argument(std::span<const std::string_view> arguments, Argument which) {
  return which < arguments.size() ? arguments[which] : std::string_view{};
}

}  // namespace

int run_tessaly(std::span<const std::string_view> words, const GlyphTables& tables,
                std::ostream& messages, std::ostream& output) {
  // Only alone: with one argument there is no file to print, so the option
  // takes nothing away from a run that could print.
  if (words.size() == 1 && !kUsageLines.help_option.empty() &&
      words[0] == kUsageLines.help_option) {
    show_text(output, help_text());
    return kExitSuccess;
  }
  const CommandLine command = parse_command_line(words);
  if (!command.error.empty()) {
    show_message(messages, kErrorCaption, wrong_option_text(command.error, command.show_usage));
    return kExitBadOption;
  }
  const Options& options = command.options;
  const std::span<const std::string_view> arguments = command.arguments;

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

  // With --preview the port is never opened, so its name does not matter.
  if (!options.preview_path) {
    const PrinterPortName port = resolve_printer_port_name(port_name);
    if (!port.refusal.empty()) {
      show_message(messages, kErrorCaption, refused_port_text(port_name, port.refusal));
      return kExitBadPort;
    }
  }

  const FileBytes file = read_file_bytes(file_name);
  if (!file.ok) {
    show_message(messages, kErrorCaption, unreadable_file_text(file_name, file.error));
    return kExitFileUnreadable;
  }
  // Such a mode sends an empty string for each line, as it always did; the
  // user learns why the paper stays blank.
  if (!parse_size_mode(mode)) show_message(messages, kWarningCaption, mode_out_of_range_text(mode));
  const std::vector<std::string> lines = prepare_lines(file.bytes, options, messages);
  const std::optional<double> paper_mm = options.preview_path
                                             ? options.paper_width_mm.value_or(kDefaultPaperWidthMm)
                                             : options.paper_width_mm;
  if (paper_mm) flag_wide_lines(lines, mode, *paper_mm, messages);
  if (options.preview_path) {
    return write_preview(lines, mode, tables, *options.preview_path, *paper_mm, messages)
               ? kExitSuccess
               : kExitPreviewFailed;
  }

  PrinterPort port(port_name);
  size_t not_sent = 0;
  // A missing printer fails every line alike: said once, and again only when
  // the reason changes.
  std::string told;
  for (const std::string& line : lines) {
    const std::vector<uint8_t> bytes = render_line(line, mode, tables);
    if (!port.send_line(bytes)) {
      ++not_sent;
      if (port.failure() != told) {
        told = port.failure();
        show_message(messages, kInformationCaption, send_failed_text(told));
      }
    }
    platform::sleep_ms(kLinePauseMs);
  }
  if (not_sent > 1) {
    show_message(messages, kInformationCaption, lines_not_sent_text(lines.size(), not_sent));
  }
  return not_sent == 0 ? kExitSuccess : kExitLinesNotSent;
}

}  // namespace tessaly
