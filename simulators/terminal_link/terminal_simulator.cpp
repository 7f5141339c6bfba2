/*
 * Plays the terminals' side of the line on a thread of its own. run() waits on the line and on a
 * stop pipe, and passes received bytes through drop_received() to feed(), which puts packets
 * together and judges the host's ACKs and NAKs. A whole packet goes to handle(), answer() picks
 * the reply, and send_reply() writes it out, with line faults applied on the way. The thread holds
 * mutex_ while it works through a chunk of bytes, and the public setters and getters take the same
 * lock, so the helpers it calls must not lock again.
 */
#include "terminal_simulator.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <stdexcept>

namespace quillon_sim {
namespace {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kWakeByte = 0x00;
// feed() stores this as the command of a poll packet, so scripted replies to polls are found in
// the same map as those to commands.
constexpr uint8_t kPollKey = kStx;
// A command body longer than this cannot be a packet: data is at most 256
// bytes, plus two check characters and the address.
constexpr size_t kLongestBody = 259;
// A frame whose data (escaped) is longer than this does not fit the host's
// frame buffer with its two check characters: the host may refuse it.
constexpr size_t kLongestFrameData = 254;
constexpr size_t kViolationLogLines = 32;

std::string hex_byte(uint8_t byte) {
  static const char digits[] = "0123456789ABCDEF";
  return std::string("0x") + digits[byte >> 4] + digits[byte & 0x0F];
}

// A check byte travels as two characters, 0x40 plus its high and its low four bits.
bool is_check_char(uint8_t c) {
  return c >= 0x40 && c <= 0x4F;
}

// The check is the low byte of the escaped length plus the sum of the escaped bytes. For "AB" that
// is 2 + 0x41 + 0x42 = 0x85, sent as 0x48 0x45.
std::string frame_with_check(const std::string& escaped, bool corrupt) {
  unsigned sum = static_cast<unsigned>(escaped.size());
  for (char c : escaped) sum += static_cast<uint8_t>(c);
  uint8_t value = static_cast<uint8_t>(sum);
  // Flipping the lowest bit changes the second check character alone and keeps it within
  // 0x40-0x4F: the frame stays well formed but its check is wrong (0x85 becomes 0x84).
  if (corrupt) value = static_cast<uint8_t>(value ^ 0x01);
  std::string wire(1, static_cast<char>(kStx));
  wire += escaped;
  wire += static_cast<char>(0x40 + (value >> 4));
  wire += static_cast<char>(0x40 + (value & 0x0F));
  wire += static_cast<char>(kEtx);
  return wire;
}

}  // namespace

std::string data_frame(const std::string& data) {
  return frame_with_check(escape_bytes(data), false);
}

TerminalSimulator::TerminalSimulator(int master_fd, size_t packet_record)
    : fd_(master_fd), packet_record_(packet_record) {
  // run() polls with no time-out, so stop() needs this pipe to wake it.
  if (pipe(stop_pipe_) != 0) throw std::runtime_error("pipe");
}

TerminalSimulator::~TerminalSimulator() {
  // The thread must end before the pipe it polls is closed, and destroying a std::thread that is
  // still joinable would end the program.
  stop();
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
}

void TerminalSimulator::add_terminal(uint8_t address, Terminal terminal) {
  std::lock_guard<std::mutex> lock(mutex_);
  terminals_[address] = std::move(terminal);
}

// Call stop() before a second start(): assigning over a running std::thread ends the program.
// Parser state, records and armed faults carry over from the earlier run.
void TerminalSimulator::start() {
  thread_ = std::thread([this] { run(); });
}

// Taken off the pipe so that the simulator can be started again.
void TerminalSimulator::drain_stop_request() {
  char byte;
  (void)!::read(stop_pipe_[0], &byte, 1);
}

// Does nothing when no thread runs. Don't call it with mutex_ held: the thread may need the lock
// to finish its chunk, and the join would then wait for ever.
void TerminalSimulator::stop() {
  if (!thread_.joinable()) return;
  const char byte = 0;
  (void)!write(stop_pipe_[1], &byte, 1);
  thread_.join();
}

bool TerminalSimulator::has_terminal(uint8_t address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return terminals_.count(address) > 0;
}

// The caller holds mutex_ and must not keep the reference after releasing it. Locking here would
// deadlock, since with_terminal() and script() already hold the lock.
Terminal& TerminalSimulator::terminal_at(uint8_t address) {
  auto it = terminals_.find(address);
  if (it == terminals_.end()) throw std::out_of_range("no simulated terminal at this address");
  return it->second;
}

void TerminalSimulator::script(uint8_t address, uint8_t command, Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  terminal_at(address).scripted[command].push_back(std::move(reply));
}

void TerminalSimulator::nak_next_packets(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces what is left of an earlier count rather than adding to it; 0 cancels it.
  naks_to_send_ = count;
}

void TerminalSimulator::corrupt_next_frames(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  frames_to_corrupt_ = count;
}

void TerminalSimulator::set_silent(bool silent) {
  std::lock_guard<std::mutex> lock(mutex_);
  silent_ = silent;
}

void TerminalSimulator::set_line_faults(const LineFaults& faults) {
  std::lock_guard<std::mutex> lock(mutex_);
  line_faults_ = faults;
  line_fault_counts_ = {};
  fault_rng_.seed(faults.seed);
  // Lets the new faults strike at once, and lets feed() judge stray bytes again.
  dropped_in_packet_ = false;
}

LineFaultCounts TerminalSimulator::line_fault_counts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return line_fault_counts_;
}

