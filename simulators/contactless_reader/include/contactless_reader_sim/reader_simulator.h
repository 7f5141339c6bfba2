// A simulated contactless card reader on the master side of a
// pseudo-terminal: the reader end of the serial link (start byte, go-ahead,
// DLE-stuffed body, receipt, NAK and re-sending, the three check modes and the
// switch between them) and the reader's own devices (status text, display,
// clock, beeper, 512-byte configuration memory with the serial number, I/O
// port) and its card side: a key store loaded with command 0x4C (each key
// checked against the reader's copy of the key-load code table), the RF
// field with at most one card in it (Mifare Classic 1K or 4K, a processor
// card), control bits, configuration and a SAM slot. Card commands go to the
// card in the field; with no card there the reader answers kStatusNoCard. A
// CardModel set with set_card_model() takes every card command instead (the
// reader's key store and field are then bypassed).
//
// The reader's end of the link is strict: every byte of the host's that does
// not belong where it arrives is counted (violations()), and handled as a
// real reader would: a start byte where the receipt of a reply belongs is
// taken as the receipt, and goes unanswered.
//
// Faults are planned per command with queue_fault() (the next command) or
// queue_fault_for() (the next command with a given code): ignored start bytes,
// broken checks on the reply, no reply, a given status byte, a replaced reply
// body or raw bytes instead of a reply. A noisy or dead line is set with
// set_line_faults(): bytes the reader sends get lost or gain noise bytes at
// random, or the reader falls silent altogether. The card can be taken out
// now or after the next k commands.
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

#include "contactless_reader_sim/apdu_card.h"
#include "contactless_reader_sim/contactless_card.h"
#include "contactless_reader_sim/mifare_classic_card.h"

namespace contactless_sim {

// Check modes, as the command 0x4D carries them.
constexpr uint8_t kCheckXor = 0x00;
constexpr uint8_t kCheckCrc16 = 0x01;
constexpr uint8_t kCheckCrc8 = 0x81;

// Status bytes this simulated reader answers with.
constexpr uint8_t kStatusOk = 0x00;
constexpr uint8_t kStatusNoCard = 0x01;
constexpr uint8_t kStatusBadParameter = 0x02;
// The card failed authentication (wrong key, or no key loaded for that
// mode and sector); the card is left idle.
constexpr uint8_t kStatusAuthFailed = 0x04;
// The card refused the command (NAK): not authenticated for that sector,
// access conditions, block 0 or a value block out of format, no transfer
// buffer. The card is left idle; ContactlessCard::last_refusal() says why.
constexpr uint8_t kStatusCardRefused = 0x05;
// Command 0x4C with a key-load code other than the reader's for the sector;
// no key is stored.
constexpr uint8_t kStatusKeyCodeRefused = 0x06;
// An APDU exchange with a processor card or SAM that has not been reset.
constexpr uint8_t kStatusNotPowered = 0x07;
constexpr uint8_t kStatusUnknownCommand = 0x0E;

constexpr size_t kMemorySize = 512;
constexpr size_t kClockSize = 7;
constexpr uint16_t kSerialNumberOffset = 0x190;
constexpr size_t kSerialNumberSize = 16;

enum class DisplayModel {
  four_digit,      // status text "QXRF...", display data: point mask + 2 packed bytes
  eight_position,  // any other status text, one byte per position
};

// The reader's copy of the key-load code table: the 6-byte code each key
// for a sector must come with (command 0x4C bytes 2 to 7), indexed by
// sector. Sectors past the table's last entry use that last entry.
constexpr size_t kKeyLoadCodeSize = 6;
using KeyLoadCode = std::array<uint8_t, kKeyLoadCodeSize>;
using KeyLoadTable = std::vector<KeyLoadCode>;
// The reader's table out of the box: 17 entries, 0 to 15 the text "PLCH",
// the kind digit ('0' or '1') and the letter 'A' + sector, entry 16 zero (so
// sectors 16 and above of a 4K card take six zero bytes).
KeyLoadTable default_key_load_codes(int reader_kind = 0);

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
  // Status 0 with these reply data instead of carrying the command out.
  std::optional<std::vector<uint8_t>> reply_data;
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

// One command frame as a line for a log: command code and body in hex, with
// secrets masked ("**"): the key-load code and the key of a key load (0x4C,
// data bytes 2 to 17) and both keys of a
// write to any block that is a sector trailer on a 4K card; the frame's
// check bytes are masked with them, as they would give key bits away.
std::string describe_frame(const ReceivedFrame& frame);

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
  // The fault applies to the next command with code `command`; commands with
  // other codes pass (ignored_start_bytes has no effect here: the code is
  // not known before the go-ahead). Faults queued with queue_fault() come
  // first.
  void queue_fault_for(uint8_t command, const CommandFault& fault);
  // Answer the next command `command` with `status`, not carrying it out.
  void fail_next(uint8_t command, uint8_t status);
  // Receive the next `count` commands and answer none of them.
  void silence_next(int count);

  // The field: places a card in it (powered up idle), takes it out.
  void insert_card(std::shared_ptr<ContactlessCard> card);
  void remove_card();
  // Takes the card out once `commands` more commands have been carried out
  // (0: now).
  void remove_card_after(int commands);
  std::shared_ptr<ContactlessCard> card();
  // The SAM slot (empty by default: SAM commands answer kStatusNoCard).
  void set_sam(std::shared_ptr<ApduDevice> sam);

  // The reader's key store and its key-load code table.
  void set_key_load_codes(const KeyLoadTable& table);
  // The key loaded for (mode, sector), nullopt when none.
  std::optional<Key> loaded_key(uint8_t mode, uint8_t sector);
  void clear_keys();
  int rf_resets();  // RF field resets (command 0x4E)
  // Control bits set (0x50) and not cleared (0x51), ascending.
  std::vector<uint8_t> control_bits();
  // The last configuration (0x52): mode, baud code; empty before any.
  std::vector<uint8_t> configuration();
  // The data of every pass-through command (0x58), in order.
  std::vector<std::vector<uint8_t>> pass_through_commands();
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
  // Protocol violations of the host: every byte the reader did not expect
  // at that point of an exchange (anything but a start byte between
  // exchanges, a start byte where the go-ahead or the receipt of a reply
  // belongs, a closing byte other than ETX), a frame the host left
  // unfinished or a reply it left without go-ahead or receipt, and command
  // frames with a bad check or a length byte that disagrees with the body.
  // What the host does in an exchange the reader itself took off the
  // protocol (a raw or malformed reply it was told to send, bytes the line
  // faults lost or added) is not counted. A strict peer: tests expect 0.
  int violations();
  // A line for each violation, the first 64.
  std::vector<std::string> violation_notes();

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
