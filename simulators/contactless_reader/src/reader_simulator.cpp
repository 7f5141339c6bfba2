/*
 * Runs the reader's end of a serial line on its own thread, with faults that tests can inject.
 * Link waits for a start byte, grants it with DLE, collects and unstuffs the frame, acknowledges
 * it, lets ReaderModel carry it out and sends the reply with up to two repeats. ReaderSimulator's
 * methods are called from other threads, and State's mutex guards what both sides share. Link
 * takes that mutex for short steps and releases it before any line input or output, so a slow host
 * does not block the test.
 */
#include "contactless_reader_sim/reader_simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>
#include <system_error>

#include "reader_model.h"
#include "sim_framing.h"

namespace contactless_sim {

// Extracts the data between the three header bytes and the check. Empty data stands for a zero
// length byte as well as for a body whose size contradicts it, so a caller that cares has to look
// at the body size too.
std::vector<uint8_t> ReceivedFrame::data() const {
  const size_t check = check_length(check_mode);
  if (body.size() < 3 + check) return {};
  const size_t length = body[2];
  if (3 + length + check != body.size()) return {};
  return std::vector<uint8_t>(body.begin() + 3, body.begin() + 3 + static_cast<long>(length));
}

struct ReaderSimulator::State {
  explicit State(DisplayModel display) : model(display) {}
  std::mutex mutex;
  std::condition_variable frame_arrived;
  ReaderModel model;
  // Consumed in order, one per received frame, whatever its command.
  std::deque<CommandFault> faults;
  // Consulted only while `faults` is empty. The first entry for the received command code is used
  // and removed.
  std::deque<std::pair<uint8_t, CommandFault>> faults_for_command;
  int removal_countdown = -1;  // commands until the card leaves; -1: none planned
  std::vector<ReceivedFrame> frames;
  int start_bytes = 0;
  int naks = 0;
  LineFaults line_faults;
  // A fixed default seed; set_line_faults() reseeds it so that a run can be repeated.
  std::mt19937 line_random{1};
  int dropped = 0;
  int noise = 0;
  int byte_wait_ms = 2000;
};

// The reader's end of the line, run on the simulator's thread.
class ReaderSimulator::Link {
 public:
  Link(int fd, State& state) : fd_(fd), state_(state) {
    // The pipe wakes the thread out of poll() when the simulator is being destroyed.
    if (pipe2(stop_pipe_, O_CLOEXEC) != 0) {
      throw std::system_error(errno, std::generic_category(), "pipe2");
    }
  }
  ~Link() {
    close(stop_pipe_[0]);
    close(stop_pipe_[1]);
  }
  // The byte is not read back, so the pipe stays readable and each later poll() sees the stop as
  // well.
  void request_stop() {
    const char byte = 1;
    [[maybe_unused]] ssize_t r = write(stop_pipe_[1], &byte, 1);
  }
  void run();

 private:
  // Real milliseconds the reader waits for the go-ahead to its reply (the
  // host may be sounding a beep of up to 32.76 s before it reads the reply).
  // Its wait for the host in the middle of a frame is State::byte_wait_ms.
  static constexpr int kGoAheadWaitMs = 40000;
  static constexpr int kNoLimit = -1;
  // The first transmission and two repeats.
  static constexpr int kTransmissions = 3;

  enum class Read { byte, timed_out, stopped };
  Read next_byte(int timeout_ms, uint8_t& byte);
  void send(const std::vector<uint8_t>& bytes);
  // The bytes as the line delivers them under the current line faults;
  // empty for a silent reader.
  std::vector<uint8_t> through_line(const std::vector<uint8_t>& bytes);
  bool silent();
  int byte_wait_ms();
  void serve_command();
  bool receive_body(std::vector<uint8_t>& line, std::vector<uint8_t>& body);
  void send_reply(const std::vector<uint8_t>& body, uint8_t mode, int corrupted);
  // Counts a command towards a planned removal of the card, and takes the
  // card out when this command was the last one it sees.
  class RemovalAfterCommand {
   public:
    explicit RemovalAfterCommand(Link& link);
    ~RemovalAfterCommand() { now(); }
    void now();

