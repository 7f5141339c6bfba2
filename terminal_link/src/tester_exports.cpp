// Exports of the tester download: one host file streamed to every terminal
// listening at the tester's address, framed by two acknowledged commands.
#include <algorithm>
#include <memory>

#include "codec.h"
#include "commands.h"
#include "link.h"
#include "link_state.h"
#include "quillon.h"
#include "transfer.h"

using namespace quillon;

namespace {

constexpr uint8_t kTesterAddress = 'Z';
constexpr uint8_t kAnnounce = 'l';
constexpr uint8_t kStreamBlock = 'y';
constexpr uint8_t kStreamEnd = 'z';
constexpr uint8_t kFinish = 'Z';

// Power saving is not used around the tester's commands: the terminals
// taking a tester download listen awake.
int32_t acknowledged_command(int32_t port, int32_t address, uint8_t command,
                             std::string_view data) {
  std::shared_ptr<platform::SerialPort> serial = open_port(port);
  if (!serial) return kNoPortResult;
  Reply reply;
  return map_a(transact(*serial, static_cast<uint8_t>(address), command, data, reply));
}

// Sends one packet of the stream and lets the terminals take it.
void stream_packet(platform::SerialPort& port, uint8_t command, std::string_view data) {
  send_packet(port, kTesterAddress, command, data);
  pumping_delay(std::max<int32_t>(state().settings.tester_delay_ms, 0));
}

}  // namespace

extern "C" {

int32_t QUILLON_CALL HM_Tester_Download_Initial(int32_t port, int32_t address, const char* text) {
  return acknowledged_command(port, address, kAnnounce, command_data(text));
}

int32_t QUILLON_CALL HM_Tester_Downloading(int32_t port, const char* host_path) {
  TransferState& t = transfer();
  t.block_count = 0;
  t.byte_total = 0;
  std::FILE* file = nullptr;
  const int32_t open_code = open_download_file(host_path, file, nullptr);
  if (open_code != QUILLON_OK) return open_code;
  std::shared_ptr<platform::SerialPort> serial = open_port(port);
  if (!serial) {
    std::fclose(file);
    return kNoPortResult;
  }
  int32_t code = QUILLON_TESTER_STREAMED;
  for (;;) {
    uint8_t block[kBlockSize];
    const long count = read_block(file, block);
    if (count < 0) {
      // No end packet: the terminals must not take a cut file as whole.
      code = QUILLON_HOST_FILE_ERROR;
      break;
    }
    if (count == 0) {
      stream_packet(*serial, kStreamEnd, {});
      break;
    }
    stream_packet(*serial, kStreamBlock, escaped_block(block, static_cast<size_t>(count)));
  }
  std::fclose(file);
  return code;
}

int32_t QUILLON_CALL HM_Tester_Download_Finish(int32_t port, int32_t address) {
  return acknowledged_command(port, address, kFinish, {});
}

}  // extern "C"
