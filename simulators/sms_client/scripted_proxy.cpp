/*
 * Runs a small proxy for tests on real sockets: an accept thread hands each new client to a thread
 * of its own, which plays the scripted handshake and, on a grant, copies bytes between client and
 * target. A connection works on a private copy of the script and fills in a private handshake; the
 * finished handshake, the violations and the counters are shared under one mutex, with a condition
 * variable for waiting tests. A handshake is recorded before its final answer is sent, so a client
 * that has seen the answer can already be looked up. Blocking waits are cut into short polls so
 * that a stop flag, set before the threads are joined, ends them.
 */
#include "scripted_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace sms_sim {
namespace {

// Upper bound of one wait in the polling loops, and so roughly how long they take to notice the
// stop flag.
constexpr int kPollStepMs = 20;
constexpr size_t kLongestHttpRequest = 2048;
constexpr size_t kLongestName = 255;

// The proxy side's own Base64 decoding (RFC 4648 alphabet, "=" padding).
// Nothing when the text is not canonical Base64.
bool decode_base64(const std::string& text, std::string& out) {
  // A group of four characters carries 24 bits, six from each. "TWFu" gives 19, 22, 5, 46 and
  // decodes to "Man"; "TQ==" gives 19, 16 and two padding places and decodes to "M". Empty text is
  // valid and decodes to nothing. After a false return, `out` may hold the groups decoded so far.
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t group = 0;
    int padding = 0;
    for (size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (c == '=') {
        // Padding only in the last group's last one or two places.
        if (i + 4 != text.size() || j < 2) return false;
        ++padding;
        // A padding place still shifts the group, so the first byte stays in bits 16 to 23
        // whatever the padding.
        group <<= 6;
        continue;
      }
      // Refuses a character after padding, as in "TQ=A".
      if (padding > 0) return false;
      const size_t value = kAlphabet.find(c);
      if (value == std::string::npos) return false;
      group = group << 6 | static_cast<uint32_t>(value);
    }
    out += static_cast<char>(group >> 16);
    if (padding < 2) out += static_cast<char>(group >> 8 & 0xFF);
    if (padding < 1) out += static_cast<char>(group & 0xFF);
  }
  return true;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a write to a closed peer
// into an error instead of a SIGPIPE, which would end the whole test process. An error is dropped
// here; callers notice the lost peer at their next read.
void send_all(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t rc = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (rc <= 0) return;
    bytes += rc;
    size -= static_cast<size_t>(rc);
  }
}

// A relay that holds back small writes for an acknowledgement would add
// the peer's delayed-acknowledgement time (about 40 ms) to what it relays.
void no_delay(int fd) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Bytes that have arrived but are still unread in the kernel, without consuming them. A failed
// query counts as none.
size_t pending(int fd) {
  int count = 0;
  return ::ioctl(fd, FIONREAD, &count) == 0 && count > 0 ? static_cast<size_t>(count) : 0;
}

}  // namespace

// The state of one connection, kept on the stack of the thread that serves it, so it needs no
// lock. The descriptor belongs to serve(), which closes it; `stop` points at the proxy's own flag.
struct ScriptedProxy::Session {
  int fd = -1;
  int number = 0;
  Script script;
  Handshake handshake;
  const std::atomic<bool>* stop = nullptr;

