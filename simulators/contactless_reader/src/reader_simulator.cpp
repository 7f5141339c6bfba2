#include "contactless_reader_sim/reader_simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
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
  std::deque<CommandFault> faults;
  std::deque<std::pair<uint8_t, CommandFault>> faults_for_command;
  int removal_countdown = -1;  // commands until the card leaves; -1: none planned
  std::vector<ReceivedFrame> frames;
  int start_bytes = 0;
  int naks = 0;
  LineFaults line_faults;
  std::mt19937 line_random{1};
  int dropped = 0;
  int noise = 0;
  int byte_wait_ms = 2000;
  int violations = 0;
  std::vector<std::string> violation_notes;
};

namespace {

// What the reader waits for from the host at each point of an exchange.
enum class Expecting { start_byte, command_body, command_end, go_ahead, receipt };

const char* expecting_name(Expecting expecting) {
  switch (expecting) {
    case Expecting::start_byte:
      return "a start byte";
    case Expecting::command_body:
      return "the rest of a command frame";
    case Expecting::command_end:
      return "ETX after the closing DLE";
    case Expecting::go_ahead:
      return "the go-ahead to a reply";
    case Expecting::receipt:
      return "the receipt (or NAK) of a reply";
  }
  return "?";
}

constexpr size_t kHeaderSize = 3;
constexpr size_t kMaxReplyBody = 159;
constexpr size_t kKeptNotes = 64;

// A reply body the host can take: header, data as long as the length byte
// says, and room for the check within the longest body.
bool well_formed_reply(const std::vector<uint8_t>& body, uint8_t mode) {
  return body.size() >= kHeaderSize && body[2] == body.size() - kHeaderSize &&
         body.size() + check_length(mode) <= kMaxReplyBody;
}

}  // namespace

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
  // The host sent `byte` (or, for nullopt, nothing in time) where the
  // reader expects something else. Counted as a violation of the host's,
  // unless this exchange was already off the protocol through the reader's
  // own doing (a planned fault, a damaged line): the host then reacts to
  // what it saw, and its bytes are not held against it.
  void unexpected(Expecting expecting, std::optional<uint8_t> byte);
  void violation(const char* what);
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
  std::optional<uint8_t> pushed_back_;
  // What one read brought beyond the byte asked for: a frame arrives in a
  // piece or two, and a system call per byte would slow the reader down at
  // high line speeds.
  uint8_t received_[256];
  size_t received_at_ = 0;
  size_t received_end_ = 0;
  bool stopped_ = false;
  // Set when the reader itself left the protocol in this exchange: it sent
  // raw bytes or a malformed reply, or the line lost or added bytes.
  bool off_protocol_ = false;
};

void ReaderSimulator::Link::unexpected(Expecting expecting, std::optional<uint8_t> byte) {
  char note[96];
  if (byte) {
    std::snprintf(note, sizeof note, "%02X where the reader expects %s", *byte,
                  expecting_name(expecting));
  } else {
    std::snprintf(note, sizeof note, "nothing in time where the reader expects %s",
                  expecting_name(expecting));
  }
  violation(note);
}

void ReaderSimulator::Link::violation(const char* note) {
  if (off_protocol_ || stopped_) return;
  std::lock_guard lock(state_.mutex);
  ++state_.violations;
  if (state_.violation_notes.size() < kKeptNotes) state_.violation_notes.emplace_back(note);
}

ReaderSimulator::Link::Read ReaderSimulator::Link::next_byte(int timeout_ms, uint8_t& byte) {
  if (pushed_back_) {
    byte = *pushed_back_;
    pushed_back_.reset();
    return Read::byte;
  }
  if (received_at_ < received_end_) {
    byte = received_[received_at_++];
    return Read::byte;
  }
  pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int wait = kNoLimit;
    if (timeout_ms != kNoLimit) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    int r = poll(fds, 2, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || fds[1].revents) {
      stopped_ = true;
      return Read::stopped;
    }
    if (r == 0) return Read::timed_out;
    ssize_t got = read(fd_, received_, sizeof received_);
    if (got > 0) {
      byte = received_[0];
      received_at_ = 1;
      received_end_ = static_cast<size_t>(got);
      return Read::byte;
    }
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
  if (faults.silent) {
    if (!bytes.empty()) off_protocol_ = true;
    return {};
  }
  if (faults.dropped_per_mille <= 0 && faults.noise_per_mille <= 0) return bytes;
  std::uniform_int_distribution<int> per_mille(0, 999);
  std::uniform_int_distribution<int> any_byte(0, 255);
  std::vector<uint8_t> delivered;
  delivered.reserve(bytes.size() * 2);
  for (uint8_t byte : bytes) {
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
  if (delivered != bytes) off_protocol_ = true;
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
    // Between exchanges only a start byte belongs; anything else (a late
    // receipt or go-ahead) starts nothing. A silent reader hears the start
    // byte and does nothing.
    if (byte != kStx) {
      unexpected(Expecting::start_byte, byte);
      continue;
    }
    if (silent()) continue;
    off_protocol_ = false;
    serve_command();
  }
}