// A chance of 250 strikes on remainders 0 to 249, and 1000 or more strikes every time. A chance of
// 0 draws no number, so turning a fault on or off shifts the random sequence for the others.
bool TerminalSimulator::strikes(int per_mille) {
  if (per_mille <= 0) return false;
  return static_cast<int>(fault_rng_() % 1000) < per_mille;
}

// Line noise: any byte but those that frame or control the link, and 0xFF.
uint8_t TerminalSimulator::noise_byte() {
  // The remainder is 0 to 222, giving 0x20 to 0xFE. An added 0xFF would raise the sum by 255 and
  // the length by 1, 256 in all, and leave the check byte unchanged.
  return static_cast<uint8_t>(0x20 + fault_rng_() % (0xFF - 0x20));
}

// `wire` is STX, escaped data, two check characters, ETX.
void TerminalSimulator::damage_frame(std::string& wire) {
  const size_t data_bytes = wire.size() - 4;
  // At most one of the two faults strikes a frame, and both stay between STX and the check
  // characters. In a wire of 10 bytes the 6 data bytes are at 1 to 6: one of these is erased, or
  // noise goes in at 1 to 7.
  if (data_bytes > 0 && strikes(line_faults_.drop_frame_byte)) {
    wire.erase(1 + fault_rng_() % data_bytes, 1);
    ++line_fault_counts_.frame_bytes_dropped;
  } else if (strikes(line_faults_.noise_in_frame)) {
    wire.insert(1 + fault_rng_() % (data_bytes + 1), 1, static_cast<char>(noise_byte()));
    ++line_fault_counts_.noise_in_frames;
  }
}

bool TerminalSimulator::drop_received(uint8_t byte) {
  // An STX closes the books on the packet before it: its mark moves aside for
  // end_unfinished_packet(true). This comes before the draw, so when the STX itself is dropped the
  // mark belongs to the new packet, whose remaining bytes are then excused.
  if (byte == kStx) {
    dropped_before_stx_ = dropped_in_packet_;
    dropped_in_packet_ = false;
  }
  if (dropped_in_packet_ || !strikes(line_faults_.drop_received_byte)) return false;
  dropped_in_packet_ = true;
  ++line_fault_counts_.received_bytes_dropped;
  return true;
}

std::vector<Packet> TerminalSimulator::take_packets() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Packet> taken(std::make_move_iterator(packets_.begin()),
                            std::make_move_iterator(packets_.end()));
  // The moved-from packets are still elements of the deque and would count against the record's
  // size.
  packets_.clear();
  return taken;
}

std::string TerminalSimulator::received_bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

int TerminalSimulator::host_acks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return host_acks_;
}

int TerminalSimulator::host_naks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return host_naks_;
}

int TerminalSimulator::wake_bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return wake_bytes_;
}

int TerminalSimulator::violations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return violations_;
}

std::string TerminalSimulator::violation_log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string log;
  for (const std::string& line : violation_log_) log += line + "\n";
  return log;
}

void TerminalSimulator::clear_violations() {
  std::lock_guard<std::mutex> lock(mutex_);
  violations_ = 0;
  violation_log_.clear();
}

// The caller holds mutex_. The count goes on after the log is full, so violations() can exceed the
// number of lines.
void TerminalSimulator::violation(const std::string& what) {
  ++violations_;
  if (violation_log_.size() < kViolationLogLines) violation_log_.push_back(what);
}

