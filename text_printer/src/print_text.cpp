/*
 * Turns the bytes of the file into the lines that are drawn, then measures those lines against the
 * paper. The text reaches its lines either by a plain split, with its bytes kept, or through a
 * conversion that also counts what could not be carried over. Tabs are expanded last, on both
 * routes, so the width check that run_tessaly makes afterwards sees the lines as they will be
 * rendered.
 */
#include "print_text.h"

#include "line_layout.h"
#include "line_renderer.h"
#include "messages.h"
#include "text_encoding.h"
#include "text_file.h"

namespace tessaly {
namespace {

constexpr const char* kUtf8 = "UTF-8";
constexpr double kMmPerInch = 25.4;

// The lines of the text converted from `encoding` to GB2312.
std::vector<std::string> lines_in_gb2312(std::string_view bytes, const std::string& encoding,
                                         std::ostream& messages) {
  std::optional<ConvertedText> converted = convert_to_gb2312(bytes, encoding);
  if (!converted) return split_lines(bytes);  // known when the options were read
  if (converted->without_glyph > 0) {
    show_message(messages, kWarningCaption,
                 without_glyph_text(converted->without_glyph, converted->first_without_glyph.line,
                                    converted->first_without_glyph.code));
  }
  if (converted->invalid_sequences > 0) {
    show_message(
        messages, kWarningCaption,
        invalid_text(converted->invalid_sequences, converted->first_invalid.line, encoding));
  }
  // The lines are a member of a local object, which a return does not move by itself: without
  // std::move every string would be copied.
  return std::move(converted->lines);
}

}  // namespace

std::vector<std::string> prepare_lines(std::string_view bytes, const Options& options,
                                       std::ostream& messages) {
  std::vector<std::string> lines;
  // A named encoding switches the guess off. With GB2312 named, even bytes that pass utf8_meant go
  // to the plain split below, without a note.
  if (options.encoding && !is_gb2312_name(*options.encoding)) {
    lines = lines_in_gb2312(bytes, *options.encoding, messages);
  } else if (!options.encoding && utf8_meant(bytes)) {
    // GB2312 read as it is would print a UTF-8 file as rows of wrong
    // characters.
    show_message(messages, kInformationCaption, kConvertedFromUtf8Text);
    lines = lines_in_gb2312(bytes, kUtf8, messages);
  } else {
    lines = split_lines(bytes);
  }
  if (options.tab_stop > 0) {
    for (std::string& line : lines) line = expand_tabs(line, options.tab_stop);
  }
  return lines;
}

void flag_wide_lines(const std::vector<std::string>& lines, std::string_view mode_text,
                     double paper_mm, std::ostream& messages) {
  const std::optional<SizeMode> mode = parse_size_mode(mode_text);
  if (!mode) return;
  // Millimetres to raster units by way of inches: 80 mm is about 3.15 inches, times kUnitsPerInch.
  // The warning below converts the widest line back the same way.
  const double paper_units = paper_mm / kMmPerInch * kUnitsPerInch;
  std::vector<size_t> wide;
  size_t widest = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t units = line_width_units(lines[i], mode->density);
    // A line exactly as wide as the paper still fits.
    if (static_cast<double>(units) <= paper_units) continue;
    wide.push_back(i + 1);
    widest = std::max(widest, units);
  }
  if (wide.empty()) return;
  show_message(
      messages, kWarningCaption,
      wide_lines_text(wide, paper_mm, static_cast<double>(widest) / kUnitsPerInch * kMmPerInch));
}

}  // namespace tessaly
