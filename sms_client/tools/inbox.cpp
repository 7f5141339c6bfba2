/*
 * Keeps received messages in one file per server and account until a later run takes them. A
 * message is a line of five escaped fields with tabs between them; inbox_line writes it and
 * parse_inbox_line reads it back unchanged. keep_in_inbox appends, take_inbox hands out everything
 * and then empties the file. Both hold an exclusive lock for the whole operation, so nothing can
 * be appended between the reading and the emptying.
 */
#include "inbox.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace parleto_tool {
namespace {

// A file descriptor that closes itself.
class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  // Closing also gives up the flock lock, so every return path of the functions below releases it.
  // A failed open (-1) is skipped.
  ~File() {
    if (fd_ >= 0) close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Tab and newline separate fields and lines. The backslash is escaped too, or a field holding a
// backslash and a "t" would come back as a tab.
std::string escaped(const std::string& field) {
  std::string out;
  for (const char c : field) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// Takes only what escaped writes: a backslash at the end or before another letter makes the field
// invalid. out may then hold part of the field.
bool unescaped(const std::string& field, std::string& out) {
  out.clear();
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      out += field[i];
      continue;
    }
    if (++i == field.size()) return false;
    if (field[i] == '\\')
      out += '\\';
    else if (field[i] == 't')
      out += '\t';
    else if (field[i] == 'n')
      out += '\n';
    else
      return false;
  }
  return true;
}

// Creates each missing directory of `path` (but its last part) as 0700.
bool make_parents(const std::string& path) {
  // The search starts at 1 to pass over the root's slash: "/a/b/inbox" makes "/a" and then "/a/b".
  // Directories that exist already are no error.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// write may take only part of the text, so the rest is tried again from where it stopped.
bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// Waits until another holder is done. The lock is advisory and binds only programs that also call
// flock.
bool lock(int fd) {
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

std::string inbox_path(const std::string& server, int32_t account) {
  std::string base;
  const char* state_home = std::getenv("XDG_STATE_HOME");
  if (state_home && state_home[0] == '/') {
    base = state_home;
  } else {
    const char* home = std::getenv("HOME");
    // An empty path means there is no place for an inbox: keep_in_inbox reports that as an error,
    // take_inbox as nothing kept.
    if (!home || !*home) return "";
    base = std::string(home) + "/.local/state";
  }
  // "a/b:1" becomes "a_b_1"; without this a slash in the server name would point into another
  // directory.
  std::string name = server;
  for (char& c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-';
    if (!plain) c = '_';
  }
  return base + "/parleto/inbox-" + name + "-" + std::to_string(account);
}

std::string inbox_line(const Inbound& m) {
  return escaped(m.time) + "\t" + escaped(m.sender) + "\t" + escaped(m.second) + "\t" +
         escaped(m.third) + "\t" + escaped(m.text) + "\n";
}

bool parse_inbox_line(const std::string& line, Inbound& m) {
  // The order must match inbox_line, since the fields carry no names in the file.
  std::string* fields[] = {&m.time, &m.sender, &m.second, &m.third, &m.text};
  size_t start = 0;
  for (size_t i = 0; i < 5; ++i) {
    const size_t end = i < 4 ? line.find('\t', start) : line.size();
    if (end == std::string::npos) return false;
    // Five fields exactly: a tab in the last one is a sixth.
    if (i == 4 && line.find('\t', start) != std::string::npos) return false;
    if (!unescaped(line.substr(start, end - start), *fields[i])) return false;
    start = end + 1;
  }
  return true;
}

bool keep_in_inbox(const std::string& path, const std::vector<Inbound>& messages,
                   std::string& error) {
  if (path.empty()) {
    error = "no home directory to keep them in";
    return false;
  }
  if (!make_parents(path)) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  File file(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (file.fd() < 0 || !lock(file.fd())) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::string lines;
  for (const Inbound& message : messages) lines += inbox_line(message);
  if (!write_all(file.fd(), lines)) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool take_inbox(const std::string& path, const std::function<void(const Inbound&)>& take,
                size_t& skipped, std::string& error) {
  skipped = 0;
  if (path.empty()) return true;
  // Opened without O_CREAT, as a missing file just means that nothing was kept. Write access is
  // needed for ftruncate.
  File file(open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (file.fd() < 0) {
    if (errno == ENOENT) return true;
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!lock(file.fd())) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // Read to the end before the first message is handed out, so a read error delivers nothing and
  // leaves the file as it was.
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(file.fd(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
    if (got == 0) break;
    content.append(buffer, static_cast<size_t>(got));
  }
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    Inbound message;
    if (parse_inbox_line(content.substr(start, end - start), message))
      take(message);
    else
      ++skipped;
    start = end + 1;
  }
  // Emptied only after every message was handed over: if the process dies before this, the next
  // run gets them all again. The file is kept and not removed, as a process waiting for the lock
  // would otherwise append to a file that no longer has a name.
  if (ftruncate(file.fd(), 0) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace parleto_tool
