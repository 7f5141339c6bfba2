#include "transfer.h"

#include <sys/stat.h>

#include <climits>
#include <cstring>

#include "codec.h"

namespace quillon {
namespace {

// The characters tried in turn at the varying position. '0' comes twice, as
// the terminals' own host software has always tried it.
constexpr std::string_view kNameVariants = "01234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace

TransferState& transfer() {
  static TransferState instance;
  return instance;
}

void TransferState::end() {
  if (file) std::fclose(file);
  file = nullptr;
  kind = TransferKind::none;
  ++generation;
}

// Searches back for the last separator, then forward for the first full stop. In "in/SALES.DAT"
// the name starts at 3 and the stop is at 8, so 7 comes back, the final S. In "in/.DAT" both are
// 3, so there is no character to vary.
size_t varying_position(std::string_view path) {
  size_t name_start = 0;
  for (size_t i = path.size(); i > 0; --i) {
    if (is_separator(path[i - 1])) {
      name_start = i;
      break;
    }
  }
  size_t stop = path.find('.', name_start);
  if (stop == std::string_view::npos) stop = path.size();
  return stop > name_start ? stop - 1 : std::string_view::npos;
}

bool host_file_exists(const char* path) {
  struct stat info;
  return ::stat(path, &info) == 0;
}

int32_t choose_upload_path(std::string_view host_path, int32_t save_mode, std::string& chosen) {
  if (host_path.size() >= kUploadPathSize) return QUILLON_TEXT_TOO_LONG;
  chosen.assign(host_path);
  if (save_mode != kSaveModeFreeName || !host_file_exists(chosen.c_str())) return QUILLON_OK;
  const size_t position = varying_position(chosen);
  if (position == std::string::npos) return QUILLON_NO_FREE_NAME;
  for (char variant : kNameVariants) {
    // Overwrites a character instead of inserting one, so the path keeps the length checked above.
    // With "AB.DAT" taken, "A0.DAT" is tried first, then "A1.DAT".
    chosen[position] = variant;
    if (!host_file_exists(chosen.c_str())) return QUILLON_OK;
  }
  return QUILLON_NO_FREE_NAME;
}

bool store_upload_block(const Reply& reply) {
  TransferState& t = transfer();
  // A reply without a body is an empty block: nothing is written, but it still counts as a block.
  const size_t count = reply.length > kReplyBodyByte ? reply.length - kReplyBodyByte : 0;
  if (count > 0 && std::fwrite(reply.data + kReplyBodyByte, 1, count, t.file) != count) {
    return false;
  }
  // Written through at once: an upload that fails later keeps every block
  // it received, and a full disk shows at the block that did not fit.
  if (std::fflush(t.file) != 0) return false;
  t.block_count += 1;
  t.byte_total += static_cast<int32_t>(count);
  return true;
}

long read_block(std::FILE* file, uint8_t (&block)[kBlockSize]) {
  const size_t count = std::fread(block, 1, kBlockSize, file);
  // Bytes read before an error are still handed over; -1 needs a read that gave nothing.
  if (count == 0 && std::ferror(file)) return -1;
  return static_cast<long>(count);
}

std::string escaped_block(const uint8_t* block, size_t count) {
  // A byte escapes to two at most, so count must not exceed kBlockSize.
  uint8_t escaped[2 * kBlockSize + 1];
  const size_t length = escape_data(block, count, escaped);
  return {reinterpret_cast<const char*>(escaped), length};
}

int32_t open_download_file(const char* host_path, std::FILE*& file, int32_t* size) {
  file = nullptr;
  if (host_path == nullptr || !host_file_exists(host_path)) return QUILLON_NO_FILE;
  std::FILE* opened = std::fopen(host_path, "rb");
  if (opened == nullptr) return QUILLON_HOST_FILE_ERROR;
  struct stat info;
  // Asks the open file, not the path, so the size belongs to the file that will be read.
  if (::fstat(fileno(opened), &info) != 0) {
    std::fclose(opened);
    return QUILLON_HOST_FILE_ERROR;
  }
  if (info.st_size > INT32_MAX) {
    std::fclose(opened);
    return QUILLON_TEXT_TOO_LONG;
  }
  if (size) *size = static_cast<int32_t>(info.st_size);
  file = opened;
  return QUILLON_OK;
}

}  // namespace quillon
