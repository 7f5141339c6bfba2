// A simulated modem between the host's serial port and a far side (a line of
// simulated terminals): it speaks on the master side of a pseudo-terminal
// (`host_fd`) and reaches the far side through another stream descriptor
// (`far_fd`, for example one end of a socket pair).
//
// Command mode: the host types command lines ending in CR ("AT..."), echoed
// back character by character while echo is on (ATE1, the default; ATE0 turns
// it off), and each answered with a result line framed by CR LF on both sides
// ("\r\nOK\r\n"). Commands: E0/E1 echo, D<number> dial (answered "CONNECT
// 9600" once the far side picks up, then data mode; a number ending in ';'
// answers OK and stays in command mode), H hang up, O back to data mode while
// connected (NO CARRIER when not), Z reset, I identification (a text line,
// then OK), Sn=v and Sn? registers, &F factory settings; anything else
// answers ERROR. A line of more than 255 characters answers ERROR.
//
// Data mode: bytes pass unchanged both ways. The escape to command mode (the
// call stays up) is three '+' with the guard time of silence before the
// first and after the third, and at most `max_plus_gap_ms` between two of
// them; the '+' go on to the far side as data, as on a real modem. The guard
// time is register S12 in fiftieths of a second. All times are ticks of the
// platform clock, so a test's scaled clock scales them.
//
// Test API: scripted answers for the next command line that begins with a
// given text, the command lines received, the mode, the escapes seen, and
// events of the far side (RING, the far side hanging up).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "at_command.h"

namespace quillon_sim {

enum class ModemMode { command, data };

// An answer scripted by a test, in place of the modem's own.
struct ModemReply {
  // Sent exactly as they stand (line() adds the CR LF framing).
  std::string bytes;
  // Ticks the modem waits before answering (a slow dial, say); it reads
  // nothing from the host meanwhile.
  uint32_t delay_ms = 0;

  // A result line: "\r\n" text "\r\n".
  static ModemReply line(const std::string& text, uint32_t delay_ms = 0) {
    return {"\r\n" + text + "\r\n", delay_ms};
  }
  static ModemReply raw(std::string bytes) { return {std::move(bytes), 0}; }
  static ModemReply silence() { return {}; }
};

// The escape from data mode. The guard time is also register S12, in units
// of 20 ticks (S12=5 by default). The default guard is short enough for a
// host that waits 300 ms around each '+' on a loaded machine.
struct EscapeTiming {
  uint32_t guard_ms = 100;
  uint32_t max_plus_gap_ms = 1000;
};

class ModemSimulator {
 public:
  static constexpr size_t kLongestCommandLine = 255;
  // What the record keeps, the latest, however long the modem serves.
  static constexpr size_t kCommandLinesRecord = 4096;
  static constexpr size_t kPassedBytesRecord = 64 * 1024;
  static constexpr uint32_t kTicksPerS12Unit = 20;

  // Neither descriptor is owned.
  ModemSimulator(int host_fd, int far_fd);
  ~ModemSimulator();
  ModemSimulator(const ModemSimulator&) = delete;
  ModemSimulator& operator=(const ModemSimulator&) = delete;

  void start();
  void stop();

  // The next command line that begins with `prefix` (compared without
  // regard to case, from the start of the line as received: "ATD" matches
  // "atdt555") gets `reply` instead of the modem's answer, and changes
  // nothing in the modem. Several scripts for one prefix are used in order.
  void script(const std::string& prefix, ModemReply reply);
  // The line sent once a dial or ATO connects; "CONNECT 9600" by default.
  void set_connect_text(const std::string& text);
  // Sets the guard time (and S12 to match, rounded down) and the largest gap
  // between two '+'.
  void set_escape_timing(const EscapeTiming& timing);
  EscapeTiming escape_timing() const;

  // A call comes in: RING goes to the host (in command mode only).
  void ring();
  // The far side hangs up: NO CARRIER goes to the host, the modem is back in
  // command mode with no call.
  void drop_carrier();

  // The command lines received (without their CR), oldest first; at most
  // kCommandLinesRecord, the latest.
  std::vector<std::string> command_lines() const;
  ModemMode mode() const;
  bool connected() const;
  bool echo() const;
  // Times the +++ escape was recognised.
  int escapes() const;
  // The number of the last dial, as typed after D.
  std::string dialled() const;
  // The bytes passed from the host to the far side, and back, in data mode
  // (at most the last kPassedBytesRecord of each).
  std::string to_far_side() const;
  std::string from_far_side() const;
  void clear_log();

 private:
  void run();
  int wait_timeout_ms() const;
  void timers_due();
  void host_bytes(const char* bytes, size_t count);
  void command_byte(char c);
  void data_byte(char c, uint32_t now);
  void execute_line(const std::string& line);
  // Carries out one command; false when it is refused (ERROR). `result` is
  // set when the command ends the line with its own result (CONNECT).
  bool execute(const AtCommand& command, std::string& result, std::string& info);
  void go_online();
  void hang_up();
  void reset();
  void send_line(const std::string& text);
  void send_host(const std::string& bytes);
  void send_far(const std::string& bytes);

  int host_fd_;
  int far_fd_;
  int stop_pipe_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex mutex_;

  bool far_open_ = true;  // read by the modem's thread only
  ModemMode mode_ = ModemMode::command;
  bool connected_ = false;
  bool echo_ = true;
  std::map<int, int> registers_;
  // The timing set by the test: what ATZ and AT&F restore.
  EscapeTiming profile_;
  uint32_t guard_ms_ = EscapeTiming{}.guard_ms;
  std::string connect_text_ = "CONNECT 9600";
  std::string line_;
  bool line_too_long_ = false;

  // Data mode: the tick of the last byte from the host, and the '+' run.
  uint32_t last_host_byte_tick_ = 0;
  int pluses_ = 0;

  // A scripted answer waiting for its delay to pass.
  bool reply_pending_ = false;
  std::string pending_reply_;
  uint32_t pending_since_tick_ = 0;
  uint32_t pending_delay_ms_ = 0;

  std::deque<std::pair<std::string, ModemReply>> scripts_;
  std::vector<std::string> command_lines_;
  int escapes_ = 0;
  std::string dialled_;
  std::string to_far_;
  std::string from_far_;
};

}  // namespace quillon_sim