  // Exactly `count` bytes, recorded; false when the client closed or the
  // proxy stops.
  bool read(uint8_t* out, size_t count) {
    size_t got = 0;
    while (got < count) {
      if (stop->load()) return false;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, kPollStepMs) <= 0) continue;
      // Asks for no more than is still missing. Bytes the client sent too early therefore stay in
      // the kernel, where expect_nothing_more() can count them and the relay can still forward
      // them.
      ssize_t rc = ::recv(fd, out + got, count - got, 0);
      if (rc <= 0) return false;
      handshake.request.insert(handshake.request.end(), out + got, out + got + rc);
      got += static_cast<size_t>(rc);
    }
    return true;
  }
  bool read_byte(uint8_t& byte) { return read(&byte, 1); }

  // Sleeps in slices of at most kPollStepMs so that stop() is not held up by a long scripted
  // delay. The cast to milliseconds rounds down, so the added 1 keeps the last slice from becoming
  // a zero sleep: 0.4 ms left gives 0 + 1 = 1 ms.
  void pause(std::chrono::milliseconds span) const {
    const auto until = std::chrono::steady_clock::now() + span;
    while (!stop->load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(
          std::min<int64_t>(kPollStepMs, std::chrono::duration_cast<std::chrono::milliseconds>(
                                             until - std::chrono::steady_clock::now())
                                                 .count() +
                                             1)));
  }

  // A reply as the script times it: after the delay, in two pieces.
  void reply(const std::vector<uint8_t>& bytes) const {
    // An empty or one-byte reply cannot be split and goes out at once, even with a delay.
    // Otherwise a 13-byte reply is sent as 6 bytes and then 7. An empty reply sends nothing, which
    // is how the silent answers work.
    if (script.delay.count() > 0 && bytes.size() > 1) {
      pause(script.delay);
      const size_t half = bytes.size() / 2;
      send_all(fd, bytes.data(), half);
      pause(script.delay);
      send_all(fd, bytes.data() + half, bytes.size() - half);
      return;
    }
    send_all(fd, bytes.data(), bytes.size());
  }

  // Waits for nothing: the client closes or the proxy stops.
  void wait_for_close() const {
    // What still arrives is thrown away and not recorded. Holding the connection open leaves it to
    // the client to give up; closing it here would look like a reply cut short.
    uint8_t sink[256];
    while (!stop->load()) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, kPollStepMs) <= 0) continue;
      if (::recv(fd, sink, sizeof sink, 0) <= 0) return;
    }
  }

  // True when the script's fault belongs to this stage. Earlier stages then proceed normally, and
  // a fault at a stage the handshake skips, such as kAuth when no password is asked for, has no
  // effect.
  bool answers_at(Stage stage) const {
    return script.stage == stage && script.answer != Answer::kGrant;
  }
};

ScriptedProxy::ScriptedProxy(std::string address) : address_(std::move(address)) {}

// Destroying a thread object that is still joinable ends the process, so the threads must be
// joined before the members go.
ScriptedProxy::~ScriptedProxy() {
  stop();
}

// After a false return the listener may be open; stop() closes it. The accept thread starts last,
// when the listener and the port are both ready.
bool ScriptedProxy::start() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  if (inet_pton(AF_INET, address_.c_str(), &addr.sin_addr) != 1) return false;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, SOMAXCONN) != 0)
    return false;
  // Port 0 let the system choose, so the real port has to be read back from the socket.
  socklen_t length = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
  return true;
}

void ScriptedProxy::stop() {
  stop_ = true;
  // The accept thread is the one that adds to `servers_`, so once it is joined the list can no
  // longer grow.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> servers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The threads are moved out under the lock but joined without it: a serving thread takes the
    // same mutex to record its handshake, and joining it while holding the lock would deadlock. A
    // second call finds nothing to join or close.
    servers.swap(servers_);
  }
  for (auto& t : servers) t.join();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

void ScriptedProxy::set_script(Script script) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_ = std::move(script);
}

std::vector<ScriptedProxy::Handshake> ScriptedProxy::handshakes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return handshakes_;
}

int ScriptedProxy::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

bool ScriptedProxy::wait_for_connections(int count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Counts connections since construction, so ones that came before the call satisfy it too. False
  // means the limit passed first.
  return changed_.wait_for(lock, limit, [&] { return connections_ >= count; });
}

bool ScriptedProxy::wait_for_handshakes(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // A connection that ends before its request is complete, or whose request is too broken to
  // answer, is not recorded and does not count here.
  return changed_.wait_for(lock, limit, [&] { return handshakes_.size() >= count; });
}

