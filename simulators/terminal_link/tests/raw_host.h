// The host's end of a simulated line driven byte by byte, without the
// library: the packets are built and the replies read here, so the
// simulators are checked against the wire description on their own.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace quillon_sim_test {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;

// A command packet: STX ESC command data, two check characters, address.
inline std::string command_packet(uint8_t address, uint8_t command, const std::string& data) {
  const uint8_t wire_address = static_cast<uint8_t>(address + 0x80);
  unsigned sum = kStx + 0x1B + command + wire_address + data.size();
  for (char c : data) sum += static_cast<uint8_t>(c);
  const uint8_t s = static_cast<uint8_t>(sum);
  std::string packet{static_cast<char>(kStx), 0x1B, static_cast<char>(command)};
  packet += data;
  packet += static_cast<char>(0x40 + (s >> 4));
  packet += static_cast<char>(0x40 + (s & 0x0F));
  packet += static_cast<char>(wire_address);
  return packet;
}

// A reply as the host reads it: a control byte, or a frame's data (still
// escaped) with the outcome of its check.
struct WireReply {
  enum class Kind { none, ack, nak, eot, frame, other } kind = Kind::none;
  std::string data;
  bool check_ok = false;
};

class RawHost {
 public:
  explicit RawHost(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) ADD_FAILURE() << "cannot open " << path;
  }
  ~RawHost() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawHost(const RawHost&) = delete;
  RawHost& operator=(const RawHost&) = delete;

  void send(const std::string& bytes) {
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void send_byte(uint8_t byte) { send(std::string(1, static_cast<char>(byte))); }

  // One byte, waiting up to `wait_ms` of real time; -1 when none came.
  int read_byte(int wait_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) return -1;
    uint8_t byte;
    return ::read(fd_, &byte, 1) == 1 ? byte : -1;
  }

  // The bytes received until they end with `suffix` (never, when empty), or
  // all that came within `wait_ms` of real time.
  std::string read_until(const std::string& suffix, int wait_ms = kReplyWaitMs) {
    std::string bytes;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (suffix.empty() || !bytes.ends_with(suffix)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      const int byte = read_byte(static_cast<int>(left.count()));
      if (byte >= 0) bytes += static_cast<char>(byte);
    }
    return bytes;
  }

  // Everything that arrives within `wait_ms` of real time.
  std::string read_for(int wait_ms) { return read_until("", wait_ms); }

  // The next reply: a control byte or a whole frame.
  WireReply read_reply(int wait_ms = kReplyWaitMs) {
    WireReply reply;
    const int first = read_byte(wait_ms);
    switch (first) {
      case -1:
        return reply;
      case kAck:
        reply.kind = WireReply::Kind::ack;
        return reply;
      case kNak:
        reply.kind = WireReply::Kind::nak;
        return reply;
      case kEot:
        reply.kind = WireReply::Kind::eot;
        return reply;
      case kStx:
        break;
      default:
        reply.kind = WireReply::Kind::other;
        reply.data = std::string(1, static_cast<char>(first));
        return reply;
    }
    std::string body = read_until(std::string(1, kEtx), wait_ms);
    if (body.size() < 3 || !body.ends_with(static_cast<char>(kEtx))) return reply;
    reply.kind = WireReply::Kind::frame;
    reply.data = body.substr(0, body.size() - 3);
    unsigned sum = static_cast<unsigned>(reply.data.size());
    for (char c : reply.data) sum += static_cast<uint8_t>(c);
    const unsigned check = ((static_cast<uint8_t>(body[body.size() - 3]) & 0x0F) << 4) |
                           (static_cast<uint8_t>(body[body.size() - 2]) & 0x0F);
    reply.check_ok = check == (sum & 0xFF);
    return reply;
  }

  // Generous for replies that come; short for those that must not.
  static constexpr int kReplyWaitMs = 5000;
  static constexpr int kSilenceWaitMs = 60;

 private:
  int fd_ = -1;
};

}  // namespace quillon_sim_test
