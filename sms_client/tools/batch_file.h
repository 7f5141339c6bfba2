// The input of `parleto batch`: one message per line, the number, blanks,
// and the text up to the end of the line. Blank lines and lines beginning
// with '#' are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parleto_tool {

struct BatchEntry {
  size_t line = 0;
  std::string number;
  std::string text;
};

// The entries of `content` (read from `name`); nullopt with `error` naming
// the line at fault when a line is not a message a batch record can hold.
std::optional<std::vector<BatchEntry>> parse_batch(const std::string& name,
                                                   const std::string& content, std::string& error);

// A batch sends only the first part of each text. The first entry whose
// text needs more than one part of `part_length` UTF-16 code units (12 less
// for numbers that are not mobile numbers, as the library cuts them), or
// nullptr. Texts are in the locale's character set.
const BatchEntry* first_entry_longer_than_a_part(const std::vector<BatchEntry>& entries,
                                                 int32_t part_length, size_t& units);

}  // namespace parleto_tool