void ScriptedProxy::drop_connections() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Shuts down rather than closes, because the serving thread owns the descriptor. Its relay loop
  // then reads end of stream, leaves, and closes both sides itself.
  for (int fd : relayed_fds_) ::shutdown(fd, SHUT_RDWR);
}

size_t ScriptedProxy::violations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return violations_;
}

std::vector<std::string> ScriptedProxy::violation_log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return violation_log_;
}

void ScriptedProxy::violation(int connection, const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++violations_;
  violation_log_.push_back("connection " + std::to_string(connection) + ": " + what);
}

void ScriptedProxy::record(const Session& s) {
  std::lock_guard<std::mutex> lock(mutex_);
  handshakes_.push_back(s.handshake);
  changed_.notify_all();
}

void ScriptedProxy::track(int fd, bool add) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (add)
    relayed_fds_.push_back(fd);
  else
    relayed_fds_.erase(std::remove(relayed_fds_.begin(), relayed_fds_.end(), fd),
                       relayed_fds_.end());
}

void ScriptedProxy::accept_loop() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // Polls with a timeout because a plain blocking accept would not see the stop flag, and stop()
    // would hang in its join.
    if (::poll(&p, 1, kPollStepMs) <= 0) continue;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    no_delay(client);
    // The lock spans the count, the script copy and the new thread. A test woken by
    // wait_for_connections() can therefore call set_script() without changing the script of the
    // connection it waited for.
    std::lock_guard<std::mutex> lock(mutex_);
    const int number = ++connections_;
    changed_.notify_all();
    servers_.emplace_back(
        [this, client, script = script_, number] { serve(client, script, number); });
  }
}

void ScriptedProxy::serve(int client, Script script, int number) {
  Session s;
  s.fd = client;
  s.number = number;
  s.script = std::move(script);
  s.stop = &stop_;
  // Checked before the protocol, so it applies whatever the stage. The connection stays open until
  // the proxy stops, and no handshake is recorded for it.
  if (s.script.answer == Answer::kNeverRead) {
    while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(kPollStepMs));
  } else {
    switch (s.script.protocol) {
      case Protocol::kSocks4:
        socks4(s);
        break;
      case Protocol::kSocks5:
        socks5(s);
        break;
      case Protocol::kHttp:
        http(s);
        break;
    }
  }
  ::close(client);
}

// Every reply of the proxy is sent only once the client's request is
// complete; bytes behind it are the client not waiting for the reply.
void ScriptedProxy::expect_nothing_more(const Session& s, const std::string& what) {
  if (size_t extra = pending(s.fd); extra > 0)
    violation(s.number, std::to_string(extra) + " bytes sent before the proxy's " + what);
}

int ScriptedProxy::connect_target(const Session& s) const {
  std::string dotted = s.handshake.target_host;
  // The name table is tried first for any target, and a name it lacks must itself parse as dotted
  // IPv4. The port comes from the request in both cases. The caller owns the returned descriptor;
  // -1 covers every failure.
  if (auto named = s.script.names.find(dotted); named != s.script.names.end())
    dotted = named->second;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(s.handshake.target_port);
  if (inet_pton(AF_INET, dotted.c_str(), &addr.sin_addr) != 1) return -1;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  no_delay(fd);
  return fd;
}

// Sends the reply with anything the script puts behind it, then relays.
bool ScriptedProxy::grant_and_relay(Session& s, const std::vector<uint8_t>& reply) {
  // Connects before anything is sent or recorded, so on false the caller is still free to answer
  // with a refusal. True means the whole connection has been served.
  int upstream = connect_target(s);
  if (upstream < 0) return false;
  s.handshake.granted = true;
  record(s);
  std::vector<uint8_t> bytes = reply;
  // Joined to the reply so that both leave together; a client that reads past its reply must keep
  // the surplus as tunnel data. With a delay, the split falls in the middle of the joined bytes.
  bytes.insert(bytes.end(), s.script.after_reply.begin(), s.script.after_reply.end());
  s.reply(bytes);
  relay(s, upstream);
  ::close(upstream);
  return true;
}

