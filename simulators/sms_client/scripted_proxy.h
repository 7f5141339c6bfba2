// A scripted proxy for tests of a client's proxy handshakes: SOCKS4 (and
// SOCKS4a, resolving names from a table of its own), SOCKS5 with or without
// user/password authentication, and HTTP CONNECT with or without Basic
// authentication. Once it grants a tunnel it relays bytes both ways between
// the client and the target the request named (the SMS simulator, say).
//
// The script chooses its answer at one stage of the handshake: a grant,
// a well-formed refusal, a malformed reply, silence, a reply cut short by
// a close, a reply whose stated length is longer than what it sends, a slow
// reply in two pieces; or it never reads the client's request at all.
//
// It is strict: every byte the client sends during the handshake is checked
// against the protocol (versions, command, reserved bytes, the method list,
// a terminated SOCKS4a name, the CONNECT request line and its header lines,
// Base64 of Basic credentials, no byte sent before the proxy's reply) and
// each departure counted as a violation of the client (`violations()`).
// Its wire code is its own.
//
// One thread accepts, one thread serves each connection; every public
// member may be called from any thread while it runs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sms_sim {

class ScriptedProxy {
 public:
  enum class Protocol { kSocks4, kSocks5, kHttp };
  // The reply the answer applies to. SOCKS4 and HTTP have only kConnect.
  enum class Stage { kMethod, kAuth, kConnect };
  enum class Answer {
    kGrant,          // success at every stage, then the relay
    kRefuse,         // a well-formed refusal at the stage
    kMalformed,      // a reply of the right size with a wrong version byte
    kSilent,         // reads the request, never answers
    kNeverRead,      // reads nothing at all from the client
    kCloseMidReply,  // half of the reply, then the connection is closed
    kShortReply,     // SOCKS5 connect: announces an IPv6 address, sends 4 bytes of it
  };
  struct Script {
    Protocol protocol = Protocol::kSocks5;
    Answer answer = Answer::kGrant;
    Stage stage = Stage::kConnect;
    // SOCKS5: with a user, method 2 is chosen whenever the client offers it
    // and the credentials must match. HTTP: with a user, a request without
    // matching Basic credentials is answered 407.
    std::string user;
    std::string password;
    bool ipv6_bound = false;  // SOCKS5 grant with an IPv6 bound address (22 bytes)
    // Each reply waits this long, and then comes in two pieces this far
    // apart.
    std::chrono::milliseconds delay{0};
    std::string http_reply = "HTTP/1.0 200 Connection established\r\n\r\n";
    // Sent in the same write right behind the granted reply, as bytes of the
    // target's that arrived with it.
    std::string after_reply;
    // Names it resolves (SOCKS4a, SOCKS5, HTTP); any other target must be
    // dotted IPv4 text.
    std::map<std::string, std::string> names;
  };

  // What a client asked for.
  struct Handshake {
    std::vector<uint8_t> request;  // every byte the client sent before the relay
    std::string target_host;       // as the request named it
    uint16_t target_port = 0;
    bool socks4a = false;
    bool offered_user_password = false;  // SOCKS5 greeting
    bool authenticated = false;          // credentials sent and matching
    bool granted = false;
  };

  // Listens on `address` with a port the system chooses.
  explicit ScriptedProxy(std::string address);
  ~ScriptedProxy();
  ScriptedProxy(const ScriptedProxy&) = delete;
  ScriptedProxy& operator=(const ScriptedProxy&) = delete;

  bool start();
  void stop();
  const std::string& address() const { return address_; }
  uint16_t port() const { return port_; }

  // Applies to connections accepted from now on.
  void set_script(Script script);

  std::vector<Handshake> handshakes() const;
  int connections() const;
  bool wait_for_connections(int count, std::chrono::milliseconds limit) const;
  bool wait_for_handshakes(size_t count, std::chrono::milliseconds limit) const;
  // Closes every relayed connection (the client sees its link lost).
  void drop_connections();

  size_t violations() const;
  std::vector<std::string> violation_log() const;

 private:
  struct Session;
  void accept_loop();
  void serve(int client, Script script, int number);
  bool socks4(Session& s);
  bool socks5(Session& s);
  bool http(Session& s);
  bool grant_and_relay(Session& s, const std::vector<uint8_t>& reply);
  void relay(Session& s, int upstream);
  int connect_target(const Session& s) const;
  void violation(int connection, const std::string& what);
  void expect_nothing_more(const Session& s, const std::string& what);
  void record(const Session& s);
  void track(int fd, bool add);

  std::string address_;
  uint16_t port_ = 0;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Script script_;
  std::vector<Handshake> handshakes_;
  std::vector<std::string> violation_log_;
  size_t violations_ = 0;
  int connections_ = 0;
  std::vector<int> open_fds_;
  std::vector<int> relayed_fds_;
  std::vector<std::thread> servers_;
};

}  // namespace sms_sim
