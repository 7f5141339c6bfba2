// A line of simulated handheld terminals on the master side of a
// pseudo-terminal (or any stream descriptor, such as a modem's far side):
// command and poll packets in, ACK/NAK/EOT and data frames out, with a small
// model of each terminal (file store with uploads and downloads, the tester
// stream, programs, clock, tables, keys, buzzer, power saving, address) and
// fault injection (NAKs, bad checks, silence, scripted replies, faults at the
// k-th block of a transfer, and line faults: lost bytes and noise).
//
// The wire format is implemented here independently of the library, so the
// two check each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace quillon_sim {

// What a terminal answers to a packet.
struct Reply {
  enum class Kind { silence, ack, nak, eot, frame, raw };
  Kind kind = Kind::silence;
  // frame: the unescaped data (escaped and framed when sent). Its bytes are
  // numbered from 0: byte 0 a header byte (the model terminals put their
  // address there), byte 1 the reply letter, then the result byte or text;
  // a poll record is sent as it stands;
  // raw: bytes sent exactly as they stand.
  std::string bytes;

  static Reply silence() { return {}; }
  static Reply ack() { return {Kind::ack, {}}; }
  static Reply nak() { return {Kind::nak, {}}; }
  static Reply eot() { return {Kind::eot, {}}; }
  static Reply frame(std::string data) { return {Kind::frame, std::move(data)}; }
  static Reply raw(std::string wire) { return {Kind::raw, std::move(wire)}; }
};

// A packet the simulator received whole (check verified).
struct Packet {
  bool poll = false;
  uint8_t address = 0;
  uint8_t command = 0;
  std::string data;
};

enum class Power { awake, asleep, roused };

// Faults of the line, each drawn from a generator seeded with `seed` so a
// run can be repeated. Chances are in per mille. The damage stays within
// what the link's checks always see: a data frame loses or gains at most one
// byte of its data (which changes its check: no escaped data byte is 0xFF),
// and a received packet loses at most one byte (which leaves it unanswered).
struct LineFaults {
  // A data frame going out (first send or resend) loses one of its data bytes.
  int drop_frame_byte = 0;
  // A data frame going out gets a noise byte among its data.
  int noise_in_frame = 0;
  // One to three noise bytes go out before a reply.
  int noise_before_reply = 0;
  // A reply is not sent at all.
  int lose_reply = 0;
  // A byte received from the host is lost (at most one per packet).
  int drop_received_byte = 0;
  uint32_t seed = 1;
};

// How often each line fault struck since the faults were set.
struct LineFaultCounts {
  int frame_bytes_dropped = 0;
  int noise_in_frames = 0;
  int noise_before_replies = 0;
  int replies_lost = 0;
  int received_bytes_dropped = 0;
};

// File transfers, as a terminal sees them. An upload sends a terminal file to
// the host: 'U' with the file name (ACK, or EOT when there is no such file),
// then each empty 'Y' is answered with a data frame of the header byte, the
// letter 'Y' and the next block of the file, and once the whole file is
// acknowledged with the header byte and the letter 'Z'. A download receives
// a file: 'L' with the name (ACK), each 'Y' carries an escaped block (ACK),
// and 'Z' stores the file under that name (ACK). 'Y' or 'Z' with no transfer
// in progress is answered with EOT.
//
// The tester download: 'l' with a file name (ACK) makes a terminal listen to
// the tester stream, unacknowledged packets to address 'Z': 'y' with an
// escaped block, 'z' at the end (the listening terminals store the file).
// 'Z' to the terminal's own address then closes it (ACK).
enum class TransferKind { none, upload, download, tester };

// One transfer a terminal took part in, for tests.
struct TransferRecord {
  TransferKind kind = TransferKind::none;
  std::string file;  // the terminal file name
  // The raw (unescaped) size of each block moved: for uploads the blocks the
  // host acknowledged, for downloads and tester streams the blocks stored.
  std::vector<size_t> block_sizes;
  // Upload: the end frame was acknowledged; download: 'Z' stored the file;
  // tester: the 'z' end packet stored it.
  bool completed = false;
};

// The transfer a terminal is in the middle of.
struct Transfer {
  TransferKind kind = TransferKind::none;
  std::string file;
  // Upload: the file being sent; download and tester: the bytes received.
  std::string content;
  // Upload: bytes the host has acknowledged, and the size of the block
  // whose frame awaits the host's ACK (`end_sent`: the end frame does).
  size_t acknowledged = 0;
  size_t block_in_flight = 0;
  bool frame_in_flight = false;
  bool end_sent = false;
};