void ScriptedProxy::relay(Session& s, int upstream) {
  track(s.fd, true);
  uint8_t buffer[16384];
  while (!stop_) {
    pollfd p[2] = {{s.fd, POLLIN, 0}, {upstream, POLLIN, 0}};
    if (::poll(p, 2, kPollStepMs) <= 0) continue;
    bool closed = false;
    for (int i = 0; i < 2 && !closed; ++i) {
      // Hang-up and error are treated as readable so that recv reports the end of the connection;
      // otherwise poll would return at once again and again.
      if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t rc = ::recv(p[i].fd, buffer, sizeof buffer, 0);
      if (rc <= 0) {
        closed = true;
        break;
      }
      // Index 0 is the client and 1 the target, so 1 - i is the opposite side. The end of either
      // side ends the relay in both directions.
      send_all(p[1 - i].fd, buffer, static_cast<size_t>(rc));
    }
    if (closed) break;
  }
  // Must come before serve() closes the descriptor: the system may reuse its number, and
  // drop_connections() would then shut down an unrelated connection.
  track(s.fd, false);
}

bool ScriptedProxy::socks4(Session& s) {
  // Fixed part of the request: version, command, port in two bytes, IPv4 address in four. A wrong
  // version or command is counted but the handshake goes on, so one run can show several
  // departures.
  uint8_t head[8];
  if (!s.read(head, sizeof head)) return false;
  if (head[0] != 4) violation(s.number, "SOCKS4 version " + std::to_string(head[0]));
  if (head[1] != 1) violation(s.number, "SOCKS4 command " + std::to_string(head[1]));
  // High byte first: 0x1F, 0x90 gives 8080.
  s.handshake.target_port = static_cast<uint16_t>(head[2] << 8 | head[3]);
  std::string user;
  for (uint8_t byte = 1; byte != 0;) {
    if (!s.read_byte(byte)) return false;
    if (byte != 0) user += static_cast<char>(byte);
    // 255 characters are accepted; one more without a zero byte ends the connection, so a missing
    // terminator cannot make the loop collect without end.
    if (user.size() > kLongestName) {
      violation(s.number, "SOCKS4 user id without its terminator");
      return false;
    }
  }
  if (!user.empty()) violation(s.number, "SOCKS4 user id not empty");
  // 0.0.0.x with x non-zero: the name follows (SOCKS4a).
  if (head[4] == 0 && head[5] == 0 && head[6] == 0 && head[7] != 0) {
    s.handshake.socks4a = true;
    std::string name;
    for (uint8_t byte = 1; byte != 0;) {
      if (!s.read_byte(byte)) return false;
      if (byte != 0) name += static_cast<char>(byte);
      if (name.size() > kLongestName) {
        violation(s.number, "SOCKS4a host name without its terminator");
        return false;
      }
    }
    s.handshake.target_host = name;
  } else {
    char dotted[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, head + 4, dotted, sizeof dotted);
    s.handshake.target_host = dotted;
  }
  expect_nothing_more(s, "SOCKS4 reply");

  // Reply version 0, code 0x5A for granted, then the request's port and address echoed. The other
  // answers are made by altering a copy of it.
  const std::vector<uint8_t> granted = {0,       0x5A,    head[2], head[3],
                                        head[4], head[5], head[6], head[7]};
  std::vector<uint8_t> answer = granted;
  switch (s.script.answer) {
    case Answer::kGrant:
      if (grant_and_relay(s, granted)) return true;
      answer[1] = 0x5B;  // the target cannot be reached
      break;
    case Answer::kRefuse:
      answer[1] = 0x5B;
      break;
    case Answer::kMalformed:
      answer[0] = 4;  // the reply's version byte must be 0
      break;
    case Answer::kCloseMidReply:
      // Four of the eight bytes. The wait below is skipped for this answer, so serve() closes the
      // connection right after them.
      answer.resize(answer.size() / 2);
      break;
    default:
      // The remaining answers send nothing and wait for the client to leave.
      answer.clear();
      break;
  }
  record(s);
  s.reply(answer);
  if (s.script.answer != Answer::kCloseMidReply) s.wait_for_close();
  return false;
}