// The bytes since the packet's STX end with no check and address byte that
// match. A whole packet to a terminal not on this line ends so too (only
// the addresses on the line end a packet here): that one is no fault.
void TerminalSimulator::end_unfinished_packet(bool at_stx) {
  // At an STX, drop_received() has already moved the mark to dropped_before_stx_; otherwise it is
  // still in dropped_in_packet_.
  if (at_stx ? dropped_before_stx_ : dropped_in_packet_) return;
  // Two check characters and an address byte are the least that can end a packet. The sum below is
  // the one command_complete() uses, with the last body byte taken as the address.
  if (body_.size() >= 3) {
    const uint8_t address_byte = static_cast<uint8_t>(body_.back());
    const std::string checked = body_.substr(0, body_.size() - 1);
    const uint8_t high = static_cast<uint8_t>(checked[checked.size() - 2]);
    const uint8_t low = static_cast<uint8_t>(checked[checked.size() - 1]);
    unsigned sum = kStx + kEsc + command_ + address_byte + (checked.size() - 2);
    for (size_t i = 0; i + 2 < checked.size(); ++i) sum += static_cast<uint8_t>(checked[i]);
    const uint8_t v = static_cast<uint8_t>(sum);
    if (address_byte >= 0x80 && high == 0x40 + (v >> 4) && low == 0x40 + (v & 0x0F)) return;
  }
  violation("command " + hex_byte(command_) + ": a packet of " + std::to_string(body_.size()) +
            " bytes after its command byte with no matching check and address");
}

// Clears records only: the parser, a frame awaiting its ACK, the transfers and the violations stay
// as they are.
void TerminalSimulator::clear_log() {
  std::lock_guard<std::mutex> lock(mutex_);
  packets_.clear();
  received_.clear();
  host_acks_ = host_naks_ = wake_bytes_ = 0;
  tester_ = TesterStream{};
  tester_seen_packet_ = false;
}

void TerminalSimulator::run() {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
  for (;;) {
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the line, so a stop request wins over input that is waiting; that input
    // stays unread.
    if (fds[1].revents) {
      drain_stop_request();
      return;
    }
    // poll() returns at once while the line is hung up, so without the pause this loop would spin.
    if (!(fds[0].revents & POLLIN)) {
      // The host side is closed: nothing to read until it reopens.
      usleep(1000);
      continue;
    }
    uint8_t buffer[512];
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) continue;
    // Taken after the read and held for the whole chunk, replies included, so a test sees a
    // chunk's effects complete or not at all.
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the line faults are drawn, so received_bytes() also shows bytes that are
    // then dropped.
    received_.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
    if (received_.size() > kReceivedBytesRecord) {
      received_.erase(0, received_.size() - kReceivedBytesRecord);
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (!drop_received(buffer[i])) feed(buffer[i]);
    }
  }
}

