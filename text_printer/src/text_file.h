// Reading the text file to print and cutting it into lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// The lines of `text` without their ends. A line ends at CR LF, LF or a lone
// CR; a final line end does not start another (empty) line. Bytes are kept as
// they are (GB2312 text is not decoded).
std::vector<std::string> split_lines(std::string_view text);

// True when `path` names an existing file that is not a directory.
bool file_exists(const std::string& path);

struct FileBytes {
  bool ok = false;
  std::string bytes;
  std::string error;  // what went wrong when not ok (the system's reason)
};

// Reads the whole file at `path`.
FileBytes read_file_bytes(const std::string& path);

struct TextFile {
  bool ok = false;
  std::vector<std::string> lines;
  std::string error;  // what went wrong when not ok (the system's reason)
};

// Reads the whole file at `path` and splits it into lines.
TextFile read_text_lines(const std::string& path);

}  // namespace tessaly
