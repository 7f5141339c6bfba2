/*
 * Plays a modem between a host descriptor and a far descriptor, on one thread that polls both
 * along with a stop pipe. In command mode, host bytes gather into lines that are answered by a
 * script or by the AT interpreter; in data mode they pass to the far side while a count of '+'
 * characters watches for the escape back. One mutex guards the state: the public methods and the
 * thread's loop take it, and the private helpers rely on it being held. Timing goes through the
 * platform clock's ticks, with a delayed reply and the guard time as the two deadlines.
 */
#include "modem_simulator.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "platform/clock.h"

namespace quillon_sim {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kBackspace = 0x08;
constexpr int kEscapeCharRegister = 2;
constexpr int kGuardTimeRegister = 12;
// An escape character register above this value turns the +++ escape off.
constexpr int kEscapeDisabledAbove = 127;
constexpr const char* kIdentification = "QSIM MODEM 1.0";

bool equal_ignoring_case(char a, char b) {
  return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

// Appends, then drops the oldest bytes over the limit: "abc" plus "def" with a limit of 4 leaves
// "cdef".
void keep_latest(std::string& record, const std::string& bytes, size_t limit) {
  record += bytes;
  if (record.size() > limit) record.erase(0, record.size() - limit);
}

bool begins_with(const std::string& line, const std::string& prefix) {
  return line.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), line.begin(), equal_ignoring_case);
}

// A register value or number: up to three digits, at most 255.
bool parse_byte(const std::string& digits, int& value) {
  // The length is checked before the conversion, so the number cannot overflow an int. 256 to 999
  // are still refused below, and value is then already overwritten.
  if (digits.empty() || digits.size() > 3) return false;
  value = std::stoi(digits);
  return value <= 255;
}

// Goes on after a partial write and tries again when interrupted or when the descriptor is full.
// Any other error drops the rest without a report.
void write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return;
    }
  }
}

}  // namespace

ModemSimulator::ModemSimulator(int host_fd, int far_fd) : host_fd_(host_fd), far_fd_(far_fd) {
  if (pipe(stop_pipe_) != 0) throw std::runtime_error("pipe");
  reset();
}

ModemSimulator::~ModemSimulator() {
  stop();
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
}

void ModemSimulator::start() {
  thread_ = std::thread([this] { run(); });
}

// Does nothing if the thread was never started or has been joined, so the destructor can call it
// after an explicit stop().
void ModemSimulator::stop() {
  if (!thread_.joinable()) return;
  const char byte = 0;
  (void)!write(stop_pipe_[1], &byte, 1);
  thread_.join();
}

// Each script answers one line and is then removed. If several prefixes fit, the one added first
// is used.
void ModemSimulator::script(const std::string& prefix, ModemReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  scripts_.emplace_back(prefix, std::move(reply));
}

void ModemSimulator::set_connect_text(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  connect_text_ = text;
}

// The profile outlives a reset, while guard_ms_ is the value in force and can be changed through
// S12. The register is rounded down and capped at 255: in units of 20 ms, a guard time of 110 ms
// reads as 5 although 110 ms still applies.
void ModemSimulator::set_escape_timing(const EscapeTiming& timing) {
  std::lock_guard<std::mutex> lock(mutex_);
  profile_ = timing;
  guard_ms_ = timing.guard_ms;
  registers_[kGuardTimeRegister] =
      static_cast<int>(std::min<uint32_t>(timing.guard_ms / kTicksPerS12Unit, 255));
}

EscapeTiming ModemSimulator::escape_timing() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {guard_ms_, profile_.max_plus_gap_ms};
}

void ModemSimulator::ring() {
  std::lock_guard<std::mutex> lock(mutex_);
  // While online the text would land among the passed data, so a ring is dropped then.
  if (mode_ == ModemMode::command) send_line("RING");
}

void ModemSimulator::drop_carrier() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!connected_) return;
  hang_up();
  send_line("NO CARRIER");
}

std::vector<std::string> ModemSimulator::command_lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return command_lines_;
}

ModemMode ModemSimulator::mode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mode_;
}

bool ModemSimulator::connected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connected_;
}

