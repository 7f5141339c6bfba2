// Fuzz target for what the file transfers and the tester's framing commands
// read out of a terminal's replies: upload blocks (binary data, zero bytes
// included), end frames, frames of other letters, EOT, NAK runs, bad frames
// and silence at any point of an upload or a download, one call or stepwise.
//
// Input: an operation byte (upload or download, one call or stepwise, the
// tester's initial and finish commands), a settings byte (power saving,
// save mode, and a transfer call the host window makes from the message
// pump during one of the transfer's waits), then the terminal's replies
// (reply_script.h).
//
// Checks: every result is one the function documents; the caller's path
// buffer keeps its guard bytes; a stepwise transfer ends and then reports no
// transfer; and an upload that succeeds wrote exactly the data of the block
// frames the terminal sent, in order, whatever bytes they held. With a call
// made from the pump, the running call may also end with 252 (its transfer
// was ended), and neither may touch a closed file (AddressSanitizer).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "reply_script.h"
#include "transfer.h"

namespace {

using namespace quillon_fuzz;

enum Operation : uint8_t {
  kUpload,
  kUploadStepwise,
  kDownload,
  kDownloadStepwise,
  kTesterCommands,
  kOperationCount
};

// Replies are read by at most this many receptions: a run that goes on
// longer has left the input behind and only times out.
constexpr int kMaxSteps = 4096;

// The host files of one run, in a directory of their own that goes with
// the run: a campaign's process (or a replay of the corpus) never ends by
// itself in a way that would run a static's destructor, and $TMPDIR must
// not fill up with directories.
class WorkDirectory {
 public:
  WorkDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~WorkDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file an upload must have written when it succeeds: the replies as the
// library reads them. Reception skips NAKs (the command is resent) and
// frames with a bad check (the host NAKs them, the next reply stands for the
// resend). The start must be acknowledged; then each clean frame is a block
// ('Y', its bytes after the letter), the end ('Z') or another letter (asked
// again). Returns false when the input holds replies the model leaves alone
// (raw bytes, pre-escaped frames).
bool expected_upload(const Parsed& replies, bool stepwise, std::string& file) {
  size_t i = 0;
  bool started = false;
  for (; i < replies.kinds.size(); ++i) {
    const Kind kind = replies.kinds[i];
    if (kind == kRaw || kind == kEscapedFrame) return false;
    if (kind == kNakReply || kind == kBadCheckFrame || (kind == kFrame && !replies.fits[i])) {
      continue;
    }
    started = kind == kAckReply;
    ++i;
    break;
  }
  if (!started) return true;
  for (; i < replies.kinds.size(); ++i) {
    const Kind kind = replies.kinds[i];
    if (kind == kRaw || kind == kEscapedFrame) return false;
    if (kind != kFrame || !replies.fits[i]) continue;
    const std::string& bytes = replies.bytes[i];
    const char letter = bytes.size() > 1 ? bytes[1] : '\0';
    if (letter == 'Z' || (stepwise && letter != 'Y')) return true;
    if (letter == 'Y') file += bytes.substr(2);
  }
  return true;
}

// A transfer call made from the message pump, once, in the first wait after
// the running transfer has moved `after_blocks` blocks: bits 3-5 of the
// settings byte pick it (0: none), bits 6-7 the blocks.
enum NestedKind : uint8_t {
  kNoNested,
  kUploadRefused,    // HM_upload1 with a path too long: refused after ending the other
  kDownloadMissing,  // HM_download1 of a host file that does not exist
  kDownloadStart,    // HM_download1 that sends its start
  kUploadStart,      // HM_upload1 that sends its start
  kUploadStep,       // HM_upload2
  kDownloadStep,     // HM_download2
  kWholeDownload,    // HM_download
};

struct Nested {
  NestedKind kind = kNoNested;
  int32_t after_blocks = 0;
  bool made = false;
  std::string download_path;
  std::string second_upload_path;
};

void call_from_pump(void* context) {
  auto* nested = static_cast<Nested*>(context);
  if (nested->made || nested->kind == kNoNested) return;
  if (quillon::transfer().block_count < nested->after_blocks) return;
  nested->made = true;
  int32_t total = 0, count = 0;
  switch (nested->kind) {
    case kUploadRefused: {
      std::string too_long(QUILLON_UPLOAD_PATH_SIZE, 'P');
      require(HM_upload1(kPort, kTerminal, "N.DAT", too_long.data()) == QUILLON_TEXT_TOO_LONG);
      break;
    }
    case kDownloadMissing:
      require(HM_download1(kPort, kTerminal, (nested->download_path + ".none").c_str(), "N.DAT",
                           nullptr) == QUILLON_NO_FILE);
      break;
    case kDownloadStart:
      HM_download1(kPort, kTerminal, nested->download_path.c_str(), "N.DAT", nullptr);
      break;
    case kUploadStart: {
      GuardedBuffer path(nested->second_upload_path.size() + 1);
      std::memcpy(path.text(), nested->second_upload_path.c_str(), path.size());
      HM_upload1(kPort, kTerminal, "N.DAT", path.text());
      path.check();
      break;
    }
    case kUploadStep:
      HM_upload2(&total, &count);
      break;
    case kDownloadStep:
      HM_download2(&total, &count);
      break;
    case kWholeDownload:
      HM_download(kPort, kTerminal, nested->download_path.c_str(), "N.DAT");
      break;
    case kNoNested:
      break;
  }
}

// Ends whatever transfer a call from the pump left in progress; then none
// is.
void finish_transfers() {
  for (int step = 0; step < kMaxSteps; ++step) {
    const int32_t upload = HM_upload2(nullptr, nullptr);
    const int32_t download = HM_download2(nullptr, nullptr);
    if (upload == QUILLON_NO_TRANSFER && download == QUILLON_NO_TRANSFER) return;
  }
  std::abort();
}

int32_t run_upload(bool stepwise, GuardedBuffer& path, bool nested) {
  if (!stepwise) return HM_upload(kPort, kTerminal, "F.DAT", path.text());
  int32_t code = HM_upload1(kPort, kTerminal, "F.DAT", path.text());
  if (code != QUILLON_OK) return code;
  int32_t total = -1, count = -1, last_total = 0, last_count = 0;
  for (int step = 0; step < kMaxSteps; ++step) {
    code = HM_upload2(&total, &count);
    if (code != QUILLON_MORE_BLOCKS) break;
    // A step made from the pump counts blocks of the same upload.
    require(nested || (count == last_count + 1 && total >= last_total));
    last_total = total;
    last_count = count;
  }
  require(code != QUILLON_MORE_BLOCKS);
  if (!nested) require(HM_upload2(&total, &count) == QUILLON_NO_TRANSFER);
  return code;
}

int32_t run_download(bool stepwise, const std::string& path, bool nested) {
  if (!stepwise) return HM_download(kPort, kTerminal, path.c_str(), "F.DAT");
  int32_t size = -1;
  int32_t code = HM_download1(kPort, kTerminal, path.c_str(), "F.DAT", &size);
  if (code != QUILLON_OK) return code;
  require(size == 250);
  for (int step = 0; step < kMaxSteps; ++step) {
    code = HM_download2(nullptr, nullptr);
    if (code != QUILLON_MORE_BLOCKS) break;
  }
  if (!nested) require(HM_download2(nullptr, nullptr) == QUILLON_NO_TRANSFER);
  return code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const auto operation = static_cast<Operation>(data[0] % kOperationCount);
  const bool power_saving = data[1] & 1;
  const int32_t save_mode = (data[1] >> 1) & 3;
  Nested nested;
  nested.kind = static_cast<NestedKind>((data[1] >> 3) & 7);
  nested.after_blocks = data[1] >> 6;
  const bool nesting = nested.kind != kNoNested;
  const Parsed replies = parse_replies(data + 2, size - 2);

  auto port = std::make_shared<ScriptedPort>(replies.wire);
  OpenPort open(port);
  HM_set_power_saving_status(power_saving ? 1 : 0);
  HM_set_upload_file_save_mode(save_mode);

  // Each run starts with no upload file and the same download file.
  const WorkDirectory work;
  const std::string upload_path = work.path() + "/UP.DAT";
  const std::string download_path = work.path() + "/DOWN.DAT";
  {
    std::string content(250, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    std::ofstream(download_path, std::ios::binary).write(content.data(), 250);
  }
  nested.download_path = download_path;
  nested.second_upload_path = work.path() + "/UP2.DAT";
  HM_set_message_pump(call_from_pump, &nested);
  // 252: a call from the pump ended the transfer (possible only then).
  const auto allowed = [&](std::initializer_list<int32_t> codes, int32_t code) {
    return one_of(code, codes) || (nesting && code == QUILLON_NO_TRANSFER);
  };

  switch (operation) {
    case kUpload:
    case kUploadStepwise: {
      const bool stepwise = operation == kUploadStepwise;
      GuardedBuffer path(upload_path.size() + 1);
      std::memcpy(path.text(), upload_path.c_str(), upload_path.size() + 1);
      const int32_t code = run_upload(stepwise, path, nesting);
      path.check();
      require(allowed({QUILLON_OK, QUILLON_NAK, QUILLON_TIMEOUT, QUILLON_UNEXPECTED_REPLY,
                       QUILLON_NOT_WOKEN, QUILLON_NO_FILE},
                      code));
      // The upload file is new, so every save mode writes it under its name.
      require(std::string(path.text()) == upload_path);
      std::string expected;
      if (code == QUILLON_OK && !power_saving && !nesting &&
          expected_upload(replies, stepwise, expected)) {
        require(read_file(upload_path) == expected);
      }
      // A terminal left asleep was never asked for the file.
      if (code == QUILLON_NOT_WOKEN) require(!std::filesystem::exists(upload_path));
      break;
    }
    case kDownload:
    case kDownloadStepwise: {
      const int32_t code = run_download(operation == kDownloadStepwise, download_path, nesting);
      require(allowed({QUILLON_OK, QUILLON_NAK, QUILLON_TIMEOUT, QUILLON_UNEXPECTED_REPLY,
                       QUILLON_BAD_FRAMES, QUILLON_NOT_WOKEN},
                      code));
      break;
    }
    case kTesterCommands:
    case kOperationCount: {
      for (int32_t code : {HM_Tester_Download_Initial(kPort, kTerminal, "F.DAT"),
                           HM_Tester_Download_Finish(kPort, kTerminal)}) {
        require(one_of(code, {QUILLON_OK, QUILLON_NAK, QUILLON_TIMEOUT, QUILLON_UNEXPECTED_REPLY}));
      }
      break;
    }
  }
  HM_set_message_pump(nullptr, nullptr);
  finish_transfers();
  HM_set_upload_file_save_mode(0);
  return 0;
}
