#include "batch_file.h"

#include "parleto.h"

namespace parleto_tool {
namespace {

// The fields of a batch record; a full field needs no terminator.
constexpr size_t kNumberField = sizeof(SmsRecord::number);
constexpr size_t kTextField = sizeof(SmsRecord::text);

bool blank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::optional<std::vector<BatchEntry>> parse_batch(const std::string& name,
                                                   const std::string& content, std::string& error) {
  std::vector<BatchEntry> entries;
  size_t line_number = 0;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    start = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = 0;
    while (first < line.size() && blank(line[first])) ++first;
    if (first == line.size() || line[first] == '#') continue;

    const std::string where = name + ":" + std::to_string(line_number) + ": ";
    size_t number_end = first;
    while (number_end < line.size() && !blank(line[number_end])) ++number_end;
    size_t text_start = number_end;
    while (text_start < line.size() && blank(line[text_start])) ++text_start;
    BatchEntry entry{line_number, line.substr(first, number_end - first), line.substr(text_start)};
    if (entry.text.empty()) {
      error = where + "no text after the number";
      return std::nullopt;
    }
    if (entry.number.size() > kNumberField) {
      error = where + "the number is longer than " + std::to_string(kNumberField) + " bytes";
      return std::nullopt;
    }
    if (entry.text.size() > kTextField) {
      error = where + "the text is longer than a batch record's " + std::to_string(kTextField) +
              " bytes (send it with parleto send)";
      return std::nullopt;
    }
    entries.push_back(std::move(entry));
  }
  if (entries.empty()) {
    error = name + ": no message in it";
    return std::nullopt;
  }
  return entries;
}

}  // namespace parleto_tool