   private:
    State& state_;
    bool due_ = false;
  };

  int fd_;
  State& state_;
  int stop_pipe_[2] = {-1, -1};
  // A start byte that arrived where an answer was expected. next_byte() hands it out again so that
  // run() sees the new command.
  std::optional<uint8_t> pushed_back_;
  // Once set it stays set, and ends run().
  bool stopped_ = false;
};

// Waits for one byte from the host, a timeout or a stop request. kNoLimit waits indefinitely. On a
// result other than Read::byte, the caller must not use `byte`.
ReaderSimulator::Link::Read ReaderSimulator::Link::next_byte(int timeout_ms, uint8_t& byte) {
  if (pushed_back_) {
    byte = *pushed_back_;
    pushed_back_.reset();
    return Read::byte;
  }
  pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int wait = kNoLimit;
    if (timeout_ms != kNoLimit) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // Recomputed on each pass, so interrupted or failed reads do not extend the deadline.
      wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    int r = poll(fds, 2, wait);
    if (r < 0 && errno == EINTR) continue;
    // A stop request takes precedence over bytes still waiting on the line.
    if (r < 0 || fds[1].revents) {
      stopped_ = true;
      return Read::stopped;
    }
    if (r == 0) return Read::timed_out;
    ssize_t got = read(fd_, &byte, 1);
    if (got == 1) return Read::byte;
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // EIO: no host has the slave side open right now; wait for one.
    if (poll(fds + 1, 1, 20) != 0) {
      stopped_ = true;
      return Read::stopped;
    }
  }
}

std::vector<uint8_t> ReaderSimulator::Link::through_line(const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(state_.mutex);
  const LineFaults& faults = state_.line_faults;
  if (faults.silent) return {};
  // No random numbers are drawn on a clean line, so the sequence after a reseed depends only on
  // the bytes sent with faults active.
  if (faults.dropped_per_mille <= 0 && faults.noise_per_mille <= 0) return bytes;
  std::uniform_int_distribution<int> per_mille(0, 999);
  std::uniform_int_distribution<int> any_byte(0, 255);
  std::vector<uint8_t> delivered;
  // Enough for the worst case, in which each byte is followed by one noise byte.
  delivered.reserve(bytes.size() * 2);
  for (uint8_t byte : bytes) {
    // Draws run from 0 to 999, so 1000 drops everything and 0 nothing. Loss and noise are drawn
    // separately, which means a noise byte can also follow a dropped one.
    if (per_mille(state_.line_random) < faults.dropped_per_mille) {
      ++state_.dropped;
    } else {
      delivered.push_back(byte);
    }
    if (per_mille(state_.line_random) < faults.noise_per_mille) {
      delivered.push_back(static_cast<uint8_t>(any_byte(state_.line_random)));
      ++state_.noise;
    }
  }
  return delivered;
}

bool ReaderSimulator::Link::silent() {
  std::lock_guard lock(state_.mutex);
  return state_.line_faults.silent;
}

int ReaderSimulator::Link::byte_wait_ms() {
  std::lock_guard lock(state_.mutex);
  return state_.byte_wait_ms;
}

void ReaderSimulator::Link::send(const std::vector<uint8_t>& sent) {
  const std::vector<uint8_t> bytes = through_line(sent);
  size_t done = 0;
  while (done < bytes.size()) {
    // write() may accept part of the data, so the loop continues from where it stopped.
    ssize_t r = write(fd_, bytes.data() + done, bytes.size() - done);
    if (r > 0) {
      done += static_cast<size_t>(r);
    } else if (r < 0 && errno != EINTR && errno != EAGAIN) {
      // Gives up on other errors without reporting them; the caller then waits for the host's
      // answer as usual.
      return;
    }
  }
}

