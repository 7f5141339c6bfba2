// A simulated contact card reader: the reader's own services (version text,
// buzzer, card power, card-state byte, its 512-byte EEPROM, the serial speed
// and parallel mode of its configuration byte) plus pluggable card slots.
//
// The model is independent of any transport: a link (serial or USB
// pseudo-terminal, parallel-port registers) hands it each complete command
// frame and sends back the reply frame it produces.
//
// Replies the reader makes on its own (all other statuses come from card
// models):
//   0x00 kStatusOk               success
//   0x8B kStatusFrameError       the command frame's BCC is wrong, its length
//                                does not match, or it has no channel byte
//   0x82 kStatusUnknownCommand   a reader command (channel 0x80) it does not
//                                know, or one whose payload is too short
//   0x89 kStatusNoCard           a card command (channel byte not 0x80) and no
//                                card model attached for that channel
//   0x91 kStatusAddressRange     a reader EEPROM read or write beyond 0x1FF
//   0x92 kStatusCodeMismatch     0xB5: the device security code differs
//
// Reader commands (channel byte 0x80, payload offsets from the channel byte):
//   0xB0 version: answers min(payload[6], text length) bytes of the text
//   0xB1 configuration byte payload[5]: reply first, then restart with it (a
//        speed code outside 1..9 keeps the old speed)
//   0xB2 / 0xB3 card contacts power on / off; power off (and a restart of
//        the reader) reaches every card model in the slots (`power_off`)
//   0xB4 beep of payload[6] x 10 ms (recorded, answered at once)
//   0xB5 compare payload[5..7] with the device security code at 0x182
//   0xB6 write payload[5..] at address payload[3..4]
//   0xB7 read payload[5..6] bytes at address payload[3..4]
//   0xB8 auto pull (acknowledged)
//   0xB9 read status: status 0 and one data byte, the card-state byte; bit 0
//        (the main slot) is set while a card is inserted with `insert_card`
//        and cleared when it is removed; `set_card_state` sets the whole byte
//
// EEPROM map: user area 0x000-0x17F; configuration byte 0x180 (low nibble
// speed code 1..9 = 1200, 2400, 4800, 9600, 19200, 28800, 38400, 57600,
// 115200 baud; high nibble 0xF = byte mode, otherwise nibble mode on the
// parallel port); mode byte 0x181; device security code 0x182-0x184; stored
// value 0x185-0x188; serial number 0x190-0x19F. A new reader's memory is
// zero apart from the configuration byte and the serial number
// "SIM-000000000001".
//
// Restart: the reader runs at the speed and mode it read from 0x180 when it
// last started (keeping its previous speed, 9600 at first, when the byte
// holds no valid speed code). 0xB1 stores the new byte and restarts after its reply has gone
// out; a 0xB6 write to 0x180 only takes effect at the next restart;
// `set_eeprom` (the test's hand on the memory) restarts at once when it
// touches 0x180.
//
// Faults (`inject`): every counter covers the next n replies and counts down
// by one for each complete frame the reader receives. A silent reply or a
// forced status replaces the answer and the command is NOT carried out (as if
// the frame was lost or refused); the other faults damage a reply to a command
// that was carried out. With several counters running: silent wins over a
// forced status, which wins over an oversized reply; a wrong start byte, a bad
// BCC and truncation combine; then a byte is dropped and noise is added, in
// that order, to the reply as it goes on the line; the slow first byte
// applies to any reply sent. Dropped bytes and noise stand for a bad line:
// the command was carried out, the host sees a damaged reply.
//
// A card model may report a command as a protocol violation of the host
// (Reply::violation); the reader counts it with the others.
//
// A card model may withhold its reply (no answer frame, as `silent_replies`)
// or delay it (as a slow first byte); a fault injected in the reader wins.
//
// Raw messages: a card may answer a command with "the next k bytes are a raw
// message led by byte b" (Reply::raw_message_length, raw_message_lead), as
// the SSF1101 write takes its data as 0x66, data, XOR rather than as a
// frame. The links then take the next k bytes as one unit whatever they hold
// (frame.h) and hand it to `answer_frame` like a frame; the reader gives it
// to that card (`CardModel::handle_raw`), and the faults count it as one
// reply. A command frame (0xAA) in its place gives the raw message up, as a
// host does that starts the write over; a raw message of the wrong length is
// a violation. Card power off, removal and a restart forget it too.
//
// Reader models: the version text tells them apart. A text beginning
// "RDSPC" (the serial and USB extended reader, kExtendedVersion) or "SRD1"
// (the parallel one, kExtendedParallelVersion) is the extended reader, which
// takes whole 264-byte flash pages in one request; any other text is the
// basic reader (65 bytes). Cards see it in Command::extended_reader.
//
// The flash status request (0x77) on a flash channel (0x6E, 0x6F) with no
// card there answers status 0 and the byte 0xFF: the reader reads the
// status line of an empty slot, which floats high.
//
// Threading: every member function may be called from any thread (one
// internal mutex). Card models are called with that mutex held and must not
// call back into the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvil_sim {

