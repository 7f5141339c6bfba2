// What the session layer of the connection shares with the transport under
// it: the session number and stop flag that end every wait, the handler of
// received messages, the busy flag cleared whenever a link goes, the login
// id the headers carry, and the send and receive ticks the timer rules of
// both transports read. The transports never decide the session's fate;
// they only ask whether theirs is still the current one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "message_header.h"
#include "receive_assembler.h"
#include "reply_signal.h"
#include "tcp_socket.h"

namespace parleto {

// Timings of the connection, in ticks (milliseconds).
namespace timing {
constexpr uint32_t kSilentLinkMs = 40000;     // no reply this long after a send: rebuild
constexpr uint32_t kIdleKeepAliveMs = 50000;  // nothing sent this long: keep-alive
constexpr uint32_t kGatewayPollMs = 16666;    // gateway: nothing sent this long: keep-alive
constexpr uint32_t kSendLoopLimitMs = 10000;  // one send loop gives up after this
constexpr uint32_t kSendRetryStepMs = 50;     // longest single wait for a writable socket
constexpr uint32_t kReceivePassMs = 2;        // least pause after a rebuild or an empty read
constexpr uint32_t kLongestIdleWaitMs = 1000;
}  // namespace timing

constexpr uint16_t kServerPort = 2036;

// A message ready for the transport: the header and the body as they go on
// the wire (compressed when the header says so).
struct WireMessage {
  uint8_t command = 0;
  HeaderBytes header{};
  Bytes body;
};

// Builds the header (command, compressed flag, login id, lengths) and
// compresses the body when asked. Nothing when compression fails.
std::optional<WireMessage> build_message(uint8_t command, uint32_t login_id, const Bytes& body,
                                         bool compress);

// Login and password-change bodies carry the password under a cipher whose
// key is the user name, so it is as good as clear text: their bodies are
// never written to the log.
bool body_may_be_logged(uint8_t command);

// A tick of 0 means "never sent"; a real send at tick 0 is recorded as 1.
uint32_t nonzero_tick();
// Ticks since a tick taken with nonzero_tick(): a send at tick 0 is
// recorded as 1, which for the next millisecond lies ahead of the clock and
// would read as 2^32 - 1 ticks ago (and rebuild a link that was just used).
uint32_t ticks_since_recorded(uint32_t recorded);

void trace_note(const std::string& text);

struct LinkCore {
  using MessageHandler = std::function<void(const ReceivedMessage&)>;

  std::atomic<uint64_t> session{0};
  std::atomic<uint32_t> stop{0};
  std::atomic<uint32_t> login_id{0};
  std::atomic<uint32_t> last_send_tick{0};
  std::atomic<uint32_t> last_receive_tick{0};
  std::atomic<uint32_t> received{0};
  std::atomic<uint32_t> reconnects{0};
  // Raised with every new session and every stop: wakes the worker thread
  // and whatever waits on the network for an open or a send.
  WakeSignal wake;
  // Set while no worker runs (OpenRequest::prepare).
  MessageHandler handler;
  std::atomic<uint32_t>* busy = nullptr;
  ReplySignal* busy_released = nullptr;

  bool current(uint64_t s) const { return session.load() == s; }
  bool running(uint64_t s) const { return stop.load() == 0 && current(s); }
  // Clears the busy flag and wakes whoever waits for it.
  void clear_busy();
  // A complete message from the service: the receive tick and flag, then
  // the handler, on the calling thread.
  void deliver(const ReceivedMessage& message);
};

}  // namespace parleto