void ReaderSimulator::Link::run() {
  while (!stopped_) {
    uint8_t byte = 0;
    if (next_byte(kNoLimit, byte) != Read::byte) continue;
    // Receipts and go-aheads the host sent late, or anything else between
    // frames, are not the start of a command. A silent reader hears the
    // start byte and does nothing.
    if (byte == kStx && !silent()) serve_command();
  }
}

// Collects a frame up to DLE followed by a byte other than DLE. A doubled DLE stands for one data
// byte: A DLE DLE B DLE ETX gives the body A DLE B, while `line` keeps all six bytes. Returns
// false if the host pauses too long or a stop is requested.
bool ReaderSimulator::Link::receive_body(std::vector<uint8_t>& line, std::vector<uint8_t>& body) {
  // The limit applies to each byte, not to the whole frame.
  const int wait_ms = byte_wait_ms();
  for (;;) {
    uint8_t byte = 0;
    if (next_byte(wait_ms, byte) != Read::byte) return false;
    line.push_back(byte);
    if (byte == kDle) {
      if (next_byte(wait_ms, byte) != Read::byte) return false;
      line.push_back(byte);
      if (byte != kDle) return true;
    }
    body.push_back(byte);
  }
}

// Handles one command from the go-ahead to the end of its reply; run() has already consumed the
// start byte. If the frame breaks off, nothing is recorded and no queued fault is used up.
void ReaderSimulator::Link::serve_command() {
  CommandFault fault;
  {
    std::lock_guard lock(state_.mutex);
    ++state_.start_bytes;
    // The fault stays at the front while it counts down. With a count of 2, two start bytes go
    // unanswered, and the third is served with the rest of the same fault.
    if (!state_.faults.empty() && state_.faults.front().ignored_start_bytes > 0) {
      --state_.faults.front().ignored_start_bytes;
      return;
    }
  }
  send({kDle});  // go-ahead
  std::vector<uint8_t> line{kStx};
  std::vector<uint8_t> body;
  if (!receive_body(line, body)) return;

  ReceivedFrame frame;
  uint8_t mode;
  {
    std::lock_guard lock(state_.mutex);
    // Remembered for the whole exchange, so the reply uses the mode the command came in.
    mode = state_.model.check_mode;
    frame.line = line;
    frame.body = body;
    frame.check_mode = mode;
    frame.check_ok = check_verifies(body, mode);
    if (!state_.faults.empty()) {
      fault = state_.faults.front();
      state_.faults.pop_front();
    } else if (frame.check_ok) {
      auto& targeted = state_.faults_for_command;
      const auto match = std::find_if(targeted.begin(), targeted.end(), [&](const auto& entry) {
        return entry.first == frame.command();
      });
      if (match != targeted.end()) {
        fault = match->second;
        targeted.erase(match);
      }
    }
    state_.frames.push_back(frame);
  }
  state_.frame_arrived.notify_all();
  // A command with a bad check is refused at once and not answered.
  send({frame.check_ok ? kDle : kNak});
  if (!frame.check_ok) return;
  // A card planned to leave goes once this command is carried out, before
  // its reply, whatever happens to the reply.
  RemovalAfterCommand removal(*this);
  if (fault.silent) return;
  if (fault.raw_reply) {
    // Sent as it is, with no start byte, handshake, stuffing or check added. Line faults still
    // apply.
    send(*fault.raw_reply);
    return;
  }

  std::vector<uint8_t> reply_body;
  std::optional<uint8_t> switch_to;
  // Replaces everything before the check, sequence number and length included; send_reply() still
  // adds the check. Like the status and data faults below, it keeps the command from being carried
  // out.
  if (fault.reply_body) {
    reply_body = *fault.reply_body;
  } else {
    ReaderReply reply;
    const std::vector<uint8_t> data = frame.data();
    if (fault.status) {
      reply.status = *fault.status;
    } else if (fault.reply_data) {
      reply.data = *fault.reply_data;
    } else if (data.empty() && body.size() != 3 + check_length(mode)) {
      reply.status = kStatusBadParameter;  // length byte and body disagree
    } else {
      std::lock_guard lock(state_.mutex);
      reply = state_.model.execute(frame.command(), data, switch_to);
    }
    // The length travels in a single byte.
    if (reply.data.size() > 255) reply.data.resize(255);
    reply_body = {frame.sequence(), reply.status, static_cast<uint8_t>(reply.data.size())};
    reply_body.insert(reply_body.end(), reply.data.begin(), reply.data.end());
  }
  // Called before the reply so that a host that has read it already finds the card gone.
  removal.now();
  send_reply(reply_body, mode, fault.corrupted_replies);
  // Applied whether or not the host acknowledged the reply.
  if (switch_to) {
    std::lock_guard lock(state_.mutex);
    state_.model.check_mode = *switch_to;
  }
}