inline constexpr uint8_t kStatusOk = 0x00;
inline constexpr uint8_t kStatusUnknownCommand = 0x82;
inline constexpr uint8_t kStatusNoCard = 0x89;
inline constexpr uint8_t kStatusFrameError = 0x8B;
inline constexpr uint8_t kStatusAddressRange = 0x91;
inline constexpr uint8_t kStatusCodeMismatch = 0x92;

inline constexpr uint8_t kReaderChannel = 0x80;

// Reader command codes.
inline constexpr uint8_t kCmdReadVersion = 0xB0;
inline constexpr uint8_t kCmdWriteConfig = 0xB1;
inline constexpr uint8_t kCmdPowerOn = 0xB2;
inline constexpr uint8_t kCmdPowerOff = 0xB3;
inline constexpr uint8_t kCmdBeep = 0xB4;
inline constexpr uint8_t kCmdCompareSecurityCode = 0xB5;
inline constexpr uint8_t kCmdWriteEeprom = 0xB6;
inline constexpr uint8_t kCmdReadEeprom = 0xB7;
inline constexpr uint8_t kCmdAutoPull = 0xB8;
inline constexpr uint8_t kCmdReadStatus = 0xB9;

// Reader EEPROM addresses.
inline constexpr size_t kUserAreaSize = 0x180;
inline constexpr size_t kConfigAddress = 0x180;
inline constexpr size_t kModeAddress = 0x181;
inline constexpr size_t kSecurityCodeAddress = 0x182;
inline constexpr size_t kSecurityCodeSize = 3;
inline constexpr size_t kValueAddress = 0x185;
inline constexpr size_t kSerialNumberAddress = 0x190;
inline constexpr size_t kSerialNumberSize = 16;

// Version texts of the reader models.
inline constexpr const char* kBasicVersion = "SIM-RDR-V1.0  ";
inline constexpr const char* kExtendedVersion = "RDSPC-SIM-V2.0    ";
inline constexpr const char* kExtendedParallelVersion = "SRD1-SIM-V2.0     ";
// Whether a version text names the extended reader.
bool is_extended_version(const std::string& text);

inline constexpr uint8_t kCmdFlashStatus = 0x77;
inline constexpr uint8_t kFirstFlashChannel = 0x6E;
inline constexpr uint8_t kLastFlashChannel = 0x6F;
inline constexpr uint8_t kEmptySlotStatusByte = 0xFF;

// The baud rate of speed code 1..9; 0 for any other code.
uint32_t baud_for_speed_code(uint8_t code);
// The speed code of a baud rate; 0 when the rate has none.
uint8_t speed_code_for_baud(uint32_t baud);

struct Command {
  uint8_t code;
  std::vector<uint8_t> payload;  // payload[0] = channel byte
  bool extended_reader = false;  // the reader that carries it is the extended model
};

struct Reply {
  uint8_t status = 0;
  std::vector<uint8_t> data{};
  bool withheld = false;  // the card answers nothing: no reply frame at all
  uint32_t delay_ms = 0;  // real milliseconds before the reply's first byte
  // Not empty: the command broke the card's protocol (what it was); the
  // reader counts it among the host's violations.
  std::string violation{};
  // Not 0: the card takes the next this many bytes from the host as a raw
  // message beginning with raw_message_lead (see the top of this file).
  size_t raw_message_length = 0;
  uint8_t raw_message_lead = 0;
};

struct ChannelRange {
  uint8_t first;
  uint8_t last;
};

// A card in a slot. `handle` gets every command whose channel byte lies in
// the range the card was attached for.
class CardModel {
 public:
  virtual ~CardModel() = default;
  virtual Reply handle(const Command&) = 0;
  // The raw message the card asked for with Reply::raw_message_length, whole
  // (its length checked). Cards that never ask need not override it.
  virtual Reply handle_raw(const std::vector<uint8_t>& /*message*/, bool /*extended_reader*/) {
    return {kStatusFrameError, {}};
  }
  // The card contacts lose power (0xB3, or the reader restarts).
  virtual void power_off() {}
  // The channel ranges the card answers when it is inserted (`insert_card`).
  virtual std::vector<ChannelRange> channels() const { return {}; }
};

struct Faults {                 // each counter: applies to the next n replies, then counts down
  int silent_replies = 0;       // no answer at all
  int bad_bcc_replies = 0;      // last byte off by one bit
  int wrong_start_replies = 0;  // first byte 0xAA instead of 0x55
  int forced_status_replies = 0;
  uint8_t forced_status = 0;  // this status, no data
  int slow_replies = 0;
  uint32_t first_byte_delay_ms = 0;  // wait (real ms) before the first byte
  int truncated_replies = 0;         // send only the first 4 bytes of the reply
  int oversized_replies = 0;
  uint16_t oversized_length = 0;  // a well-formed reply with this many data bytes
  int dropped_byte_replies = 0;   // one byte of the reply lost on the line
  size_t dropped_byte_at = 0;     // which (past the end: the last byte)
  int noise_replies = 0;          // bytes the line adds to the reply
  std::vector<uint8_t> noise{};   // these bytes...
  size_t noise_at = 0;            // ...before byte noise_at (0: before the start
                                  // byte; past the end: after the whole frame)
};

