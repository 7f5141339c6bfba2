// Fuzz target for what the file transfers and the tester's framing commands
// read out of a terminal's replies: upload blocks (binary data, zero bytes
// included), end frames, frames of other letters, EOT, NAK runs, bad frames
// and silence at any point of an upload or a download, one call or stepwise.
//
// Input: an operation byte (upload or download, one call or stepwise, the
// tester's initial and finish commands), a settings byte (power saving,
// save mode), then the terminal's replies (reply_script.h).
//
// Checks: every result is one the function documents; the caller's path
// buffer keeps its guard bytes; a stepwise transfer ends and then reports no
// transfer; and an upload that succeeds wrote exactly the data of the block
// frames the terminal sent, in order, whatever bytes they held.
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

int32_t run_upload(bool stepwise, GuardedBuffer& path) {
  if (!stepwise) return HM_upload(kPort, kTerminal, "F.DAT", path.text());
  int32_t code = HM_upload1(kPort, kTerminal, "F.DAT", path.text());
  if (code != QUILLON_OK) return code;
  int32_t total = -1, count = -1, last_total = 0, last_count = 0;
  for (int step = 0; step < kMaxSteps; ++step) {
    code = HM_upload2(&total, &count);
    if (code != QUILLON_MORE_BLOCKS) break;
    require(count == last_count + 1 && total >= last_total);
    last_total = total;
    last_count = count;
  }
  require(code != QUILLON_MORE_BLOCKS);
  require(HM_upload2(&total, &count) == QUILLON_NO_TRANSFER);
  return code;
}

int32_t run_download(bool stepwise, const std::string& path) {
  if (!stepwise) return HM_download(kPort, kTerminal, path.c_str(), "F.DAT");
  int32_t size = -1;
  int32_t code = HM_download1(kPort, kTerminal, path.c_str(), "F.DAT", &size);
  if (code != QUILLON_OK) return code;
  require(size == 250);
  for (int step = 0; step < kMaxSteps; ++step) {
    code = HM_download2(nullptr, nullptr);
    if (code != QUILLON_MORE_BLOCKS) break;
  }
  require(HM_download2(nullptr, nullptr) == QUILLON_NO_TRANSFER);
  return code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const auto operation = static_cast<Operation>(data[0] % kOperationCount);
  const bool power_saving = data[1] & 1;
  const int32_t save_mode = (data[1] >> 1) & 3;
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

  switch (operation) {
    case kUpload:
    case kUploadStepwise: {
      const bool stepwise = operation == kUploadStepwise;
      GuardedBuffer path(upload_path.size() + 1);
      std::memcpy(path.text(), upload_path.c_str(), upload_path.size() + 1);
      const int32_t code = run_upload(stepwise, path);
      path.check();
      require(one_of(code, {QUILLON_OK, QUILLON_NAK, QUILLON_TIMEOUT, QUILLON_UNEXPECTED_REPLY,
                            QUILLON_NOT_WOKEN, QUILLON_NO_FILE}));
      // The upload file is new, so every save mode writes it under its name.
      require(std::string(path.text()) == upload_path);
      std::string expected;
      if (code == QUILLON_OK && !power_saving && expected_upload(replies, stepwise, expected)) {
        require(read_file(upload_path) == expected);
      }
      // A terminal left asleep was never asked for the file.
      if (code == QUILLON_NOT_WOKEN) require(!std::filesystem::exists(upload_path));
      break;
    }
    case kDownload:
    case kDownloadStepwise: {
      const int32_t code = run_download(operation == kDownloadStepwise, download_path);
      require(one_of(code, {QUILLON_OK, QUILLON_NAK, QUILLON_TIMEOUT, QUILLON_UNEXPECTED_REPLY,
                            QUILLON_BAD_FRAMES, QUILLON_NOT_WOKEN}));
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
  HM_set_upload_file_save_mode(0);
  return 0;
}
