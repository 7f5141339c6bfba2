// A line of simulated handheld terminals on the master side of a
// pseudo-terminal: command and poll packets in, ACK/NAK/EOT and data frames
// out, with a small model of each terminal (file store, programs, clock,
// tables, keys, buzzer, power saving, address) and fault injection (NAKs,
// bad checks, silence, scripted replies, and line faults: lost bytes and
// noise).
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
};

class TerminalSimulator {
 public:
  // Packets kept on record until taken, and received bytes kept, by default.
  static constexpr size_t kDefaultPacketRecord = 4096;
  static constexpr size_t kReceivedBytesRecord = 64 * 1024;
  // The address byte of the tester's packets, accepted with no terminal
  // simulated there.
  static constexpr uint8_t kTesterWireAddress = 0xDA;

  // Speaks on `master_fd` (not owned). Terminals are added before start().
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

 private:
  enum class ParseState { idle, after_stx, command_byte, command_body };

  void run();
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

  int naks_to_send_ = 0;
  int frames_to_corrupt_ = 0;
  bool silent_ = false;
  LineFaults line_faults_;
  LineFaultCounts line_fault_counts_;
  std::mt19937 fault_rng_;
  // A byte of the packet being received has been dropped.
  bool dropped_in_packet_ = false;
  size_t packet_record_;
  std::deque<Packet> packets_;
  std::string received_;
  int host_acks_ = 0;
  int host_naks_ = 0;
  int wake_bytes_ = 0;
};

// The wire forms the simulator sends, exposed for tests and benchmarks.
std::string escape_bytes(const std::string& bytes);
std::string data_frame(const std::string& data);

}  // namespace quillon_sim
