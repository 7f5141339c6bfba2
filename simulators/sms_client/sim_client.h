// A connection of a client as the simulator serves it (private to the
// simulator's sources): its stream of messages and the replies not yet
// taken. The gateway's client has no socket: its replies wait in the
// output for the next gateway reply.
#pragma once

#include <chrono>
#include <string>

#include "message_stream.h"
#include "sms_simulator.h"

namespace sms_sim {

struct Simulator::Client {
  int fd = -1;
  int id = 0;
  MessageStream stream;
  // Bytes not yet taken by the client: out from out_sent on. Sent bytes
  // are dropped in large steps, not one send at a time.
  Bytes out;
  size_t out_sent = 0;

  size_t unsent() const { return out.size() - out_sent; }
  void append(const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
  void consumed(size_t count) {
    out_sent += count;
    if (out_sent == out.size()) {
      out.clear();
      out_sent = 0;
    } else if (out_sent >= kCompactStep) {
      out.erase(out.begin(), out.begin() + static_cast<ptrdiff_t>(out_sent));
      out_sent = 0;
    }
  }
  static constexpr size_t kCompactStep = 64 * 1024;
};

// One connection to the gateway page: a request read, answered, closed.
struct Simulator::HttpClient {
  enum class State { kReading, kAnswering, kWriting, kHolding };
  int fd = -1;
  std::string in;
  std::string out;
  size_t out_sent = 0;
  State state = State::kReading;
  std::chrono::steady_clock::time_point due;
};

}  // namespace sms_sim
