// The thread that serves the simulated reader on one pseudo-terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "corvil_sim/frame.h"
#include "corvil_sim/links.h"
#include "corvil_sim/reader.h"
#include "platform/pseudo_terminal.h"
#include "platform/wire_log.h"

namespace corvil_sim {

class PtyServer {
 public:
  // `check_host_speed`: drop every byte that arrives while the host's line
  // speed differs from the reader's (a serial reader; not the USB channel).
  PtyServer(Reader& reader, bool check_host_speed, LinePace pace = LinePace::kInstant);
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  const std::string& device_path() const { return pty_.slave_path(); }

 private:
  using SteadyClock = std::chrono::steady_clock;

  void run();
  void take_bytes(const uint8_t* bytes, size_t count);
  void answer(const std::vector<uint8_t>& frame);
  // Blocks up to `ms` real milliseconds; false when the server is stopping.
  bool pause_unless_stopping(int ms);
  // Blocks until `when`; false when the server is stopping.
  bool wait_until(SteadyClock::time_point when);
  // Time the line takes for `bytes` bytes at the reader's speed.
  SteadyClock::duration wire_time(size_t bytes) const;
  // Writes the reply; gives up when the host has read nothing for
  // kStallDiscardMs (its input queue is full) or the server is stopping.
  void write_reply(const std::vector<uint8_t>& frame);

  Reader& reader_;
  const bool check_host_speed_;
  const LinePace pace_;
  platform::PseudoTerminal pty_;
  int stop_fds_[2] = {-1, -1};  // pipe: written once to stop the thread
  FrameAssembler assembler_;
  SteadyClock::time_point last_byte_time_;
  SteadyClock::time_point frame_start_time_;  // first byte of the frame being read
  platform::WireLog log_{"CORVIL_SIM_DEBUG"};
  std::thread thread_;
};

}  // namespace corvil_sim
