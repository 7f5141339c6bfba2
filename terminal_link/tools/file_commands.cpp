#include "file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "interruption.h"
#include "local_names.h"
#include "progress_bar.h"
#include "quillon.h"

namespace quillon_tool {
namespace {

constexpr int32_t kLibraryOverwrite = 1;
constexpr int32_t kLibraryAppend = 2;
constexpr const char kTempSuffix[] = ".quillon-XXXXXX";

bool progress_wanted(const Invocation& invocation) {
  if (invocation.progress == ProgressChoice::always) return true;
  if (invocation.progress == ProgressChoice::never) return false;
  return isatty(STDERR_FILENO) == 1;
}

std::unique_ptr<ProgressBar> progress_bar(const Invocation& invocation, const std::string& label,
                                          std::optional<int64_t> total) {
  if (!progress_wanted(invocation)) return nullptr;
  return std::make_unique<ProgressBar>(stderr, label, total, invocation.baud, HM_get_ESC_delay(),
                                       terminal_columns(STDERR_FILENO));
}

bool path_taken(const std::string& name) {
  struct stat status;
  return lstat(name.c_str(), &status) == 0;
}

bool copy_contents(const std::string& from, int to_fd) {
  const int from_fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (from_fd < 0) return false;
  char buffer[65536];
  bool good = true;
  for (;;) {
    const ssize_t got = ::read(from_fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      good = false;
      break;
    }
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = ::write(to_fd, buffer + written, static_cast<size_t>(got - written));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        good = false;
        break;
      }
      written += put;
    }
    if (!good) break;
  }
  ::close(from_fd);
  return good;
}

mode_t default_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The temporary file of a fetch, in the directory the tool has changed to;
// removed unless kept.
class TemporaryFile {
 public:
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!name_.empty()) ::unlink(name_.c_str());
  }
  bool create(const std::string& base) {
    name_ = "." + base + kTempSuffix;
    // The library takes host paths of at most 119 characters.
    if (name_.size() >= QUILLON_UPLOAD_PATH_SIZE) name_ = kTempSuffix;
    fd_ = mkostemp(name_.data(), O_CLOEXEC);
    if (fd_ < 0) name_.clear();
    return fd_ >= 0;
  }
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  // Once renamed into place there is nothing left to remove.
  void keep() { name_.clear(); }

 private:
  int fd_ = -1;
  std::string name_;
};

// Renames the whole temporary file to its final name. Under the save mode
// `new` another program may have taken the chosen name meanwhile: the next
// free one is chosen then, without ever replacing a file.
bool move_into_place(const std::string& temp, SaveMode mode, std::string& final_name) {
  if (mode != SaveMode::new_name) return ::rename(temp.c_str(), final_name.c_str()) == 0;
  for (;;) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, final_name.c_str(), RENAME_NOREPLACE) == 0) {
      return true;
    }
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system without the exclusive rename: a hard link fails as well
      // when the name is taken.
      if (::link(temp.c_str(), final_name.c_str()) == 0) {
        ::unlink(temp.c_str());
        return true;
      }
    }
    if (errno != EEXIST) return false;
    std::optional<std::string> next = free_name(final_name, path_taken);
    if (!next) {
      errno = EEXIST;
      return false;
    }
    final_name = *next;
  }
}

ExitStatus host_file_failure(const std::string& what) {
  std::fprintf(stderr, "quillon: %s: %s\n", what.c_str(), std::strerror(errno));
  return kExitHostFile;
}

// Ends a transfer the library is in the middle of: with the port closed, its
// next step ends the transfer and closes the host file.
template <typename Step>
ExitStatus interrupt_transfer(TerminalSession& session, Step step, ProgressBar* bar, int64_t done) {
  if (bar) bar->finish(done);
  session.close();
  int32_t total = 0;
  int32_t blocks = 0;
  step(&total, &blocks);
  std::fprintf(stderr, "quillon: interrupted\n");
  return kExitInterrupted;
}

}  // namespace