bool ModemSimulator::echo() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return echo_;
}

int ModemSimulator::escapes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return escapes_;
}

std::string ModemSimulator::dialled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dialled_;
}

std::string ModemSimulator::to_far_side() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return to_far_;
}

std::string ModemSimulator::from_far_side() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return from_far_;
}

// Clears only what was recorded; the mode, the registers and waiting scripts stay.
void ModemSimulator::clear_log() {
  std::lock_guard<std::mutex> lock(mutex_);
  command_lines_.clear();
  escapes_ = 0;
  dialled_.clear();
  to_far_.clear();
  from_far_.clear();
}

void ModemSimulator::run() {
  for (;;) {
    bool answering;
    int timeout_ms;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      answering = reply_pending_;
      // Worked out under the lock, which is released before poll so that other threads can use the
      // modem while it waits.
      timeout_ms = wait_timeout_ms();
    }
    // While a delayed answer is pending the host is not read.
    pollfd fds[3] = {{answering ? -1 : host_fd_, POLLIN, 0},
                     {far_open_ ? far_fd_ : -1, POLLIN, 0},
                     {stop_pipe_[0], POLLIN, 0}};
    const int r = ::poll(fds, 3, timeout_ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[2].revents) {
      char byte;  // taken off the pipe, so that the modem can start again
      (void)!::read(stop_pipe_[0], &byte, 1);
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Deadlines are settled before new bytes are read. If the guard time after "+++" has passed
    // and a byte has just arrived, that byte is then taken as a command and not as data that
    // cancels the escape.
    timers_due();
    char buffer[512];
    if (fds[0].revents & POLLIN) {
      const ssize_t n = ::read(host_fd_, buffer, sizeof buffer);
      if (n > 0) host_bytes(buffer, static_cast<size_t>(n));
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      // The host side is closed; the pseudo-terminal keeps it open, so this
      // lasts only while a host reopens it.
      ::poll(fds + 2, 1, 1);
    }
    if (fds[1].revents & POLLIN) {
      const ssize_t n = ::read(far_fd_, buffer, sizeof buffer);
      // In command mode the far side is still read, but its bytes are thrown away.
      if (n > 0 && mode_ == ModemMode::data) {
        const std::string bytes(buffer, static_cast<size_t>(n));
        keep_latest(from_far_, bytes, kPassedBytesRecord);
        send_host(bytes);
      } else if (n == 0) {
        far_open_ = false;
      }
    } else if (fds[1].revents & (POLLHUP | POLLERR)) {
      far_open_ = false;
    }
    // Both ways of losing the far side lead here. hang_up clears connected_, so the host is told
    // once; far_open_ stays false, so later dialling gets NO CARRIER.
    if (!far_open_ && connected_) {
      hang_up();
      send_line("NO CARRIER");
    }
  }
}

// The real time to block for: until a delayed answer is due, or until the
// guard time after a third '+' has passed; otherwise no limit.
int ModemSimulator::wait_timeout_ms() const {
  platform::Clock& clock = platform::clock();
  auto until = [&](uint32_t since_tick, uint32_t span) {
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ticks.
    const uint32_t spent = clock.tick_ms() - since_tick;
    return spent >= span ? 0 : clock.real_wait_ms(span - spent);
  };
  if (reply_pending_) return until(pending_since_tick_, pending_delay_ms_);
  if (mode_ == ModemMode::data && pluses_ == 3) return until(last_host_byte_tick_, guard_ms_);
  return -1;
}

void ModemSimulator::timers_due() {
  const uint32_t now = platform::tick_ms();
  if (reply_pending_ && now - pending_since_tick_ >= pending_delay_ms_) {
    // Cleared before sending, so the reply goes out once and the loop reads the host again.
    reply_pending_ = false;
    send_host(pending_reply_);
  }
  if (mode_ == ModemMode::data && pluses_ == 3 && now - last_host_byte_tick_ >= guard_ms_) {
    pluses_ = 0;
    mode_ = ModemMode::command;
    ++escapes_;
    send_line("OK");
  }
}