// Faults of the k-th block of a transfer. Blocks are counted from 1 in each
// transfer: for an upload, the block frames and then the end frame; for a
// download, the 'Y' blocks and then the 'Z' end.
enum class BlockFault {
  nak,      // the block's packet is answered with NAK, not processed
  corrupt,  // upload: the block's frame goes out with a bad check
  silence,  // the block's packet gets no answer
  eot,      // the terminal gives up: EOT, and the transfer is dropped
};

// The tester stream as the line carried it (whether or not a terminal
// listened), from its first 'y' (or the 'l' before it) to its 'z'.
struct TesterStream {
  std::string image;                // the unescaped bytes of every 'y' block
  std::vector<size_t> block_sizes;  // raw bytes of each 'y' block
  // Ticks (the platform clock) between the arrivals of consecutive tester
  // packets, 'y' and 'z' alike.
  std::vector<uint32_t> pauses_ms;
  int bad_blocks = 0;     // 'y' packets whose escaping is not well formed
  bool finished = false;  // the 'z' end packet arrived
};

// The model of one terminal.
struct Terminal {
  Power power = Power::awake;
  // Ignores the wake byte: stays asleep whatever the host does.
  bool never_wakes = false;
  std::map<std::string, std::string> files;
  std::string running_program;
  std::string autoboot_program;
  std::string clock;
  std::string password;
  std::map<uint8_t, std::string> tables;  // by command: 'T', 'C', 'V', 'B'
  std::vector<uint8_t> keys;
  std::vector<int> buzzes;
  uint8_t font = 0;
  std::vector<std::string> data_texts;  // texts of command '0'
  std::deque<std::string> poll_records;
  std::string id = "QT-SIM 1.0";
  // The digits of the 'G' reply, after its header byte and letter.
  std::string ram_report =
      "128064032"
      "0512"
      "0256";
  int max_program_size = 500;
  size_t names_per_listing_reply = 3;
  // Scripted replies by command (0x02 for polls), used once each in order
  // before the model answers.
  std::map<uint8_t, std::deque<Reply>> scripted;

  // Listing in progress ('D' continues it).
  std::vector<std::string> listing;
  size_t listing_next = 0;

  // Raw file bytes per upload block frame. Up to 125 bytes fit the host's
  // 256-byte frame buffer escaped, whatever the bytes.
  size_t upload_block_bytes = 120;
  Transfer transfer;
  std::vector<TransferRecord> transfers;  // oldest first; the last may be in progress
  // Download or tester blocks refused: escaping not well formed, or more
  // than 120 bytes (a download block is answered with NAK).
  int refused_blocks = 0;
};

class TerminalSimulator {
 public:
  // Packets kept on record until taken, and received bytes kept, by default.
  static constexpr size_t kDefaultPacketRecord = 4096;
  static constexpr size_t kReceivedBytesRecord = 64 * 1024;
  // The address byte of the tester's packets, accepted with no terminal
  // simulated there.
  static constexpr uint8_t kTesterWireAddress = 0xDA;

  // Speaks on `master_fd` (not owned). Terminals are added before start()
  // (or between stop() and a new start()).
  // At most `packet_record` packets wait on record; older ones are dropped.
  explicit TerminalSimulator(int master_fd, size_t packet_record = kDefaultPacketRecord);
  ~TerminalSimulator();
  TerminalSimulator(const TerminalSimulator&) = delete;
  TerminalSimulator& operator=(const TerminalSimulator&) = delete;

  void add_terminal(uint8_t address, Terminal terminal = {});
  void start();
  void stop();

  // Runs `f` on the terminal at `address` under the simulator's lock.
  template <class F>
  auto with_terminal(uint8_t address, F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return f(terminal_at(address));
  }
  bool has_terminal(uint8_t address) const;

  void script(uint8_t address, uint8_t command, Reply reply);
  // The next `count` command packets are answered with NAK, unprocessed.
  void nak_next_packets(int count);
  // The next `count` data frames (first sends and resends) carry a bad check.
  void corrupt_next_frames(int count);
  // No answer to anything while set.
  void set_silent(bool silent);
  // Arms `fault` for the `block`-th block (from 1) of the next transfers, on
  // any terminal, for `times` packets (corrupt: frame sends) of that block.
  // Several blocks may be armed; each stays armed until used up.
  void fault_block(int block, BlockFault fault, int times = 1);
  void clear_block_faults();
  // The tester stream since the last clear_log() or the last 'l' before a
  // stream; a 'y' after a finished stream starts a new record.
  TesterStream tester_stream() const;
  // Replaces the line faults and restarts their generator and counts;
  // LineFaults{} ends them.
  void set_line_faults(const LineFaults& faults);
  LineFaultCounts line_fault_counts() const;

