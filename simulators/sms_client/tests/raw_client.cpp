#include "raw_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "wire/lzo_body.h"

namespace sms_sim_test {

using sms_sim::Bytes;

namespace {

// Writes the low byte first: 0x1234 becomes 34 12 00 00. at() throws if the field would run past
// the body.
void put_u32(Bytes& body, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) body.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

// Writes no terminator: a text shorter than its field ends at the zeros the body was created with.
// The text must fit inside the body.
void put_text(Bytes& body, size_t offset, const std::string& text) {
  std::copy(text.begin(), text.end(), body.begin() + static_cast<ptrdiff_t>(offset));
}

}  // namespace

std::unique_ptr<sms_sim::Simulator> start_simulator() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  size_t seed = std::hash<std::string>{}(std::string(info->test_suite_name()) + info->name());
  std::string last_error;
  // A step of 7919 moves the last octet by 45 modulo 254 and the third by about 30, so a retry
  // lands on a different address. Overflow of the unsigned seed just wraps.
  for (size_t attempt = 0; attempt < 32; ++attempt, seed += 7919) {
    // The remainder plus one keeps both octets within 1 to 254, avoiding 0 and 255.
    std::string address =
        "127.157." + std::to_string((seed >> 8) % 254 + 1) + "." + std::to_string(seed % 254 + 1);
    auto simulator = std::make_unique<sms_sim::Simulator>(address);
    if (simulator->start()) return simulator;
    last_error = simulator->error();
  }
  ADD_FAILURE() << "no loopback address could be bound: " << last_error;
  return nullptr;
}

RawClient::RawClient(const std::string& address) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(sms_sim::kServicePort);
  inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    // -1 is what connected(), receive() and the destructor test, so a failed connection is not
    // closed twice.
    fd_ = -1;
  }
}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

void RawClient::send(uint8_t command, const Bytes& body) {
  send(command, body, login_id_);
}

void RawClient::send(uint8_t command, const Bytes& body, uint32_t login_id) {
  send_raw(sms_sim::encode_message({command, body}, login_id));
}

void RawClient::send_raw(const Bytes& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would end
    // the whole test program.
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// The deadline is a fixed point in time, so header and body share one limit however many pieces
// they arrive in.
bool RawClient::read_exactly(uint8_t* into, size_t size,
                             std::chrono::steady_clock::time_point deadline) {
  size_t got = 0;
  while (got < size) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    // A timeout or an interrupted wait goes back to the clock check, which decides whether to give
    // up.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    ssize_t n = ::recv(fd_, into + got, size - got, 0);
    // Zero means the peer closed the connection, so the rest of the message cannot arrive.
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

std::optional<Reply> RawClient::receive(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  sms_sim::HeaderBytes header_bytes;
  if (fd_ < 0 || !read_exactly(header_bytes.data(), header_bytes.size(), deadline))
    return std::nullopt;
  Reply reply;
  reply.header = sms_sim::wire::decode_header(header_bytes.data());
  Bytes wire_body(reply.header.wire_body_length());
  if (!read_exactly(wire_body.data(), wire_body.size(), deadline)) return std::nullopt;
  if (!reply.header.compressed) {
    reply.body = std::move(wire_body);
  } else {
    auto body = sms_sim::wire::decompress_body(wire_body, reply.header.body_length);
    if (!body) return std::nullopt;
    reply.body = std::move(*body);
  }
  if (reply.header.command == 1 && !reply.body.empty() && reply.body[0] == 0)
    login_id_ = le32(reply.body, 12);
  return reply;
}

// Takes the next message as the reply, so a push still waiting on the connection would be returned
// in its place.
std::optional<Reply> RawClient::exchange(uint8_t command, const Bytes& body) {
  send(command, body);
  return receive();
}

Bytes login_request(const std::string& user, const std::string& password_hex, uint32_t account) {
  Bytes body(108);
  body[0] = 2;
  put_u32(body, 4, 0x0B552716);
  put_text(body, 8, user);
  put_text(body, 40, password_hex);
  put_u32(body, 104, account);
  return body;
}

Bytes password_change_request(uint32_t login_id, const std::string& user,
                              const std::string& password_hex) {
  Bytes body(88);
  body[0] = 1;
  put_u32(body, 4, login_id);
  put_text(body, 8, user);
  put_text(body, 24, password_hex);
  return body;
}

Bytes account_pair(uint32_t account, uint32_t login_id) {
  Bytes body(8);
  put_u32(body, 0, account);
  put_u32(body, 4, login_id);
  return body;
}

Bytes status_request(uint32_t account, uint32_t message_id) {
  Bytes body(52);
  put_u32(body, 0, account);
  put_u32(body, 4, 1);
  put_u32(body, 8, message_id);
  put_u32(body, 16, 1);
  return body;
}

Bytes cancel_request(uint32_t account, uint32_t login_id, uint32_t message_id) {
  Bytes body(20);
  put_u32(body, 0, account);
  put_u32(body, 4, login_id);
  put_u32(body, 8, 1);
  put_u32(body, 12, message_id);
  return body;
}

Bytes submit_batch(const std::vector<std::pair<std::string, std::string>>& items) {
  // A 4-byte count, then 332 bytes per item: the second item starts at 336. Fields not set below
  // stay zero.
  Bytes body(4 + items.size() * 332);
  put_u32(body, 0, static_cast<uint32_t>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) {
    size_t at = 4 + i * 332;
    put_u32(body, at + 4, 1);
    put_u32(body, at + 8, 1);
    put_u32(body, at + 16, 12345);
    put_u32(body, at + 20, 0x1234);
    put_text(body, at + 56, "SDK");
    put_text(body, at + 88, items[i].first);
    put_text(body, at + 120, items[i].second);
  }
  return body;
}

// Bytes past the end count as zero, so a short body shows up as a wrong value and not as a read
// out of bounds.
uint32_t le32(const Bytes& body, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i)
    value |= static_cast<uint32_t>(offset + i < body.size() ? body[offset + i] : 0) << (8 * i);
  return value;
}

// Stops at a zero byte, the field width or the end of the body, so a completely filled field needs
// no terminator.
std::string text_at(const Bytes& body, size_t offset, size_t width) {
  std::string out;
  for (size_t i = 0; i < width && offset + i < body.size() && body[offset + i]; ++i)
    out.push_back(static_cast<char>(body[offset + i]));
  return out;
}

}  // namespace sms_sim_test