bool ReaderSimulator::Link::receive_body(std::vector<uint8_t>& line, std::vector<uint8_t>& body) {
  const int wait_ms = byte_wait_ms();
  for (;;) {
    uint8_t byte = 0;
    if (next_byte(wait_ms, byte) != Read::byte) {
      unexpected(Expecting::command_body, std::nullopt);
      return false;
    }
    line.push_back(byte);
    if (byte == kDle) {
      if (next_byte(wait_ms, byte) != Read::byte) {
        unexpected(Expecting::command_body, std::nullopt);
        return false;
      }
      line.push_back(byte);
      if (byte != kDle) {
        if (byte != kEtx) unexpected(Expecting::command_end, byte);
        return true;
      }
    }
    body.push_back(byte);
  }
}

void ReaderSimulator::Link::serve_command() {
  CommandFault fault;
  {
    std::lock_guard lock(state_.mutex);
    ++state_.start_bytes;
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
  if (!frame.check_ok) {
    violation("a command frame whose check fails");
    return;
  }
  // A card planned to leave goes once this command is carried out, before
  // its reply, whatever happens to the reply.
  RemovalAfterCommand removal(*this);
  if (fault.silent) return;
  if (fault.raw_reply) {
    off_protocol_ = true;  // whatever the host makes of them
    send(*fault.raw_reply);
    return;
  }

  std::vector<uint8_t> reply_body;
  std::optional<uint8_t> switch_to;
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
      violation("a command frame whose length byte and body disagree");
      reply.status = kStatusBadParameter;
    } else {
      std::lock_guard lock(state_.mutex);
      reply = state_.model.execute(frame.command(), data, switch_to);
    }
    if (reply.data.size() > 255) reply.data.resize(255);
    reply_body = {frame.sequence(), reply.status, static_cast<uint8_t>(reply.data.size())};
    reply_body.insert(reply_body.end(), reply.data.begin(), reply.data.end());
  }
  removal.now();
  if (!well_formed_reply(reply_body, mode)) off_protocol_ = true;
  send_reply(reply_body, mode, fault.corrupted_replies);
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

void ReaderSimulator::Link::send_reply(const std::vector<uint8_t>& body, uint8_t mode,
                                       int corrupted) {
  std::vector<uint8_t> with_check = body;
  const std::vector<uint8_t> check = check_bytes(body, mode);
  with_check.insert(with_check.end(), check.begin(), check.end());
  for (int transmission = 0; transmission < kTransmissions; ++transmission) {
    send({kStx});
    uint8_t answer = 0;
    if (next_byte(kGoAheadWaitMs, answer) != Read::byte) {
      unexpected(Expecting::go_ahead, std::nullopt);
      return;
    }
    if (answer == kStx) {  // the host gave up on this reply and sends a command
      unexpected(Expecting::go_ahead, answer);
      pushed_back_ = answer;
      return;
    }
    // Any other byte is taken as the go-ahead, as a reader does.
    if (answer != kDle) unexpected(Expecting::go_ahead, answer);
    std::vector<uint8_t> sent = with_check;
    if (transmission < corrupted) sent.back() ^= 0x5A;
    send(stuffed(sent));
    if (next_byte(byte_wait_ms(), answer) != Read::byte) {
      unexpected(Expecting::receipt, std::nullopt);
      return;
    }
    if (answer == kNak) {
      std::lock_guard lock(state_.mutex);
      ++state_.naks;
      continue;
    }
    if (answer == kDle) return;
    if (answer == kStx && off_protocol_) {
      // The host did not see this reply as sent and moved on to its next
      // command.
      pushed_back_ = answer;
      return;
    }
    // The reader takes whatever comes here as the receipt: a start byte the
    // host sends too early (its receipt lost) goes unanswered, and the
    // host waits for a go-ahead that never comes.
    unexpected(Expecting::receipt, answer);
    return;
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

int ReaderSimulator::violations() {
  std::lock_guard lock(state_->mutex);
  return state_->violations;
}

std::vector<std::string> ReaderSimulator::violation_notes() {
  std::lock_guard lock(state_->mutex);
  return state_->violation_notes;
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