bool ScriptedProxy::socks5(Session& s) {
  // Greeting: 5, n, methods: exactly "none", or "none" and "user/password".
  uint8_t head[2];
  if (!s.read(head, sizeof head)) return false;
  if (head[0] != 5) violation(s.number, "SOCKS5 greeting version " + std::to_string(head[0]));
  std::vector<uint8_t> methods(head[1]);
  if (!methods.empty() && !s.read(methods.data(), methods.size())) return false;
  // The comparison includes the order: 0 then 2 passes, 2 then 0 is a violation and counts as no
  // password offered.
  const bool none_only = methods == std::vector<uint8_t>{0};
  const bool with_password = methods == std::vector<uint8_t>{0, 2};
  if (!none_only && !with_password) violation(s.number, "SOCKS5 greeting with other methods");
  s.handshake.offered_user_password = with_password;
  expect_nothing_more(s, "method reply");

  // The stage's fault, when the script has one there.
  auto fault = [&](Stage stage, std::vector<uint8_t> refusal, std::vector<uint8_t> malformed,
                   std::vector<uint8_t> whole) {
    record(s);
    switch (s.script.answer) {
      case Answer::kRefuse:
        s.reply(refusal);
        break;
      case Answer::kMalformed:
        s.reply(malformed);
        break;
      case Answer::kCloseMidReply:
        // Half of a 2-byte reply is 1 byte, of a 10-byte reply 5, of the 22-byte IPv6 form 11.
        // Returning without the wait lets the connection close at once.
        whole.resize(whole.size() / 2);
        s.reply(whole);
        return;
      case Answer::kShortReply:
        // Address type 4 promises 16 address bytes and a port, 22 bytes in all, but only 10 are
        // sent, so the client is left waiting for the rest. At other stages this answer is
        // silence.
        if (stage == Stage::kConnect) s.reply({5, 0, 0, 4, 127, 0, 0, 1, 0x07, 0xF4});
        break;
      default:
        break;
    }
    s.wait_for_close();
  };

  // When the script has a user but the client did not offer method 2, the handshake goes on with
  // method 0 and `authenticated` stays false.
  const bool wants_password = !s.script.user.empty() && with_password;
  const uint8_t chosen = wants_password ? 2 : 0;
  if (s.answers_at(Stage::kMethod)) {
    fault(Stage::kMethod, {5, 0xFF}, {4, chosen}, {5, chosen});
    return false;
  }
  s.reply({5, chosen});

  if (wants_password) {
    uint8_t version = 0, length = 0;
    if (!s.read_byte(version) || !s.read_byte(length)) return false;
    if (version != 1)
      violation(s.number, "SOCKS5 authentication version " + std::to_string(version));
    if (length == 0) violation(s.number, "SOCKS5 authentication with an empty user name");
    std::string user(length, '\0');
    if (length > 0 && !s.read(reinterpret_cast<uint8_t*>(user.data()), length)) return false;
    // `length` is reused here: it held the user name's length and now holds the password's. An
    // empty password is accepted without a violation.
    if (!s.read_byte(length)) return false;
    std::string password(length, '\0');
    if (length > 0 && !s.read(reinterpret_cast<uint8_t*>(password.data()), length)) return false;
    expect_nothing_more(s, "authentication reply");
    // Set before the scripted fault, so the record shows whether the credentials matched even when
    // the script refuses them anyway.
    s.handshake.authenticated = user == s.script.user && password == s.script.password;
    if (s.answers_at(Stage::kAuth)) {
      fault(Stage::kAuth, {1, 1}, {1, 1}, {1, 0});
      return false;
    }
    if (!s.handshake.authenticated) {
      record(s);
      s.reply({1, 1});
      s.wait_for_close();
      return false;
    }
    s.reply({1, 0});
  }

  // Version, command, reserved byte, address type, and the first address byte, which for type 3 is
  // the length of the name.
  uint8_t request[5];
  if (!s.read(request, sizeof request)) return false;
  if (request[0] != 5) violation(s.number, "SOCKS5 request version " + std::to_string(request[0]));
  if (request[1] != 1) violation(s.number, "SOCKS5 command " + std::to_string(request[1]));
  if (request[2] != 0) violation(s.number, "SOCKS5 reserved byte not 0");
  if (request[3] != 3) {
    violation(s.number, "SOCKS5 address type " + std::to_string(request[3]) + ", not a name");
    // Other address types have a different layout, so the rest cannot be read as a name; the
    // connection closes without a reply or a record.
    return false;
  }
  if (request[4] == 0) violation(s.number, "SOCKS5 empty host name");
  std::string name(request[4], '\0');
  uint8_t port[2];
  if ((request[4] > 0 && !s.read(reinterpret_cast<uint8_t*>(name.data()), name.size())) ||
      !s.read(port, sizeof port))
    return false;
  s.handshake.target_host = name;
  s.handshake.target_port = static_cast<uint16_t>(port[0] << 8 | port[1]);
  expect_nothing_more(s, "connect reply");

  std::vector<uint8_t> granted = {5, 0, 0, 1, 127, 0, 0, 1, 0x9C, 0x40};
  if (s.script.ipv6_bound) {
    granted = {5, 0, 0, 4};
    // Four head bytes, 16 of address and 2 of port. The address fills indexes 4 to 19, so index 19
    // is its last byte.
    granted.resize(4 + 16 + 2, 0);
    granted[19] = 1;  // ::1
  }
  if (s.answers_at(Stage::kConnect)) {
    fault(Stage::kConnect, {5, 5, 0, 1, 0, 0, 0, 0, 0, 0}, {4, 0, 0, 1, 0, 0, 0, 0, 0, 0}, granted);
    return false;
  }
  if (grant_and_relay(s, granted)) return true;
  // The target could not be reached: the handshake is recorded with `granted` still false and the
  // client gets a general refusal.
  record(s);
  s.reply({5, 5, 0, 1, 0, 0, 0, 0, 0, 0});
  s.wait_for_close();
  return false;
}

