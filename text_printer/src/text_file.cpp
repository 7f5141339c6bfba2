/*
 * Reads a whole file into memory through POSIX calls and cuts its bytes into lines.
 * read_text_lines joins the two steps: read_file_bytes returns either the bytes or the system's
 * error text, and split_lines runs only after a successful read.
 */
#include "text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessaly {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr size_t kReadChunk = 1 << 16;

}  // namespace

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
    // CR LF counts as one line end: "a\r\n\r\nb" gives "a", "" and "b", where ending at each
    // character would add more empty lines.
    if (text[end] == kCarriageReturn && start < text.size() && text[start] == kLineFeed) ++start;
  }
  return lines;
}

bool file_exists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

FileBytes read_file_bytes(const std::string& path) {
  FileBytes file;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    file.error = std::strerror(errno);
    return file;
  }
  std::string chunk(kReadChunk, '\0');
  for (;;) {
    ssize_t got = read(fd, chunk.data(), chunk.size());
    // A signal interrupted the read before any byte arrived, so the same read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // The reason is taken before close, which may change errno.
      file.error = std::strerror(errno);
      close(fd);
      return file;
    }
    if (got == 0) break;
    file.bytes.append(chunk.data(), static_cast<size_t>(got));
  }
  close(fd);
  file.ok = true;
  return file;
}

TextFile read_text_lines(const std::string& path) {
  FileBytes bytes = read_file_bytes(path);
  TextFile file;
  file.ok = bytes.ok;
  file.error = std::move(bytes.error);
  if (file.ok) file.lines = split_lines(bytes.bytes);
  return file;
}

}  // namespace tessaly