  // The packets received since the last call (at most the record's size,
  // the latest ones), taken off the record.
  std::vector<Packet> take_packets();
  // The bytes received since clear_log(), at most the last
  // kReceivedBytesRecord of them.
  std::string received_bytes() const;
  int host_acks() const;
  int host_naks() const;
  int wake_bytes() const;
  void clear_log();

  // What the host did that the protocol does not allow, as a terminal sees
  // it: a byte outside a packet that is none of STX, the wake byte, ACK and
  // NAK; a packet that never ends (no matching check and address byte before
  // the next STX or within 259 bytes); STX followed by neither ESC nor an
  // address; ACK with no frame to acknowledge, or of a frame sent with a
  // bad check; NAK of a frame sent whole and good; a download or tester
  // block escaped in any but the one correct way. Packets that lost a byte
  // to the line faults, and the host's answers to raw scripted replies, are
  // not judged. Kept across clear_log(); tests expect none.
  int violations() const;
  // One line per violation (the first 32), for a test's failure message.
  std::string violation_log() const;
  void clear_violations();

 private:
  enum class ParseState { idle, after_stx, command_byte, command_body };

  void run();
  void drain_stop_request();
  void feed(uint8_t byte);
  bool command_complete(uint8_t address_byte) const;
  void handle(const Packet& packet);
  Reply answer(Terminal& terminal, uint8_t address, const Packet& packet);
  Reply model_answer(Terminal& terminal, uint8_t address, const Packet& packet);
  void send_reply(const Reply& reply);
  void send_frame(const std::string& data);
  void send_bytes(const std::string& bytes);
  bool strikes(int per_mille);
  uint8_t noise_byte();
  void damage_frame(std::string& wire);
  bool drop_received(uint8_t byte);
  Terminal& terminal_at(uint8_t address);
  bool change_address(uint8_t from, uint8_t to);
  Reply transfer_answer(Terminal& terminal, uint8_t address, const Packet& packet);
  Reply upload_step(Terminal& terminal, uint8_t address);
  Reply download_block(Terminal& terminal, const std::string& escaped);
  Reply transfer_end(Terminal& terminal);
  void host_acknowledged();
  void tester_packet(const Packet& packet);
  void violation(const std::string& what);
  // The packet since the last STX, or the one before it (`at_stx`), never
  // ended: a fault of the host's unless the line faults took a byte of it.
  void end_unfinished_packet(bool at_stx);
  static bool is_tester_packet(const Packet& packet);
  bool take_block_fault(const Terminal& terminal, BlockFault fault);

  int fd_;
  int stop_pipe_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<uint8_t, Terminal> terminals_;

  ParseState parse_state_ = ParseState::idle;
  uint8_t command_ = 0;
  std::string body_;
  std::string last_frame_;
  bool frame_pending_ack_ = false;
  // The address of the terminal whose upload frame awaits the host's ACK.
  static constexpr unsigned kNoUploadAwaitingAck = 0x100;
  unsigned upload_awaiting_ack_ = kNoUploadAwaitingAck;

  struct ArmedBlockFault {
    int block;
    BlockFault fault;
    int times;
  };
  std::vector<ArmedBlockFault> block_faults_;
  TesterStream tester_;
  bool tester_seen_packet_ = false;
  uint32_t tester_last_tick_ = 0;

  int naks_to_send_ = 0;
  int frames_to_corrupt_ = 0;
  bool silent_ = false;
  LineFaults line_faults_;
  LineFaultCounts line_fault_counts_;
  std::mt19937 fault_rng_;
  // A byte of the packet being received has been dropped.
  bool dropped_in_packet_ = false;
  // The packet that the latest STX ended had lost a byte.
  bool dropped_before_stx_ = false;
  size_t packet_record_;
  std::deque<Packet> packets_;
  std::string received_;
  int host_acks_ = 0;
  int host_naks_ = 0;
  int wake_bytes_ = 0;
  // The last frame sent: whether its check was good and no byte was lost or
  // added on the line; unknown after a raw reply.
  enum class LastFrame { none, good, bad, unknown };
  LastFrame last_frame_state_ = LastFrame::none;
  int violations_ = 0;
  std::vector<std::string> violation_log_;
};

// The wire forms the simulator sends, exposed for tests and benchmarks.
std::string escape_bytes(const std::string& bytes);
std::string data_frame(const std::string& data);
// The bytes an escaped block stands for; false when `escaped` is not exactly
// what escape_bytes makes of some bytes (a backslash at the end or before a
// byte outside 0x20-0x9F, or a raw byte that should have been escaped), so a
// host that escapes wrongly is caught.
bool unescape_bytes(const std::string& escaped, std::string& bytes);

}  // namespace quillon_sim