// The mode is looked at for each byte, since a carriage return can connect in the middle of a
// read: what follows it in the same buffer is already data. Data bytes are gathered and sent on in
// one piece, including the '+' characters of an escape.
void ModemSimulator::host_bytes(const char* bytes, size_t count) {
  const uint32_t now = platform::tick_ms();
  std::string data;
  for (size_t i = 0; i < count; ++i) {
    if (mode_ == ModemMode::data) {
      data_byte(bytes[i], now);
      data += bytes[i];
    } else {
      command_byte(bytes[i]);
    }
  }
  if (!data.empty()) {
    keep_latest(to_far_, data, kPassedBytesRecord);
    send_far(data);
  }
}

// Counts towards the escape: silence of at least the guard time, then three escape characters with
// no gap above the allowed one. With a guard time of 100 ms, a '+' after 150 ms counts as 1 and
// two more close behind make 3. The silence needed afterwards is checked in timers_due.
void ModemSimulator::data_byte(char c, uint32_t now) {
  const uint32_t silence = now - last_host_byte_tick_;
  last_host_byte_tick_ = now;
  const int escape_char = registers_[kEscapeCharRegister];
  if (escape_char > kEscapeDisabledAbove || static_cast<uint8_t>(c) != escape_char) {
    pluses_ = 0;
    return;
  }
  // A fourth '+' close behind the third does not count on: it falls to the branch below and resets
  // the count to 0, so "++++" is plain data.
  const bool follows_plus = pluses_ > 0 && pluses_ < 3 && silence <= profile_.max_plus_gap_ms;
  if (follows_plus) {
    ++pluses_;
  } else {
    pluses_ = silence >= guard_ms_ ? 1 : 0;
  }
}

void ModemSimulator::command_byte(char c) {
  // The echo goes out before the byte is acted on, so an echoed carriage return comes ahead of the
  // result it causes.
  if (echo_) send_host(std::string(1, c));
  if (c == kCr) {
    const std::string line = line_;
    line_.clear();
    execute_line(line);
    line_too_long_ = false;
  } else if (c == kBackspace) {
    if (!line_.empty()) line_.pop_back();
  } else if (c != kLf) {
    if (line_.size() < kLongestCommandLine) {
      line_ += c;
    } else {
      line_too_long_ = true;
    }
  }
}

void ModemSimulator::execute_line(const std::string& line) {
  if (line.empty()) return;
  // The oldest line makes room for the new one, which is recorded even if it turns out not to be a
  // command.
  if (command_lines_.size() == kCommandLinesRecord) command_lines_.erase(command_lines_.begin());
  command_lines_.push_back(line);
  auto scripted = std::find_if(scripts_.begin(), scripts_.end(),
                               [&](const auto& s) { return begins_with(line, s.first); });
  if (scripted != scripts_.end()) {
    pending_reply_ = scripted->second.bytes;
    pending_delay_ms_ = scripted->second.delay_ms;
    pending_since_tick_ = platform::tick_ms();
    reply_pending_ = true;
    scripts_.erase(scripted);
    // With a delay of 0 this answers at once, ahead of any further bytes from the same read.
    timers_due();
    return;
  }
  const auto commands = parse_at_line(line);
  if (!commands) return;  // not a command line: a modem ignores it
  // Checked after parsing, so an overlong line that is no command stays unanswered like any other.
  if (line_too_long_) {
    send_line("ERROR");
    return;
  }
  // Information texts are held back until the line's outcome is known, and an error discards them.
  // Commands run from left to right and are not undone: a line with E0 and then V0 switches the
  // echo off and still ends in ERROR.
  std::vector<std::string> info;
  for (const AtCommand& command : *commands) {
    std::string result;
    std::string text;
    const bool done = execute(command, result, text);
    if (!text.empty()) info.push_back(text);
    if (!done) {
      send_line("ERROR");
      return;
    }
    if (!result.empty()) {
      for (const auto& i : info) send_line(i);
      send_line(result);
      return;  // a connection ends the line
    }
  }
  for (const auto& i : info) send_line(i);
  send_line("OK");
}

