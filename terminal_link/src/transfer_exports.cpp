// Exports of the file transfers: uploads (terminal file to host file) and
// downloads (host file to terminal), each in one call or block by block.
#include <cstring>
#include <memory>
#include <string>

#include "codec.h"
#include "commands.h"
#include "link.h"
#include "link_state.h"
#include "quillon.h"
#include "transfer.h"

using namespace quillon;

namespace {

constexpr uint8_t kStartUpload = 'U';
constexpr uint8_t kStartDownload = 'L';
constexpr uint8_t kBlock = 'Y';
constexpr uint8_t kEnd = 'Z';
constexpr int kReplyLetterBlock = 'Y';
constexpr int kReplyLetterEnd = 'Z';
// NAK results (each after ten sends) an upload takes without a block between
// them; the next one ends it.
constexpr int kUploadNakLimit = 16;
// Frames of another letter an upload asks again after, without a block
// between them: a terminal that never sends anything else would otherwise
// hold the host for ever.
constexpr int kUploadOddFrameLimit = 16;
constexpr uint32_t kPauseBeforeDownloadMs = 2;
// A call whose transfer was ended or replaced by a call made from the
// message pump during one of its waits: the transfer it ran is no longer in
// progress.
constexpr int32_t kSuperseded = QUILLON_NO_TRANSFER;

bool power_saving_on() {
  return state().power_saving.status != 0;
}

void sleep_if_power_saving(platform::SerialPort& port, uint8_t address) {
  if (power_saving_on()) sleep_terminal(port, address);
}

// The code of a link result that ends an upload (no block, no end frame).
int32_t upload_code(LinkResult result) {
  switch (result) {
    case kLinkEot:
      return QUILLON_NO_FILE;
    case kLinkNak:
    case kLinkBadFrames:
      return QUILLON_NAK;
    case kLinkTimeout:
      return QUILLON_TIMEOUT;
    default:
      return QUILLON_UNEXPECTED_REPLY;
  }
}

// Opens the upload's host file: appended to under save mode 2 when it opens
// so, else created or emptied.
std::FILE* open_upload_file(const std::string& path, int32_t save_mode) {
  if (save_mode == kSaveModeAppend) {
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (file && std::fseek(file, 0, SEEK_END) == 0) return file;
    if (file) std::fclose(file);
  }
  return std::fopen(path.c_str(), "wb");
}

// Everything an upload does before its first block: the host path, the
// wake, the start command and the host file. On QUILLON_OK the file is open
// in transfer() (kind upload) and `serial` holds the port; on any other code
// nothing stays open.
int32_t start_upload(int32_t port, uint8_t address, const char* terminal_name, char* host_path,
                     std::shared_ptr<platform::SerialPort>& serial) {
  TransferState& t = transfer();
  t.end();
  const uint64_t generation = t.generation;
  if (host_path == nullptr) return QUILLON_HOST_FILE_ERROR;
  const std::string_view given(host_path, strnlen(host_path, kUploadPathSize));
  std::string chosen;
  const int32_t path_code = choose_upload_path(given, t.save_mode, chosen);
  if (path_code != QUILLON_OK) return path_code;
  record_returned_text_length(port, static_cast<int32_t>(given.size()));
  t.block_count = 0;
  t.byte_total = 0;

  serial = open_port(port);
  if (!serial) return kNoPortResult;
  if (power_saving_on()) {
    const int32_t woken = wake_terminal(*serial, address);
    if (!t.is_current(generation)) return kSuperseded;
    if (woken != QUILLON_OK) return QUILLON_NOT_WOKEN;
  }
  Reply reply;
  const LinkResult result =
      transact(*serial, address, kStartUpload, command_data(terminal_name), reply);
  if (!t.is_current(generation)) return kSuperseded;
  if (result != kLinkAck) {
    sleep_if_power_saving(*serial, address);
    return result == kLinkFrame ? QUILLON_UNEXPECTED_REPLY : upload_code(result);
  }
  // The terminal stays in its upload: it is not sent to sleep here, as the
  // host software it answers to never did.
  std::FILE* file = open_upload_file(chosen, t.save_mode);
  if (file == nullptr) return QUILLON_HOST_FILE_ERROR;
  // The chosen path has the given one's length: it fits the caller's buffer.
  std::memcpy(host_path, chosen.c_str(), chosen.size() + 1);
  std::memcpy(t.upload_path, chosen.c_str(), chosen.size() + 1);
  t.kind = TransferKind::upload;
  t.file = file;
  t.port = port;
  t.address = address;
  return QUILLON_OK;
}

// Everything a download does before its first block; as start_upload, with
// the file open for reading (kind download).
int32_t start_download(int32_t port, uint8_t address, const char* host_path,
                       const char* terminal_name, int32_t* size,
                       std::shared_ptr<platform::SerialPort>& serial) {
  TransferState& t = transfer();
  t.end();
  const uint64_t generation = t.generation;
  t.block_count = 0;
  t.byte_total = 0;
  std::FILE* file = nullptr;
  const int32_t open_code = open_download_file(host_path, file, size);
  if (open_code != QUILLON_OK) return open_code;
  t.file = file;
  t.kind = TransferKind::download;
  serial = open_port(port);
  if (!serial) {
    t.end();
    return kNoPortResult;
  }
  // The file is the transfer's from here: a call made from the message pump
  // may close it.
  if (power_saving_on()) {
    const int32_t woken = wake_terminal(*serial, address);
    if (!t.is_current(generation)) return kSuperseded;
    if (woken != QUILLON_OK) {
      t.end();
      return QUILLON_NOT_WOKEN;
    }
  }
  Reply reply;
  const LinkResult result =
      transact(*serial, address, kStartDownload, command_data(terminal_name), reply);
  if (!t.is_current(generation)) return kSuperseded;
  if (result != kLinkAck) {
    t.end();
    sleep_if_power_saving(*serial, address);
    return map_b(result);
  }
  pumping_delay(kPauseBeforeDownloadMs);
  if (!t.is_current(generation)) return kSuperseded;
  t.port = port;
  t.address = address;
  return QUILLON_OK;
}

// One download step: the next block, or the end command after the last.
// QUILLON_MORE_BLOCKS after an acknowledged block; kSuperseded when the
// transfer ended during the exchange's wait; otherwise the final code (the
// end acknowledged gives QUILLON_OK).
int32_t download_step(platform::SerialPort& serial) {
  TransferState& t = transfer();
  const uint64_t generation = t.generation;
  uint8_t block[kBlockSize];
  const long count = read_block(t.file, block);
  // The terminal is not told the end: a file it took as whole would be cut.
  if (count < 0) return QUILLON_HOST_FILE_ERROR;
  Reply reply;
  if (count == 0) {
    const LinkResult result = transact(serial, t.address, kEnd, {}, reply);
    return t.is_current(generation) ? map_b(result) : kSuperseded;
  }
  t.byte_total += static_cast<int32_t>(count);
  const std::string escaped = escaped_block(block, static_cast<size_t>(count));
  const LinkResult result = transact(serial, t.address, kBlock, escaped, reply);
  if (!t.is_current(generation)) return kSuperseded;
  if (result != kLinkAck) return map_b(result);
  t.block_count += 1;
  return QUILLON_MORE_BLOCKS;
}

void store_counts(int32_t* out_total, int32_t* out_count) {
  if (out_total) *out_total = transfer().byte_total;
  if (out_count) *out_count = transfer().block_count;
}

}  // namespace