ReaderSimulator::Link::RemovalAfterCommand::RemovalAfterCommand(Link& link) : state_(link.state_) {
  std::lock_guard lock(state_.mutex);
  // After remove_card_after(2), the first command lowers the count to 1 and the second to 0, which
  // marks the card as due.
  if (state_.removal_countdown > 0) due_ = --state_.removal_countdown == 0;
}

void ReaderSimulator::Link::RemovalAfterCommand::now() {
  if (!due_) return;
  // Cleared first so that the destructor's call does nothing the second time.
  due_ = false;
  std::lock_guard lock(state_.mutex);
  state_.removal_countdown = -1;
  state_.model.card_side.remove();
}

// Sends STX, waits for the go-ahead, sends the stuffed body and waits for the receipt. A NAK
// starts another round, and after the third the reply is abandoned.
void ReaderSimulator::Link::send_reply(const std::vector<uint8_t>& body, uint8_t mode,
                                       int corrupted) {
  std::vector<uint8_t> with_check = body;
  const std::vector<uint8_t> check = check_bytes(body, mode);
  with_check.insert(with_check.end(), check.begin(), check.end());
  for (int transmission = 0; transmission < kTransmissions; ++transmission) {
    send({kStx});
    uint8_t answer = 0;
    if (next_byte(kGoAheadWaitMs, answer) != Read::byte) return;
    if (answer == kStx) {  // the host gave up on this reply and sends a command
      pushed_back_ = answer;
      return;
    }
    std::vector<uint8_t> sent = with_check;
    // Flips bits in the last check byte, so the check fails while the framing stays intact. With
    // `corrupted` at 2, the third transmission is good; at 3 or more, none is.
    if (transmission < corrupted) sent.back() ^= 0x5A;
    send(stuffed(sent));
    if (next_byte(byte_wait_ms(), answer) != Read::byte) return;
    if (answer != kNak) {
      // The receipt; or, when the host's purge dropped it, the next STX.
      if (answer == kStx) pushed_back_ = answer;
      return;
    }
    // The lock ends with this pass of the loop. The next send() takes the same mutex and would
    // deadlock if it were still held.
    std::lock_guard lock(state_.mutex);
    ++state_.naks;
  }
}

ReaderSimulator::ReaderSimulator(int master_fd, DisplayModel model)
    : state_(std::make_unique<State>(model)), link_(std::make_unique<Link>(master_fd, *state_)) {
  // Started last, because run() uses both state_ and link_.
  thread_ = std::thread([this] { link_->run(); });
}

ReaderSimulator::~ReaderSimulator() {
  // The stop must precede join(), since the thread may be waiting without a limit. Joining here
  // also ensures that state_ and link_ outlive it.
  link_->request_stop();
  thread_.join();
}

void ReaderSimulator::set_card_model(std::shared_ptr<CardModel> card) {
  std::lock_guard lock(state_->mutex);
  state_->model.card = std::move(card);
}