// The state lives in members, so a packet may arrive split over several reads.
void TerminalSimulator::feed(uint8_t byte) {
  switch (parse_state_) {
    case ParseState::idle:
      if (byte == kStx) {
        parse_state_ = ParseState::after_stx;
      } else if (byte == kWakeByte) {
        ++wake_bytes_;
        for (auto& [address, terminal] : terminals_) {
          // The wake byte only rouses a sleeper; answer() makes it awake when the wake command
          // follows.
          if (terminal.power == Power::asleep && !terminal.never_wakes) {
            terminal.power = Power::roused;
          }
        }
      } else if (byte == kAck) {
        ++host_acks_;
        if (last_frame_state_ == LastFrame::none) violation("ACK with no frame to acknowledge");
        if (last_frame_state_ == LastFrame::bad) violation("ACK of a frame sent with a bad check");
        // One ACK settles a frame: a second one is a violation, and a later NAK no longer brings a
        // resend.
        last_frame_state_ = LastFrame::none;
        frame_pending_ack_ = false;
        host_acknowledged();
      } else if (byte == kNak) {
        ++host_naks_;
        if (last_frame_state_ == LastFrame::good) violation("NAK of a frame sent whole and good");
        // Done before the resend, which sets the state for the new copy. After a raw reply the
        // state stays unknown, so the host's next answer is not judged either.
        if (last_frame_state_ != LastFrame::unknown) last_frame_state_ = LastFrame::none;
        // The frame is kept unescaped and built anew, so a resend can be corrupted or damaged
        // again.
        if (frame_pending_ack_ && !silent_) send_frame(last_frame_);
      } else if (!dropped_in_packet_) {
        violation("byte " + hex_byte(byte) + " between packets");
      }
      return;
    case ParseState::after_stx:
      if (byte == kEsc) {
        parse_state_ = ParseState::command_byte;
      } else if (byte >= 0x80) {
        parse_state_ = ParseState::idle;
        // An address byte straight after STX is a poll: 0x81 polls the terminal at address 1.
        handle(Packet{true, static_cast<uint8_t>(byte - 0x80), kPollKey, {}});
      } else {
        // On a second STX the mark of the packet it cut off has already moved to
        // dropped_before_stx_.
        if (!(byte == kStx ? dropped_before_stx_ : dropped_in_packet_)) {
          violation("STX followed by " + hex_byte(byte));
        }
        // A second STX begins a packet of its own, so the state stays after_stx.
        if (byte != kStx) parse_state_ = ParseState::idle;
      }
      return;
    case ParseState::command_byte:
      command_ = byte;
      body_.clear();
      parse_state_ = ParseState::command_body;
      return;
    case ParseState::command_body:
      if (byte == kStx) {
        end_unfinished_packet(true);
        parse_state_ = ParseState::after_stx;
        return;
      }
      // Tested before the byte is added, so a complete body_ holds the data and the two check
      // characters, without the address byte.
      if (command_complete(byte)) {
        parse_state_ = ParseState::idle;
        Packet packet{false, static_cast<uint8_t>(byte - 0x80), command_,
                      body_.substr(0, body_.size() - 2)};
        handle(packet);
        return;
      }
      body_ += static_cast<char>(byte);
      // 256 data bytes, the check characters and the address byte of a terminal not on this line
      // make 259 bytes here, so the 260th is the first to give up.
      if (body_.size() > kLongestBody) {
        end_unfinished_packet(false);
        parse_state_ = ParseState::idle;
      }
      return;
  }
}

// A packet has no end byte: it ends with the address byte of a terminal on
// this line (or of the tester) after two check characters that match. Data
// bytes go out unescaped, so a byte of the data may look like an address
// byte with a matching sum before it; only the addresses really on the line
// end a packet.
bool TerminalSimulator::command_complete(uint8_t address_byte) const {
  // A byte below 0x80 wraps round, 0x41 to 0xC1 for example, and so cannot match a terminal added
  // at an address below 0x80.
  const uint8_t address = static_cast<uint8_t>(address_byte - 0x80);
  if (address_byte != kTesterWireAddress && terminals_.count(address) == 0) return false;
  if (body_.size() < 2) return false;
  const uint8_t high = static_cast<uint8_t>(body_[body_.size() - 2]);
  const uint8_t low = static_cast<uint8_t>(body_[body_.size() - 1]);
  if (!is_check_char(high) || !is_check_char(low)) return false;
  const size_t data_count = body_.size() - 2;
  // Command '7' to address 1 with no data sums to 0x02 + 0x1B + 0x37 + 0x81 + 0 = 0xD5, so the
  // check characters are 0x4D 0x45.
  unsigned sum = kStx + kEsc + command_ + address_byte + data_count;
  for (size_t i = 0; i < data_count; ++i) sum += static_cast<uint8_t>(body_[i]);
  const uint8_t s = static_cast<uint8_t>(sum);
  return high == 0x40 + (s >> 4) && low == 0x40 + (s & 0x0F);
}

void TerminalSimulator::handle(const Packet& packet) {
  if (packet_record_ > 0) {
    if (packets_.size() == packet_record_) packets_.pop_front();
    packets_.push_back(packet);
  }
  // A new packet: the host has moved on from an upload frame it did not
  // acknowledge (it may give up on a frame, or its time-out may end just
  // before the frame does).
  upload_awaiting_ack_ = kNoUploadAwaitingAck;
  // An ACK is now out of place until another frame is sent, but frame_pending_ack_ stays set, so a
  // late NAK still brings the last frame again.
  last_frame_state_ = LastFrame::none;
  // The tester stream is unacknowledged: heard even by a silent line.
  if (is_tester_packet(packet)) {
    tester_packet(packet);
    return;
  }
  // The packet is already on record, but a silent line uses up no scripted replies and no armed
  // NAKs.
  if (silent_) return;
  auto it = terminals_.find(packet.address);
  // Polls can get here: feed() takes a poll to any address, while a command ends only at an
  // address on the line.
  if (it == terminals_.end()) return;
  send_reply(answer(it->second, packet.address, packet));
}