extern "C" {

int32_t QUILLON_CALL HM_set_upload_file_save_mode(int32_t mode) {
  return transfer().save_mode = mode;
}

int32_t QUILLON_CALL HM_get_upload_file_save_mode(void) {
  return transfer().save_mode;
}

int32_t QUILLON_CALL HM_upload(int32_t port, int32_t address, const char* terminal_file,
                               char* host_path) {
  const uint8_t terminal = static_cast<uint8_t>(address);
  std::shared_ptr<platform::SerialPort> serial;
  const int32_t start_code = start_upload(port, terminal, terminal_file, host_path, serial);
  if (start_code != QUILLON_OK) return start_code;
  TransferState& t = transfer();
  const uint64_t generation = t.generation;
  int32_t code = QUILLON_OK;
  int naks = 0;
  int odd_frames = 0;
  for (;;) {
    Reply reply;
    const LinkResult result = transact(*serial, terminal, kBlock, {}, reply);
    if (!t.is_current(generation)) return kSuperseded;
    if (result == kLinkFrame) {
      const int letter = reply.byte_at(kReplyLetterByte);
      if (letter == kReplyLetterEnd) break;
      if (letter == kReplyLetterBlock) {
        if (!store_upload_block(reply)) {
          code = QUILLON_HOST_FILE_ERROR;
          break;
        }
        naks = 0;
        odd_frames = 0;
      } else if (++odd_frames >= kUploadOddFrameLimit) {
        code = QUILLON_UNEXPECTED_REPLY;
        break;
      }
    } else if (result == kLinkNak) {
      if (++naks >= kUploadNakLimit) {
        code = QUILLON_NAK;
        break;
      }
    } else {
      code = upload_code(result);
      break;
    }
  }
  t.end();
  sleep_if_power_saving(*serial, terminal);
  return code;
}

int32_t QUILLON_CALL HM_upload1(int32_t port, int32_t address, const char* terminal_file,
                                char* host_path) {
  std::shared_ptr<platform::SerialPort> serial;
  return start_upload(port, static_cast<uint8_t>(address), terminal_file, host_path, serial);
}

int32_t QUILLON_CALL HM_upload2(int32_t* out_total, int32_t* out_count) {
  TransferState& t = transfer();
  if (t.kind != TransferKind::upload) return QUILLON_NO_TRANSFER;
  std::shared_ptr<platform::SerialPort> serial = open_port(t.port);
  if (!serial) {
    t.end();
    return kNoPortResult;
  }
  const uint64_t generation = t.generation;
  Reply reply;
  const LinkResult result = transact(*serial, t.address, kBlock, {}, reply);
  if (!t.is_current(generation)) return kSuperseded;
  int32_t code;
  if (result == kLinkFrame && reply.byte_at(kReplyLetterByte) == kReplyLetterBlock) {
    if (store_upload_block(reply)) {
      store_counts(out_total, out_count);
      return QUILLON_MORE_BLOCKS;
    }
    code = QUILLON_HOST_FILE_ERROR;
  } else {
    code = result == kLinkFrame ? QUILLON_OK : upload_code(result);
  }
  t.end();
  sleep_if_power_saving(*serial, t.address);
  return code;
}

int32_t QUILLON_CALL HM_download(int32_t port, int32_t address, const char* host_path,
                                 const char* terminal_file) {
  std::shared_ptr<platform::SerialPort> serial;
  const int32_t start_code = start_download(port, static_cast<uint8_t>(address), host_path,
                                            terminal_file, nullptr, serial);
  if (start_code != QUILLON_OK) return start_code;
  TransferState& t = transfer();
  const uint64_t generation = t.generation;
  int32_t code;
  do {
    code = download_step(*serial);
    if (!t.is_current(generation)) return kSuperseded;
  } while (code == QUILLON_MORE_BLOCKS);
  t.end();
  sleep_if_power_saving(*serial, static_cast<uint8_t>(address));
  return code;
}

int32_t QUILLON_CALL HM_download1(int32_t port, int32_t address, const char* host_path,
                                  const char* terminal_file, int32_t* out_size) {
  std::shared_ptr<platform::SerialPort> serial;
  return start_download(port, static_cast<uint8_t>(address), host_path, terminal_file, out_size,
                        serial);
}

int32_t QUILLON_CALL HM_download2(int32_t* out_total, int32_t* out_count) {
  TransferState& t = transfer();
  if (t.kind != TransferKind::download) return QUILLON_NO_TRANSFER;
  std::shared_ptr<platform::SerialPort> serial = open_port(t.port);
  if (!serial) {
    t.end();
    return kNoPortResult;
  }
  const uint64_t generation = t.generation;
  const int32_t code = download_step(*serial);
  if (!t.is_current(generation)) return kSuperseded;
  store_counts(out_total, out_count);
  if (code == QUILLON_MORE_BLOCKS) return code;
  t.end();
  sleep_if_power_saving(*serial, t.address);
  return code;
}

}  // extern "C"