// Returns false for ERROR. A result that is not empty replaces the OK and ends the line; info is
// printed ahead of the final result.
bool ModemSimulator::execute(const AtCommand& command, std::string& result, std::string& info) {
  const std::string& name = command.name;
  const std::string& arg = command.argument;
  // A missing argument means 0, so a bare E turns the echo off and a bare H hangs up.
  const bool zero = arg.empty() || arg == "0";
  if (name == "E") {
    if (!zero && arg != "1") return false;
    echo_ = arg == "1";
    return true;
  }
  if (name == "D") {
    if (connected_) return false;
    dialled_ = arg;
    if (!arg.empty() && arg.back() == ';') return true;  // dial and stay in command mode
    if (!far_open_) {
      result = "NO CARRIER";  // nobody picks up
      return true;
    }
    connected_ = true;
    // The mode changes before execute_line sends the connect text, so the host's next byte is
    // data.
    go_online();
    result = connect_text_;
    return true;
  }
  if (name == "O") {
    if (!zero) return false;
    if (!connected_) {
      result = "NO CARRIER";
      return true;
    }
    go_online();
    result = connect_text_;
    return true;
  }
  if (name == "H") {
    if (!zero && arg != "1") return false;
    if (zero) hang_up();
    return true;
  }
  if (name == "Z") {
    // reset() does not touch the call, so Z has to hang up itself, whereas &F keeps a connection.
    hang_up();
    reset();
    return true;
  }
  if (name == "&F") {
    reset();
    return true;
  }
  if (name == "I") {
    info = kIdentification;
    return true;
  }
  if (name == "S") {
    // For "12=5" the mark is at 2, so the number is 12 and the value 5; with 20 ms units the guard
    // time becomes 100 ms. For "12?" the register is printed in three digits.
    const size_t mark = arg.find_first_of("=?");
    int number = 0;
    if (!parse_byte(arg.substr(0, mark), number)) return false;
    if (mark == std::string::npos) return true;  // selects the register
    if (arg[mark] == '?') {
      char text[8];
      // Reading a register that was never set creates it with 0 and prints "000".
      std::snprintf(text, sizeof text, "%03d", registers_[number]);
      info = text;
      return true;
    }
    int value = 0;
    if (!parse_byte(arg.substr(mark + 1), value)) return false;
    registers_[number] = value;
    if (number == kGuardTimeRegister) guard_ms_ = static_cast<uint32_t>(value) * kTicksPerS12Unit;
    return true;
  }
  // Verbose results without quiet mode are all this modem speaks; the
  // speaker, dial progress and line-signal settings change nothing here.
  if (name == "V") return arg.empty() || arg == "1";
  if (name == "Q") return zero;
  if (name == "X" || name == "M" || name == "L" || name == "&C" || name == "&D" || name == "&K" ||
      name == "&W") {
    return arg.size() <= 1;
  }
  return false;
}

void ModemSimulator::go_online() {
  mode_ = ModemMode::data;
  pluses_ = 0;
  // The guard time before the first '+' is measured from here until the host sends something, so
  // an escape straight after connecting is not taken.
  last_host_byte_tick_ = platform::tick_ms();
}

void ModemSimulator::hang_up() {
  connected_ = false;
  mode_ = ModemMode::command;
  pluses_ = 0;
}

// Goes back to the profile's guard time, dropping any change made through S12. The constructor
// relies on this to fill the registers.
void ModemSimulator::reset() {
  echo_ = true;
  registers_.clear();
  registers_[kEscapeCharRegister] = '+';
  registers_[3] = kCr;
  registers_[4] = kLf;
  registers_[5] = kBackspace;
  guard_ms_ = profile_.guard_ms;
  registers_[kGuardTimeRegister] =
      static_cast<int>(std::min<uint32_t>(guard_ms_ / kTicksPerS12Unit, 255));
}

void ModemSimulator::send_line(const std::string& text) {
  send_host("\r\n" + text + "\r\n");
}

void ModemSimulator::send_host(const std::string& bytes) {
  write_all(host_fd_, bytes);
}

void ModemSimulator::send_far(const std::string& bytes) {
  write_all(far_fd_, bytes);
}

}  // namespace quillon_sim
