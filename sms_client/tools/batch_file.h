// The input of `parleto batch`: one message per line, the number, blanks,
// and the text up to the end of the line. Blank lines and lines beginning
// with '#' are skipped.
#pragma once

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

}  // namespace parleto_tool