bool ScriptedProxy::http(Session& s) {
  // The request header, a byte at a time up to its blank line.
  std::string header;
  // Reading single bytes stops exactly at the blank line, so anything sent behind it stays unread
  // for the check below. The size test keeps the subtraction from wrapping on the first three
  // bytes.
  while (header.size() < 4 || header.compare(header.size() - 4, 4, "\r\n\r\n") != 0) {
    uint8_t byte = 0;
    if (!s.read_byte(byte)) return false;
    header += static_cast<char>(byte);
    if (header.size() > kLongestHttpRequest) {
      violation(s.number, "CONNECT request without its blank line");
      return false;
    }
  }
  expect_nothing_more(s, "CONNECT reply");
  std::vector<std::string> lines;
  // Stops before the blank line: in "A\r\n\r\n", 5 bytes, the first pass stores "A" and moves to
  // 3, and 3 + 2 is no longer below 5.
  for (size_t at = 0; at + 2 < header.size();) {
    size_t end = header.find("\r\n", at);
    lines.push_back(header.substr(at, end - at));
    at = end + 2;
  }
  // "CONNECT host:port HTTP/1.0"
  const std::string& line = lines.empty() ? header : lines[0];
  const std::string kMethod = "CONNECT ", kVersion = " HTTP/1.0";
  const size_t colon = line.rfind(':');
  // The length test comes before the comparison with the version, whose start position would wrap
  // on a shorter line. The version holds no colon, so the last colon lies before it and the port
  // length below cannot go negative.
  if (line.rfind(kMethod, 0) != 0 || line.size() < kMethod.size() + kVersion.size() ||
      line.compare(line.size() - kVersion.size(), kVersion.size(), kVersion) != 0 ||
      colon == std::string::npos || colon < kMethod.size()) {
    violation(s.number, "request line \"" + line + "\"");
    return false;
  }
  s.handshake.target_host = line.substr(kMethod.size(), colon - kMethod.size());
  // For "CONNECT host:5000 HTTP/1.0" the line has 26 characters and the colon is at 12, so 26 - 9
  // - 12 - 1 = 4 characters are taken: "5000".
  const std::string port = line.substr(colon + 1, line.size() - kVersion.size() - colon - 1);
  // The order matters: at most five characters, all digits, are established before std::stoul
  // runs, so it can neither throw nor overflow.
  if (port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos || std::stoul(port) > 65535) {
    violation(s.number, "request line port \"" + port + "\"");
    return false;
  }
  s.handshake.target_port = static_cast<uint16_t>(std::stoul(port));
  std::string credentials;
  bool has_credentials = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t separator = lines[i].find(": ");
    if (separator == std::string::npos || separator == 0) {
      violation(s.number, "header line \"" + lines[i] + "\"");
      continue;
    }
    // The name is compared with exact case. Other header lines are checked for their "name: value"
    // form and otherwise ignored.
    if (lines[i].substr(0, separator) != "Proxy-Authorization") continue;
    const std::string value = lines[i].substr(separator + 2);
    if (value.rfind("Basic ", 0) != 0 || !decode_base64(value.substr(6), credentials)) {
      violation(s.number, "Proxy-Authorization \"" + value + "\" is not Basic with Base64");
      continue;
    }
    has_credentials = true;
  }
  s.handshake.authenticated =
      has_credentials && credentials == s.script.user + ":" + s.script.password;

  const std::string& reply = s.script.http_reply;
  std::vector<uint8_t> granted(reply.begin(), reply.end());
  // Comes before the scripted answer: with a user set, a request without matching credentials gets
  // 407 even when the script asks for a malformed or silent reply.
  if (!s.script.user.empty() && !s.handshake.authenticated) {
    record(s);
    const std::string denied =
        "HTTP/1.0 407 Proxy Authentication Required\r\n"
        "Proxy-Authenticate: Basic realm=\"scripted\"\r\n\r\n";
    s.reply(std::vector<uint8_t>(denied.begin(), denied.end()));
    s.wait_for_close();
    return false;
  }
  switch (s.script.answer) {
    case Answer::kGrant:
      if (grant_and_relay(s, granted)) return true;
      // The target could not be reached, so the prepared success reply is replaced by a 502.
      granted.clear();
      for (char c : std::string("HTTP/1.0 502 Bad Gateway\r\n\r\n")) granted.push_back(c);
      break;
    case Answer::kRefuse:
      granted.clear();
      for (char c : std::string("HTTP/1.1 403 Forbidden\r\n\r\n")) granted.push_back(c);
      break;
    case Answer::kMalformed:
      granted.clear();
      for (char c : std::string("HTTP/2.0 200 OK\r\n\r\n")) granted.push_back(c);
      break;
    case Answer::kCloseMidReply:
      // The default reply of 39 bytes is cut to 19. Returning here skips the wait, so the
      // connection closes behind them.
      granted.resize(granted.size() / 2);
      record(s);
      s.reply(granted);
      return false;
    default:
      granted.clear();
      break;
  }
  record(s);
  s.reply(granted);
  s.wait_for_close();
  return false;
}

}  // namespace sms_sim
