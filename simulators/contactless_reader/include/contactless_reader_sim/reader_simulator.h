// A simulated contactless card reader on the master side of a
// pseudo-terminal: the reader end of the serial link (start byte, go-ahead,
// DLE-stuffed body, receipt, NAK and re-sending, the three check modes and the
// switch between them) and the reader's own devices (status text, display,
// clock, beeper, 512-byte configuration memory with the serial number, I/O
// port). Card commands go to a CardModel placed behind the reader; without
// one the reader answers them with kStatusNoCard.
//
// Faults are planned per command with queue_fault(): ignored start bytes,
// broken checks on the reply, no reply, a given status byte, a replaced reply
// body or raw bytes instead of a reply. A noisy or dead line is set with
// set_line_faults(): bytes the reader sends get lost or gain noise bytes at
// random, or the reader falls silent altogether.
//
// The simulator runs its own thread; every public method is thread-safe.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace contactless_sim {

// Check modes, as the command 0x4D carries them.
constexpr uint8_t kCheckXor = 0x00;
constexpr uint8_t kCheckCrc16 = 0x01;
constexpr uint8_t kCheckCrc8 = 0x81;

// Status bytes this simulated reader answers with.
constexpr uint8_t kStatusOk = 0x00;
constexpr uint8_t kStatusNoCard = 0x01;
constexpr uint8_t kStatusBadParameter = 0x02;
constexpr uint8_t kStatusUnknownCommand = 0x0E;

constexpr size_t kMemorySize = 512;
constexpr size_t kClockSize = 7;
constexpr uint16_t kSerialNumberOffset = 0x190;
constexpr size_t kSerialNumberSize = 16;

enum class DisplayModel {
  four_digit,      // status text "QXRF...", display data: point mask + 2 packed bytes
  eight_position,  // any other status text, one byte per position
};

struct ReaderReply {
  uint8_t status = kStatusOk;
  std::vector<uint8_t> data;
};

// The cards in the reader's field. Receives every card command (request,
// anticollision, select, authentication, block and value operations, key
// loading, RF controls, processor card and SAM channel) and answers it.
class CardModel {
 public:
  virtual ~CardModel() = default;
  // nullopt: the command is not a card command this model knows.
  virtual std::optional<ReaderReply> handle(uint8_t command, const std::vector<uint8_t>& data) = 0;
};

// What to do to one upcoming command. A default-constructed fault passes the
// command through unchanged.
struct CommandFault {
  // Start bytes of this command to ignore before giving the go-ahead.
  int ignored_start_bytes = 0;
  // Transmissions of the reply sent with a broken check.
  int corrupted_replies = 0;
  // Receive the command but send no reply at all.
  bool silent = false;
  // Answer with this status byte (and no data) instead of carrying it out.
  std::optional<uint8_t> status;
  // The reply body (sequence, status, length, data; the check is added)
  // instead of the model's answer; the command is not carried out.
  std::optional<std::vector<uint8_t>> reply_body;
  // These bytes instead of a framed reply; the command is not carried out.
  std::optional<std::vector<uint8_t>> raw_reply;
};

// Damage on the line from the reader to the host, drawn byte by byte from a
// random generator seeded with `seed` (the same seed, the same choices). A
// default-constructed value is a clean line.
struct LineFaults {
  // Out of every 1000 bytes the reader sends, how many are lost on the way.
  int dropped_per_mille = 0;
  // Out of every 1000 bytes the reader sends, how many are followed by a
  // random noise byte.
  int noise_per_mille = 0;
  // The reader hears commands but answers nothing (no go-ahead, no reply),
  // as a device that hangs.
  bool silent = false;
  uint32_t seed = 1;
};

// One command as it arrived.
struct ReceivedFrame {
  std::vector<uint8_t> line;       // STX, the stuffed body, DLE, the closing byte
  std::vector<uint8_t> body;       // unstuffed, check bytes included
  uint8_t check_mode = kCheckXor;  // the mode the simulator checked it in
  bool check_ok = false;
  uint8_t sequence() const { return body.size() > 0 ? body[0] : 0; }
  uint8_t command() const { return body.size() > 1 ? body[1] : 0; }
  // The data bytes (empty when the body is malformed).
  std::vector<uint8_t> data() const;
};

// The display as text for the data of a display command: digits, blanks as
// spaces, a '.' after each digit whose point is lit ("123.4").
std::string render_display(DisplayModel model, const std::vector<uint8_t>& data);

class ReaderSimulator {
 public:
  // Serves the pseudo-terminal master `master_fd` (not owned) until
  // destroyed.
  explicit ReaderSimulator(int master_fd, DisplayModel model = DisplayModel::eight_position);
  ~ReaderSimulator();
  ReaderSimulator(const ReaderSimulator&) = delete;
  ReaderSimulator& operator=(const ReaderSimulator&) = delete;

  void set_card_model(std::shared_ptr<CardModel> card);
  void queue_fault(const CommandFault& fault);
  // Replaces the line's faults; LineFaults{} makes the line clean again.
  void set_line_faults(const LineFaults& faults);
  // Bytes the line has lost and noise bytes it has added so far.
  int bytes_dropped();
  int noise_bytes_sent();
  // Real milliseconds the reader waits for the host's next byte in the
  // middle of a frame and for the receipt of a reply before it gives up on
  // the frame (default 2000). Tests that run the host on a fast clock set it
  // shorter, so that the reader is back waiting for a start byte by the time
  // the host has given up on an exchange.
  void set_byte_wait_ms(int ms);

  // The reader's current check mode (changed by command 0x4D or here).
  uint8_t check_mode();
  void set_check_mode(uint8_t mode);
  void set_status_text(const std::string& text);

  std::vector<ReceivedFrame> frames();
  void clear_frames();
  // The frames that arrived since the last call, removed from the record in
  // the same step, so that a reader serving a host for hours keeps no
  // growing history and no frame is lost between reading and clearing.
  std::vector<ReceivedFrame> take_frames();
  // Waits (up to `timeout_ms` real milliseconds) until `count` frames have
  // arrived; true if they did.
  bool wait_for_frames(size_t count, int timeout_ms);
  int start_bytes_seen();
  int naks_seen();

  std::array<uint8_t, kMemorySize> memory();
  void set_memory(uint16_t offset, const std::vector<uint8_t>& bytes);
  std::array<uint8_t, kClockSize> clock();
  void set_clock(const std::array<uint8_t, kClockSize>& clock);
  // The last display command's data bytes, and the display as text
  // ("1234", "12.34", blanks as spaces).
  std::vector<uint8_t> display_data();
  std::string display_text();
  std::vector<uint16_t> beeps();
  uint8_t port_byte();
  void set_port_byte(uint8_t value);

 private:
  struct State;
  class Link;
  std::unique_ptr<State> state_;
  std::unique_ptr<Link> link_;
  std::thread thread_;
};

}  // namespace contactless_sim
