#include "pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>

#include "corvil_sim/links.h"

namespace corvil_sim {
namespace {

constexpr size_t kReadChunk = 512;
// Back-off after the master reported a hang-up without data, so a missing
// host never turns the loop into a spin.
constexpr int kHangupBackoffMs = 20;

}  // namespace

PtyServer::PtyServer(Reader& reader, bool check_host_speed, LinePace pace)
    : reader_(reader), check_host_speed_(check_host_speed), pace_(pace) {
  if (::pipe2(stop_fds_, O_CLOEXEC) != 0)
    throw std::system_error(errno, std::generic_category(), "pipe2");
  // Non-blocking so a host that stops reading can never wedge the thread.
  const int master = pty_.master_fd();
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  // Started last, because run() uses the pipe and the non-blocking master from its first round.
  thread_ = std::thread([this] { run(); });
}

// The byte is never read back, so the pipe stays readable and later waits see the stop as well.
// The pipe may be closed only after the join, as the thread polls it until then.
PtyServer::~PtyServer() {
  const char stop = 1;
  while (::write(stop_fds_[1], &stop, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
  ::close(stop_fds_[0]);
  ::close(stop_fds_[1]);
}

bool PtyServer::pause_unless_stopping(int ms) {
  return wait_until(SteadyClock::now() + std::chrono::milliseconds(ms));
}

// The remaining time is worked out afresh in each round, so an interrupted wait does not start
// over. ppoll is used for its fine resolution: one byte at 115200 baud lasts only about 87
// microseconds.
bool PtyServer::wait_until(SteadyClock::time_point when) {
  for (;;) {
    const auto left = when - SteadyClock::now();
    if (left <= SteadyClock::duration::zero()) return true;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(ns / 1000000000),
                           static_cast<long>(ns % 1000000000)};
    pollfd p{stop_fds_[0], POLLIN, 0};
    const int r = ::ppoll(&p, 1, &timeout, nullptr);
    if (r > 0) return false;
    if (r < 0 && errno != EINTR) return false;
  }
}

PtyServer::SteadyClock::duration PtyServer::wire_time(size_t bytes) const {
  // Start bit, eight data bits, stop bit.
  const auto bit_times = static_cast<int64_t>(bytes) * 10;
  // One byte at 9600 baud gives 10 * 1000000000 / 9600 = 1041666 ns.
  return std::chrono::duration_cast<SteadyClock::duration>(
      std::chrono::nanoseconds(bit_times * 1000000000 / reader_.baud()));
}

void PtyServer::run() {
  const int master = pty_.master_fd();
  uint8_t buffer[kReadChunk];
  for (;;) {
    int timeout_ms = -1;
    if (assembler_.in_frame()) {
      const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() -
                                                                              last_byte_time_);
      if (idle.count() > kStallDiscardMs) {
        log_.note("partial frame stalled; discarded");
        reader_.count_violation("a command frame left unfinished");
        assembler_.reset();
      } else {
        timeout_ms = static_cast<int>(kStallDiscardMs - idle.count()) + 1;
      }
    }
    pollfd fds[2] = {{master, POLLIN, 0}, {stop_fds_[0], POLLIN, 0}};
    const int r = ::poll(fds, 2, timeout_ms);
    if (r < 0 && errno != EINTR) return;
    if (r <= 0) continue;
    if (fds[1].revents) return;
    if (fds[0].revents & POLLIN) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) take_bytes(buffer, static_cast<size_t>(n));
    } else if (fds[0].revents) {
      if (!pause_unless_stopping(kHangupBackoffMs)) return;
    }
  }
}

void PtyServer::take_bytes(const uint8_t* bytes, size_t count) {
  if (check_host_speed_ && pty_.host_line_speed() != reader_.baud()) {
    // At a different line speed the reader sees only garbage.
    log_.bytes("?? (host speed differs, dropped)", bytes, count);
    assembler_.reset();
    return;
  }
  last_byte_time_ = SteadyClock::now();
  bool in_noise = false;
  for (size_t i = 0; i < count; ++i) {
    if (!assembler_.in_frame()) {
      frame_start_time_ = last_byte_time_;
      // Each run of bytes before a start byte is one violation.
      const bool noise = !assembler_.starts_unit(bytes[i]);
      if (noise && !in_noise) reader_.count_violation("bytes outside a command frame");
      in_noise = noise;
    }
    if (auto frame = assembler_.push(bytes[i])) answer(*frame);
  }
}

void PtyServer::answer(const std::vector<uint8_t>& frame) {
  log_.bytes(">>", frame.data(), frame.size());
  // At line speed the reader has the whole command only when its last byte
  // has crossed the line.
  if (pace_ == LinePace::kLineSpeed && !wait_until(frame_start_time_ + wire_time(frame.size())))
    return;
  Answer reply = reader_.answer_frame(frame);
  // The card's raw message follows its reply: bytes already here belong to it.
  if (reply.raw_message_length > 0)
    assembler_.expect_raw(reply.raw_message_length, reply.raw_message_lead);
  if (reply.first_byte_delay_ms > 0 &&
      !pause_unless_stopping(static_cast<int>(reply.first_byte_delay_ms)))
    return;
  if (!reply.frame.empty()) {
    log_.bytes("<<", reply.frame.data(), reply.frame.size());
    write_reply(reply.frame);
  }
  reader_.complete_reply();
}

void PtyServer::write_reply(const std::vector<uint8_t>& frame) {
  const int master = pty_.master_fd();
  const auto start = SteadyClock::now();
  size_t sent = 0;
  while (sent < frame.size()) {
    // At line speed, byte i has crossed the line (and may be handed to the
    // host) once its own 10 bit times after the bytes before it are over.
    size_t due = frame.size();
    if (pace_ == LinePace::kLineSpeed) {
      const auto elapsed = SteadyClock::now() - start;
      // At 9600 baud, 3.5 ms after the start three bytes are due; if two were sent, one more is
      // written now.
      due = std::min(frame.size(), static_cast<size_t>(elapsed / wire_time(1)));
      if (due <= sent) {
        if (!wait_until(start + wire_time(sent + 1))) return;
        continue;
      }
    }
    const ssize_t n = ::write(master, frame.data() + sent, due - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return;
    // The terminal's queue is full: wait for room, but no longer than the stall limit and not past
    // a stop.
    pollfd fds[2] = {{master, POLLOUT, 0}, {stop_fds_[0], POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(kStallDiscardMs)) <= 0 || fds[1].revents) {
      log_.note("host is not reading; rest of the reply dropped");
      return;
    }
  }
}

SerialLink::SerialLink(Reader& reader, LinePace pace)
    : server_(std::make_unique<PtyServer>(reader, /*check_host_speed=*/true, pace)) {}
SerialLink::~SerialLink() = default;
const std::string& SerialLink::device_path() const {
  return server_->device_path();
}

// Leaves the pace at its default, so replies are written without line timing.
UsbLink::UsbLink(Reader& reader)
    : server_(std::make_unique<PtyServer>(reader, /*check_host_speed=*/false)) {}
UsbLink::~UsbLink() = default;
const std::string& UsbLink::device_path() const {
  return server_->device_path();
}

}  // namespace corvil_sim