ExitStatus get_file(TerminalSession& session, const Invocation& invocation) {
  const std::string& remote = invocation.operands[0];
  std::string local = invocation.operands.size() > 1 ? invocation.operands[1] : remote;
  struct stat status;
  if (stat(local.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    local += (local.back() == '/' ? "" : "/") + remote;
  }
  std::string directory;
  std::string base;
  split_path(local, directory, base);
  if (base.empty()) {
    std::fprintf(stderr, "quillon: %s: no file name\n", local.c_str());
    return kExitUsage;
  }
  // The library takes short host paths: working in the target directory,
  // the temporary file needs no more than its own name.
  if (::chdir(directory.c_str()) != 0) return host_file_failure(directory);

  const SaveMode mode = invocation.save_mode;
  std::string final_name = base;
  if (mode == SaveMode::new_name) {
    std::optional<std::string> name = free_name(base, path_taken);
    if (!name) {
      std::fprintf(stderr, "quillon: %s: %s\n", local.c_str(),
                   quillon_strerror(QUILLON_NO_FREE_NAME));
      return kExitHostFile;
    }
    final_name = *name;
  }
  TemporaryFile temp;
  if (!temp.create(base)) return host_file_failure(directory + "/" + kTempSuffix);
  struct stat existing;
  const bool exists = mode != SaveMode::new_name && stat(final_name.c_str(), &existing) == 0;
  // An appended file keeps what it held (copied first, so the original stays
  // as it was until the whole file is there); a replaced one its mode.
  if (mode == SaveMode::append && exists && !copy_contents(final_name, temp.fd())) {
    return host_file_failure(local);
  }
  if (fchmod(temp.fd(), exists ? existing.st_mode & 07777 : default_file_mode()) != 0) {
    return host_file_failure(temp.name());
  }
  HM_set_upload_file_save_mode(mode == SaveMode::append ? kLibraryAppend : kLibraryOverwrite);

  char host_path[QUILLON_UPLOAD_PATH_SIZE] = {};
  std::memcpy(host_path, temp.name().c_str(), temp.name().size() + 1);
  int32_t code = HM_upload1(session.port(), session.address(), remote.c_str(), host_path);
  if (code != QUILLON_OK) return session.fail("fetching " + remote, code);
  std::unique_ptr<ProgressBar> bar = progress_bar(invocation, remote, std::nullopt);
  int32_t total = 0;
  int32_t blocks = 0;
  while ((code = HM_upload2(&total, &blocks)) == QUILLON_MORE_BLOCKS) {
    if (bar) bar->update(total);
    if (interrupted()) return interrupt_transfer(session, HM_upload2, bar.get(), total);
  }
  if (bar) bar->finish(total);
  if (code != QUILLON_OK) return session.fail("fetching " + remote, code);
  if (fsync(temp.fd()) != 0) return host_file_failure(local);
  if (!move_into_place(temp.name(), mode, final_name)) return host_file_failure(local);
  temp.keep();
  const std::string shown = directory == "."   ? final_name
                            : directory == "/" ? "/" + final_name
                                               : directory + "/" + final_name;
  std::printf("%s: %d bytes in %d blocks into %s\n", remote.c_str(), static_cast<int>(total),
              static_cast<int>(blocks), shown.c_str());
  return kExitOk;
}

ExitStatus put_file(TerminalSession& session, const Invocation& invocation) {
  const std::string& local = invocation.operands[0];
  std::string directory;
  std::string remote;
  split_path(local, directory, remote);
  if (invocation.operands.size() > 1) remote = invocation.operands[1];
  if (remote.empty()) {
    std::fprintf(stderr, "quillon: %s: no file name for the terminal\n", local.c_str());
    return kExitUsage;
  }
  int32_t size = 0;
  int32_t code =
      HM_download1(session.port(), session.address(), local.c_str(), remote.c_str(), &size);
  // 48: no such host file; 10: larger than the 32-bit counts of the protocol.
  if (code == QUILLON_NO_FILE || code == QUILLON_HOST_FILE_ERROR || code == QUILLON_TEXT_TOO_LONG) {
    return session.fail_with(kExitHostFile, "sending " + local, code);
  }
  if (code != QUILLON_OK) return session.fail("sending " + local + " as " + remote, code);
  std::unique_ptr<ProgressBar> bar = progress_bar(invocation, remote, size);
  int32_t total = 0;
  int32_t blocks = 0;
  while ((code = HM_download2(&total, &blocks)) == QUILLON_MORE_BLOCKS) {
    if (bar) bar->update(total);
    if (interrupted()) return interrupt_transfer(session, HM_download2, bar.get(), total);
  }
  if (bar) bar->finish(total);
  if (code == QUILLON_HOST_FILE_ERROR) {
    return session.fail_with(kExitHostFile, "reading " + local, code);
  }
  if (code != QUILLON_OK) return session.fail("sending " + local + " as " + remote, code);
  std::printf("%s: %d bytes in %d blocks as %s\n", local.c_str(), static_cast<int>(total),
              static_cast<int>(blocks), remote.c_str());
  return kExitOk;
}

}  // namespace quillon_tool