void ReaderSimulator::queue_fault(const CommandFault& fault) {
  std::lock_guard lock(state_->mutex);
  state_->faults.push_back(fault);
}

// Restarts the random sequence, so equal seeds and equal traffic give equal faults. The counts of
// dropped and noise bytes carry on.
void ReaderSimulator::set_line_faults(const LineFaults& faults) {
  std::lock_guard lock(state_->mutex);
  state_->line_faults = faults;
  state_->line_random.seed(faults.seed);
}

int ReaderSimulator::bytes_dropped() {
  std::lock_guard lock(state_->mutex);
  return state_->dropped;
}

int ReaderSimulator::noise_bytes_sent() {
  std::lock_guard lock(state_->mutex);
  return state_->noise;
}

void ReaderSimulator::set_byte_wait_ms(int ms) {
  std::lock_guard lock(state_->mutex);
  state_->byte_wait_ms = ms;
}

uint8_t ReaderSimulator::check_mode() {
  std::lock_guard lock(state_->mutex);
  return state_->model.check_mode;
}

void ReaderSimulator::set_check_mode(uint8_t mode) {
  std::lock_guard lock(state_->mutex);
  state_->model.check_mode = mode;
}

void ReaderSimulator::set_status_text(const std::string& text) {
  std::lock_guard lock(state_->mutex);
  state_->model.status_text = text;
}

std::vector<ReceivedFrame> ReaderSimulator::frames() {
  std::lock_guard lock(state_->mutex);
  return state_->frames;
}

void ReaderSimulator::clear_frames() {
  std::lock_guard lock(state_->mutex);
  state_->frames.clear();
}

// Empties the list under a single lock. Calling frames() and then clear_frames() could lose a
// frame that arrived in between.
std::vector<ReceivedFrame> ReaderSimulator::take_frames() {
  std::lock_guard lock(state_->mutex);
  std::vector<ReceivedFrame> taken;
  taken.swap(state_->frames);
  return taken;
}

// Counts the frames now in the list, including those with a bad check, so clearing or taking
// frames starts the count again. Returns false if the time runs out first.
bool ReaderSimulator::wait_for_frames(size_t count, int timeout_ms) {
  std::unique_lock lock(state_->mutex);
  return state_->frame_arrived.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                        [&] { return state_->frames.size() >= count; });
}

// Includes start bytes ignored because of a fault, but not those that came while the line was set
// silent.
int ReaderSimulator::start_bytes_seen() {
  std::lock_guard lock(state_->mutex);
  return state_->start_bytes;
}

int ReaderSimulator::naks_seen() {
  std::lock_guard lock(state_->mutex);
  return state_->naks;
}

std::array<uint8_t, kMemorySize> ReaderSimulator::memory() {
  std::lock_guard lock(state_->mutex);
  return state_->model.memory;
}

void ReaderSimulator::set_memory(uint16_t offset, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(state_->mutex);
  // Bytes that would fall past the end of memory are discarded.
  for (size_t i = 0; i < bytes.size() && offset + i < kMemorySize; ++i) {
    state_->model.memory[offset + i] = bytes[i];
  }
}

std::array<uint8_t, kClockSize> ReaderSimulator::clock() {
  std::lock_guard lock(state_->mutex);
  return state_->model.clock;
}

void ReaderSimulator::set_clock(const std::array<uint8_t, kClockSize>& clock) {
  std::lock_guard lock(state_->mutex);
  state_->model.clock = clock;
}

std::vector<uint8_t> ReaderSimulator::display_data() {
  std::lock_guard lock(state_->mutex);
  return state_->model.display_data;
}

std::string ReaderSimulator::display_text() {
  std::lock_guard lock(state_->mutex);
  return state_->model.display_text();
}

std::vector<uint16_t> ReaderSimulator::beeps() {
  std::lock_guard lock(state_->mutex);
  return state_->model.beeps;
}

