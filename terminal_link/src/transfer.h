// File transfers between host files and a terminal's file store: the
// process-wide transfer state, the choice of an upload's host path, and the
// steps the one-call and stepwise exports share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "link.h"
#include "quillon.h"

namespace quillon {

inline constexpr size_t kUploadPathSize = QUILLON_UPLOAD_PATH_SIZE;
inline constexpr size_t kBlockSize = QUILLON_TRANSFER_BLOCK_SIZE;
inline constexpr int32_t kSaveModeAppend = 2;
inline constexpr int32_t kSaveModeFreeName = 0;

enum class TransferKind { none, upload, download };

// One transfer at a time for the whole library, as the terminals' protocol
// has one set of counters for it.
struct TransferState {
  int32_t save_mode = kSaveModeFreeName;
  TransferKind kind = TransferKind::none;
  std::FILE* file = nullptr;
  int32_t port = 0;
  uint8_t address = 0;
  int32_t block_count = 0;
  int32_t byte_total = 0;
  char upload_path[kUploadPathSize] = {};
  // Moves on at every start and every end. Every wait of a transfer serves
  // the host's message pump, and a transfer started or ended from there
  // closes this one's host file: after each wait a call compares the
  // generation it began with and, when it moved, stops without touching the
  // file or the line.
  uint64_t generation = 0;

  // Closes the host file of a transfer in progress and ends it.
  void end();
  bool is_current(uint64_t started) const { return generation == started; }
};
TransferState& transfer();

// Where in `path` the free-name search varies a character: the one before
// the first full stop of the last path part ('\\' and '/' both separate
// parts), or the part's last character when it has no full stop. npos when
// the last part has no character there (an empty name, or one that begins
// with its full stop).
size_t varying_position(std::string_view path);

// The host path an upload writes to, for `host_path` under `save_mode`:
// QUILLON_OK with `chosen` set; QUILLON_TEXT_TOO_LONG when the path has more
// than kUploadPathSize - 1 characters; QUILLON_NO_FREE_NAME when save mode 0
// finds every variant of the name taken.
int32_t choose_upload_path(std::string_view host_path, int32_t save_mode, std::string& chosen);

bool host_file_exists(const char* path);

// Writes the data of an upload block (the reply's bytes after its letter,
// zero bytes included) to the upload's file and counts it. False when the
// host file refused them.
bool store_upload_block(const Reply& reply);

// Reads the next block of a host file into `block`: the count read (0 at
// the end), or -1 when the file cannot be read.
long read_block(std::FILE* file, uint8_t (&block)[kBlockSize]);

// The escaped form of a block, as the data of a 'Y' or 'y' command.
std::string escaped_block(const uint8_t* block, size_t count);

// Opens a host file for a download or a tester stream: QUILLON_OK with the
// file in `file`; QUILLON_NO_FILE when it does not exist;
// QUILLON_HOST_FILE_ERROR when it cannot be opened; QUILLON_TEXT_TOO_LONG
// when it is longer than the 32-bit byte counts can tell.
int32_t open_download_file(const char* host_path, std::FILE*& file, int32_t* size);

}  // namespace quillon
