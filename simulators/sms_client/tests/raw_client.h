// A bare client of the simulated service for its own tests: a loopback TCP
// connection that sends requests framed by the simulator's wire code and
// reads back whole messages, with a deadline.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "sim_messages.h"
#include "sms_simulator.h"

namespace sms_sim_test {

// A simulator started on a free loopback address 127.157.x.y chosen from
// the running test's name (the port is fixed, and ctest runs tests in
// parallel). Fails the test (returns null) when none binds.
std::unique_ptr<sms_sim::Simulator> start_simulator();

struct Reply {
  sms_sim::MessageHeader header;
  sms_sim::Bytes body;
};

class RawClient {
 public:
  explicit RawClient(const std::string& address);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends with the login id in the header: the one of the last accepted
  // login reply received, or the simulator's default grant before any.
  void send(uint8_t command, const sms_sim::Bytes& body);
  void send(uint8_t command, const sms_sim::Bytes& body, uint32_t login_id);
  void send_raw(const sms_sim::Bytes& bytes);
  // The next whole message, or nothing when none came within `limit` or
  // the connection closed.
  std::optional<Reply> receive(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Sends and waits for the reply.
  std::optional<Reply> exchange(uint8_t command, const sms_sim::Bytes& body);

 private:
  bool read_exactly(uint8_t* into, size_t size, std::chrono::steady_clock::time_point deadline);
  int fd_ = -1;
  uint32_t login_id_ = sms_sim::LoginBehaviour{}.login_id;
};

// Request bodies built byte by byte from the message tables.
sms_sim::Bytes login_request(const std::string& user, const std::string& password_hex,
                             uint32_t account);
sms_sim::Bytes password_change_request(uint32_t login_id, const std::string& user,
                                       const std::string& password_hex);
sms_sim::Bytes account_pair(uint32_t account, uint32_t login_id);
sms_sim::Bytes status_request(uint32_t account, uint32_t message_id);
sms_sim::Bytes cancel_request(uint32_t account, uint32_t login_id, uint32_t message_id);
// Items with the given numbers and texts, every other field as a correct
// client fills it.
sms_sim::Bytes submit_batch(const std::vector<std::pair<std::string, std::string>>& items);

uint32_t le32(const sms_sim::Bytes& body, size_t offset);
std::string text_at(const sms_sim::Bytes& body, size_t offset, size_t width);

}  // namespace sms_sim_test