// What a link sends back for one command frame.
struct Answer {
  std::vector<uint8_t> frame;        // empty: no answer
  uint32_t first_byte_delay_ms = 0;  // real milliseconds before the first byte
  // Not 0: the host's next this many bytes are a raw message led by
  // raw_message_lead (links tell their frame assembler).
  size_t raw_message_length = 0;
  uint8_t raw_message_lead = 0;
};

class Reader {  // transport-independent model; thread-safe (internal mutex)
 public:
  static constexpr size_t kEepromSize = 512;
  // The record of received frames keeps the newest this many: a reader
  // serving a host for hours keeps no growing history.
  static constexpr size_t kMaxRecordedFrames = 4096;

  explicit Reader(std::string version = kBasicVersion, uint8_t config_byte = 0x04);

  // Handles one whole command frame (or the raw message a card asked for)
  // and returns the whole reply frame (empty: no answer). A restart asked for by 0xB1 happens
  // before it returns. The slow-reply delay is not applied here (links apply it).
  std::vector<uint8_t> process_frame(const std::vector<uint8_t>& frame);

  // For links: handles one frame like `process_frame` but leaves a restart
  // pending until `complete_reply` says the reply has gone out (or was given
  // up).
  Answer answer_frame(const std::vector<uint8_t>& frame);
  void complete_reply();

  uint32_t baud() const;   // current serial speed from the configuration byte
  bool byte_mode() const;  // current parallel mode
  // `count` bytes from `address`; bytes beyond the memory are left out.
  std::vector<uint8_t> eeprom(size_t address, size_t count) const;
  // Bytes beyond the memory are ignored. Touching 0x180 restarts the reader.
  void set_eeprom(size_t address, const std::vector<uint8_t>& bytes);
  void set_version(std::string text);
  // The extended reader model (the version text says it).
  bool extended() const;
  void set_card_state(uint8_t status_byte);  // what 0xB9 reports (default 0)
  bool card_powered() const;
  std::vector<int> beeps() const;  // recorded 0xB4 durations (10 ms units)
  // Every complete frame received, in order (also those with a bad BCC, and
  // the raw messages cards asked for), at most the newest kMaxRecordedFrames.
  std::vector<std::vector<uint8_t>> received_frames() const;
  void clear_received_frames();
  // The frames received since the last call, taken off the record in the
  // same step, so that no frame slips in between reading the record and
  // clearing it.
  std::vector<std::vector<uint8_t>> take_received_frames();
  void inject(const Faults& faults);  // replaces the pending faults
  // Protocol violations of the host: a broken command frame (its BCC, a
  // length that does not match, no channel byte), bytes outside any frame,
  // a frame left unfinished. Links report theirs with count_violation. A
  // host that keeps to the protocol leaves the count at 0; the last one is
  // described for the test that finds it otherwise. (An unknown command is
  // no violation: hosts may drive commands this reader does not model.)
  size_t violations() const;
  std::string last_violation() const;
  void count_violation(std::string what);
  // Commands whose channel byte lies in first..last go to `card`; a later
  // attachment wins where ranges overlap.
  void attach_card(uint8_t first_channel, uint8_t last_channel, std::shared_ptr<CardModel> card);
  // Puts a card in the main slot on the channels it answers (replacing the
  // card inserted before) and sets bit 0 of the card-state byte.
  void insert_card(std::shared_ptr<CardModel> card);
  // Takes the inserted card out and clears bit 0 of the card-state byte.
  void remove_card();
  // Removes every card, attached or inserted (the card-state byte as
  // `remove_card` leaves it when a card was inserted).
  void detach_cards();

 private:
  struct Slot {
    uint8_t first_channel;
    uint8_t last_channel;
    std::shared_ptr<CardModel> card;
  };

  Reply execute(const Command& command, std::shared_ptr<CardModel>* card);
  Reply execute_raw(const std::vector<uint8_t>& message);
  void power_off_cards();
  void remove_inserted_card();
  Reply execute_reader_command(const Command& command);
  Reply read_eeprom(const Command& command) const;
  Reply write_eeprom(const Command& command);
  void restart();

  mutable std::mutex mutex_;
  std::string version_;
  std::vector<uint8_t> eeprom_;
  uint32_t baud_ = 9600;
  bool byte_mode_ = false;
  bool restart_pending_ = false;
  uint8_t card_state_ = 0;
  bool card_powered_ = false;
  std::vector<int> beeps_;
  std::deque<std::vector<uint8_t>> received_frames_;
  Faults faults_;
  size_t violations_ = 0;
  std::string last_violation_;
  std::vector<Slot> slots_;
  std::shared_ptr<CardModel> inserted_;
  // The card waiting for a raw message, and its length (0: none).
  std::shared_ptr<CardModel> raw_card_;
  size_t raw_length_ = 0;
};

}  // namespace corvil_sim