// The order decides what is used up: armed NAKs come first, even for a sleeping terminal, then the
// power state, then scripted replies, then the model. Scripts therefore wait while a terminal
// sleeps, and a scripted reply leaves the model's state untouched.
Reply TerminalSimulator::answer(Terminal& terminal, uint8_t address, const Packet& packet) {
  constexpr uint8_t kWakeCommand = '7';
  if (!packet.poll && naks_to_send_ > 0) {
    --naks_to_send_;
    return Reply::nak();
  }
  if (terminal.power == Power::asleep) return Reply::silence();
  if (terminal.power == Power::roused) {
    if (packet.poll || packet.command != kWakeCommand) return Reply::silence();
    terminal.power = Power::awake;
    return Reply::ack();
  }
  auto scripted = terminal.scripted.find(packet.command);
  if (scripted != terminal.scripted.end() && !scripted->second.empty()) {
    Reply reply = scripted->second.front();
    scripted->second.pop_front();
    return reply;
  }
  return model_answer(terminal, address, packet);
}

void TerminalSimulator::send_reply(const Reply& reply) {
  // An intended silence draws no line faults, so it is never counted as a lost reply.
  if (reply.kind != Reply::Kind::silence) {
    if (strikes(line_faults_.lose_reply)) {
      ++line_fault_counts_.replies_lost;
      if (reply.kind == Reply::Kind::frame) {
        // Lost on the line: the terminal still counts it as sent, the host
        // never saw it.
        last_frame_ = reply.bytes;
        frame_pending_ack_ = true;
        last_frame_state_ = LastFrame::none;
      }
      return;
    }
    if (strikes(line_faults_.noise_before_reply)) {
      std::string noise(1 + fault_rng_() % 3, '\0');
      for (char& c : noise) c = static_cast<char>(noise_byte());
      send_bytes(noise);
      ++line_fault_counts_.noise_before_replies;
    }
  }
  switch (reply.kind) {
    case Reply::Kind::silence:
      return;
    case Reply::Kind::ack:
      send_bytes(std::string(1, static_cast<char>(kAck)));
      return;
    case Reply::Kind::nak:
      send_bytes(std::string(1, static_cast<char>(kNak)));
      return;
    case Reply::Kind::eot:
      send_bytes(std::string(1, static_cast<char>(kEot)));
      return;
    case Reply::Kind::raw:
      // Whatever frames these bytes hold, the host's answers to them are
      // the test's to judge.
      if (reply.bytes.find(static_cast<char>(kEtx)) != std::string::npos) {
        // Without an ETX the bytes hold no whole frame and the state stays as it was.
        last_frame_state_ = LastFrame::unknown;
      }
      send_bytes(reply.bytes);
      return;
    case Reply::Kind::frame:
      last_frame_ = reply.bytes;
      frame_pending_ack_ = true;
      send_frame(reply.bytes);
      return;
  }
}

void TerminalSimulator::send_frame(const std::string& data) {
  bool corrupt = frames_to_corrupt_ > 0;
  if (corrupt) --frames_to_corrupt_;
  // A frame already corrupted by the count does not also use up an armed block fault.
  if (!corrupt && upload_awaiting_ack_ != kNoUploadAwaitingAck) {
    auto uploading = terminals_.find(static_cast<uint8_t>(upload_awaiting_ack_));
    corrupt =
        uploading != terminals_.end() && take_block_fault(uploading->second, BlockFault::corrupt);
  }
  const std::string escaped = escape_bytes(data);
  std::string wire = frame_with_check(escaped, corrupt);
  // Line damage adds or removes exactly one byte, so a changed size is enough to tell that it
  // struck.
  const size_t sent_size = wire.size();
  damage_frame(wire);
  // 254 bytes and two check characters fill 256; beyond that, neither an ACK nor a NAK is held
  // against the host.
  if (escaped.size() > kLongestFrameData) {
    last_frame_state_ = LastFrame::unknown;
  } else {
    last_frame_state_ = corrupt || wire.size() != sent_size ? LastFrame::bad : LastFrame::good;
  }
  send_bytes(wire);
}

// A write may take part of the bytes, so the loop goes on from where it stopped. It retries at
// once after an interruption or a full buffer, and drops the rest on other errors.
void TerminalSimulator::send_bytes(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return;
    }
  }
}

}  // namespace quillon_sim