uint8_t ReaderSimulator::port_byte() {
  std::lock_guard lock(state_->mutex);
  return state_->model.port_byte;
}

void ReaderSimulator::set_port_byte(uint8_t value) {
  std::lock_guard lock(state_->mutex);
  state_->model.port_byte = value;
}

}  // namespace contactless_sim

namespace contactless_sim {

void ReaderSimulator::queue_fault_for(uint8_t command, const CommandFault& fault) {
  std::lock_guard lock(state_->mutex);
  state_->faults_for_command.emplace_back(command, fault);
}

// Makes the next such command report `status` without being carried out. Other commands may come
// first, and an entry in the general queue takes precedence.
void ReaderSimulator::fail_next(uint8_t command, uint8_t status) {
  CommandFault fault;
  fault.status = status;
  queue_fault_for(command, fault);
}

void ReaderSimulator::silence_next(int count) {
  // Goes through the general queue, so it silences the next `count` frames whatever they contain.
  // They are still acknowledged and recorded.
  CommandFault fault;
  fault.silent = true;
  for (int i = 0; i < count; ++i) queue_fault(fault);
}

void ReaderSimulator::insert_card(std::shared_ptr<ContactlessCard> card) {
  std::lock_guard lock(state_->mutex);
  state_->model.card_side.insert(std::move(card));
  // A removal planned for an earlier card must not take out the new one.
  state_->removal_countdown = -1;
}

void ReaderSimulator::remove_card() {
  std::lock_guard lock(state_->mutex);
  state_->model.card_side.remove();
  state_->removal_countdown = -1;
}

// Plans the removal for when the given number of valid commands has been received. Zero or less
// removes the card at once, and a new plan replaces the old.
void ReaderSimulator::remove_card_after(int commands) {
  std::lock_guard lock(state_->mutex);
  if (commands <= 0) {
    state_->model.card_side.remove();
    state_->removal_countdown = -1;
  } else {
    state_->removal_countdown = commands;
  }
}

// Returns the live card, shared with the reader, not a snapshot.
std::shared_ptr<ContactlessCard> ReaderSimulator::card() {
  std::lock_guard lock(state_->mutex);
  return state_->model.card_side.card_;
}

void ReaderSimulator::set_sam(std::shared_ptr<ApduDevice> sam) {
  std::lock_guard lock(state_->mutex);
  state_->model.card_side.sam_ = std::move(sam);
}

void ReaderSimulator::set_key_load_codes(const KeyLoadTable& table) {
  std::lock_guard lock(state_->mutex);
  state_->model.card_side.codes_ = table;
}

// Keys are stored per mode and sector, so the same sector can hold a different key under another
// mode. Returns nothing if none was loaded.
std::optional<Key> ReaderSimulator::loaded_key(uint8_t mode, uint8_t sector) {
  std::lock_guard lock(state_->mutex);
  const auto& keys = state_->model.card_side.keys_;
  const auto found = keys.find({mode, sector});
  if (found == keys.end()) return std::nullopt;
  return found->second;
}

void ReaderSimulator::clear_keys() {
  std::lock_guard lock(state_->mutex);
  state_->model.card_side.keys_.clear();
}

int ReaderSimulator::rf_resets() {
  std::lock_guard lock(state_->mutex);
  return state_->model.card_side.rf_resets_;
}

std::vector<uint8_t> ReaderSimulator::control_bits() {
  std::lock_guard lock(state_->mutex);
  const auto& bits = state_->model.card_side.control_bits_;
  return std::vector<uint8_t>(bits.begin(), bits.end());
}

std::vector<uint8_t> ReaderSimulator::configuration() {
  std::lock_guard lock(state_->mutex);
  return state_->model.card_side.configuration_;
}

std::vector<std::vector<uint8_t>> ReaderSimulator::pass_through_commands() {
  std::lock_guard lock(state_->mutex);
  return state_->model.card_side.pass_through_;
}

}  // namespace contactless_sim
