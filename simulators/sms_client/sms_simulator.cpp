#include "sms_simulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <lzo/lzo1x.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lzo_codec.h"

namespace sms_sim {

using parleto::BodyReader;
using parleto::BodyWriter;
namespace command = parleto::command;

namespace {

// Client messages are small; a header announcing more than this is a
// broken stream and ends the connection.
constexpr uint32_t kLargestClientBody = 4u << 20;
constexpr uint32_t kFirstMessageId = 1000;
constexpr int32_t kAvailableMessages = 100;
constexpr int32_t kDefaultStatus = 1;
constexpr int32_t kCancelledMarker = 1001;

Bytes decompress(const Bytes& wire, uint32_t body_length, bool& ok) {
  Bytes out(static_cast<size_t>(body_length) + parleto::kDecompressSlack, 0);
  lzo_uint out_length = out.size();
  ok = !wire.empty() && lzo1x_decompress_safe(wire.data(), wire.size(), out.data(), &out_length,
                                              nullptr) == LZO_E_OK;
  out.resize(ok ? out_length : 0);
  return out;
}

}  // namespace

parleto::CmRecord LoginBehaviour::default_cm_record() {
  parleto::CmRecord record;
  record.set_text("[sim]");
  record.set_in_front(0);
  record.set_max_part_length(parleto::kCmMaxPartLength);
  return record;
}

std::vector<Outgoing> default_reply(const Received& message) {
  BodyReader body(message.body);
  switch (message.header.command) {
    case command::kKeepAlive:
      return {{command::kKeepAlive, message.body}};
    case command::kInboundFetch:
      return {{command::kInboundFetch, parleto::encode_inbound({}, parleto::InboundForm::kShort)}};
    case command::kFilterWordList:
    case command::kBlockedNumberList:
      return {{message.header.command, parleto::encode_list({})}};
    case command::kAvailableMessages:
      return {{command::kAvailableMessages,
               BodyWriter(140)
                   .u32(76, kAvailableMessages)
                   .u32(136, static_cast<uint32_t>(parleto::kAvailableUnlimited))
                   .take()}};
    case command::kStatusQuery:
      return {{command::kStatusQuery, BodyWriter(16).u32(0, 1).u32(12, kDefaultStatus).take()}};
    case command::kCancel:
      return {{command::kCancel, BodyWriter(8).u32(0, 1).u32(4, kCancelledMarker).take()}};
    case command::kPasswordChange:
      return {{command::kPasswordChange, BodyWriter(4).take()}};
    case command::kSubmit: {
      auto items = parleto::decode_submit_batch(body);
      for (size_t i = 0; i < items.size(); ++i) {
        items[i].flag_or_status = 0;
        items[i].message_id = kFirstMessageId + static_cast<uint32_t>(i);
      }
      return {{command::kSubmit, parleto::encode_submit_batch(items)}};
    }
    default:
      return {};
  }
}

std::optional<Fault> fault_from_name(const std::string& name) {
  if (name == "none") return Fault::kNone;
  if (name == "close") return Fault::kCloseOnMessage;
  if (name == "noise") return Fault::kNoise;
  if (name == "silent") return Fault::kSilent;
  return std::nullopt;
}

struct Simulator::Client {
  int fd = -1;
  int id = 0;
  Bytes in;
  Bytes out;
};

Simulator::Simulator(std::string address) : address_(std::move(address)) {}

Simulator::~Simulator() {
  stop();
}

bool Simulator::start() {
  if (lzo_init() != LZO_E_OK) {
    error_ = "lzo_init failed";
    return false;
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int on = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kServicePort);
  if (inet_pton(AF_INET, address_.c_str(), &addr.sin_addr) != 1) {
    error_ = "not an IPv4 address: " + address_;
    ::close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0) {
    error_ = std::string("bind/listen: ") + std::strerror(errno);
    ::close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  stopping_ = false;
  thread_ = std::thread([this] { serve(); });
  return true;
}

void Simulator::stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  wake();
  thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& client : clients_) ::close(client->fd);
  clients_.clear();
  ::close(listen_fd_);
  ::close(wake_fd_);
  listen_fd_ = wake_fd_ = -1;
}

void Simulator::wake() {
  uint64_t one = 1;
  if (wake_fd_ >= 0 && ::write(wake_fd_, &one, sizeof one) < 0) {
    // Already signalled.
  }
}

void Simulator::set_login(const LoginBehaviour& behaviour) {
  std::lock_guard<std::mutex> lock(mutex_);
  login_ = behaviour;
}

void Simulator::set_responder(uint8_t command_code, Responder responder) {
  std::lock_guard<std::mutex> lock(mutex_);
  responders_[command_code] = std::move(responder);
}

void Simulator::mute(uint8_t command_code, bool muted) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (muted)
    muted_.insert(command_code);
  else
    muted_.erase(command_code);
}

void Simulator::mute_all(bool muted) {
  std::lock_guard<std::mutex> lock(mutex_);
  mute_all_ = muted;
}

void Simulator::set_reply_delay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(mutex_);
  delay_ = delay;
}

void Simulator::set_fault(Fault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  fault_ = fault;
}

void Simulator::drop_connections() {
  std::unique_lock<std::mutex> lock(mutex_);
  drop_requested_ = true;
  wake();
  changed_.wait(lock, [this] { return !drop_requested_ || !thread_.joinable(); });
}

void Simulator::push(const Outgoing& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.push_back(
      {std::chrono::steady_clock::now(), accepted_, encode(message, granted_login_id_)});
  wake();
}

void Simulator::push_raw(const Bytes& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.push_back({std::chrono::steady_clock::now(), accepted_, bytes});
  wake();
}

std::vector<Received> Simulator::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void Simulator::clear_received() {
  std::lock_guard<std::mutex> lock(mutex_);
  received_.clear();
  received_.shrink_to_fit();
}

size_t Simulator::count(uint8_t command_code) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<size_t>(
      std::count_if(received_.begin(), received_.end(),
                    [&](const Received& r) { return r.header.command == command_code; }));
}

int Simulator::connections_accepted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return accepted_;
}

int Simulator::open_connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(clients_.size());
}

bool Simulator::wait_until(const std::function<bool(const std::vector<Received>&)>& ready,
                           std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return ready(received_); });
}

bool Simulator::wait_for_count(uint8_t command_code, size_t wanted,
                               std::chrono::milliseconds limit) const {
  return wait_until(
      [&](const std::vector<Received>& all) {
        return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const Received& r) {
                 return r.header.command == command_code;
               })) >= wanted;
      },
      limit);
}

bool Simulator::wait_for_connections(int accepted, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return accepted_ >= accepted; });
}

Bytes Simulator::encode(const Outgoing& message, uint32_t login_id) {
  if (!message.raw.empty()) return message.raw;
  parleto::MessageHeader header;
  header.command = message.command;
  header.login_id = login_id;
  header.body_length = static_cast<uint32_t>(message.body.size());
  Bytes wire_body = message.body;
  if (message.compress) {
    header.compressed = true;
    wire_body = parleto::compress_body(message.body.data(), message.body.size()).value();
    header.compressed_length = static_cast<uint32_t>(wire_body.size());
  }
  auto header_bytes = parleto::encode_header(header);
  Bytes out(header_bytes.begin(), header_bytes.end());
  out.insert(out.end(), wire_body.begin(), wire_body.end());
  return out;
}

std::vector<Outgoing> Simulator::answer_login() {
  switch (login_.mode) {
    case LoginBehaviour::Mode::kNoReply:
      return {};
    case LoginBehaviour::Mode::kRefuse: {
      parleto::LoginReply reply;
      reply.result = login_.refuse_code;
      return {{command::kLogin, parleto::encode_login_reply(reply)}};
    }
    case LoginBehaviour::Mode::kAccept:
      break;
  }
  parleto::LoginReply reply;
  reply.result = parleto::kLoginAccepted;
  reply.login_id = login_.login_id;
  reply.account_flags = login_.account_flags;
  reply.has_cm_record = login_.with_cm_record;
  reply.cm_record = login_.cm_record;
  granted_login_id_ = login_.login_id;
  return {{command::kLogin, parleto::encode_login_reply(reply)}};
}

std::vector<Outgoing> Simulator::answer(const Received& message) {
  uint8_t code = message.header.command;
  if (mute_all_ || muted_.count(code) || !message.decoded) return {};
  auto custom = responders_.find(code);
  if (custom != responders_.end()) return custom->second(message);
  if (code == command::kLogin) return answer_login();
  return default_reply(message);
}

// Between 1 and 256 random bytes: anything from a partial header to
// headers announcing bodies that never come.
Bytes Simulator::noise() {
  Bytes bytes(1 + noise_random_() % 256);
  for (auto& b : bytes) b = static_cast<uint8_t>(noise_random_());
  return bytes;
}

bool Simulator::handle(Client& client, Received message) {
  message.connection = client.id;
  std::vector<Outgoing> replies = answer(message);
  received_.push_back(std::move(message));
  changed_.notify_all();
  if (fault_ == Fault::kCloseOnMessage) return false;
  if (fault_ == Fault::kSilent) return true;
  if (fault_ == Fault::kNoise) replies = {Outgoing::bytes(noise())};
  auto due = std::chrono::steady_clock::now() + delay_;
  for (const Outgoing& reply : replies)
    pending_.push_back({due, client.id, encode(reply, granted_login_id_)});
  return true;
}

bool Simulator::read_from(Client& client) {
  uint8_t buffer[65536];
  for (;;) {
    ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    client.in.insert(client.in.end(), buffer, buffer + n);
    while (client.in.size() >= parleto::kHeaderSize) {
      Received message;
      std::copy_n(client.in.begin(), parleto::kHeaderSize, message.header_bytes.begin());
      message.header = parleto::decode_header(message.header_bytes.data());
      uint32_t wire_length = message.header.wire_body_length();
      if (wire_length > kLargestClientBody || message.header.body_length > kLargestClientBody)
        return false;
      if (client.in.size() < parleto::kHeaderSize + wire_length) break;
      auto body_start = client.in.begin() + parleto::kHeaderSize;
      message.wire_body.assign(body_start, body_start + wire_length);
      client.in.erase(client.in.begin(), body_start + wire_length);
      if (message.header.compressed)
        message.body = decompress(message.wire_body, message.header.body_length, message.decoded);
      else
        message.body = message.wire_body;
      if (!handle(client, std::move(message))) return false;
    }
  }
}

void Simulator::close_client(Client& client) {
  ::close(client.fd);
  client.fd = -1;
}

void Simulator::accept_client() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    auto client = std::make_unique<Client>();
    client->fd = fd;
    client->id = ++accepted_;
    clients_.push_back(std::move(client));
    changed_.notify_all();
  }
}

void Simulator::send_due() {
  auto now = std::chrono::steady_clock::now();
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->due > now) {
      ++it;
      continue;
    }
    for (auto& client : clients_) {
      if (client->id == it->connection)
        client->out.insert(client->out.end(), it->bytes.begin(), it->bytes.end());
    }
    it = pending_.erase(it);
  }
  for (auto& client : clients_) {
    while (!client->out.empty()) {
      ssize_t n = ::send(client->fd, client->out.data(), client->out.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      client->out.erase(client->out.begin(), client->out.begin() + n);
    }
  }
}

void Simulator::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (drop_requested_) {
      for (auto& client : clients_) close_client(*client);
      clients_.clear();
      pending_.clear();
      drop_requested_ = false;
      changed_.notify_all();
    }
    send_due();
    std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (auto& client : clients_)
      fds.push_back(
          {client->fd, static_cast<short>(POLLIN | (client->out.empty() ? 0 : POLLOUT)), 0});
    int timeout_ms = 100;
    auto now = std::chrono::steady_clock::now();
    for (const Pending& p : pending_) {
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(p.due - now).count() + 1;
      timeout_ms = std::max(0, std::min<int>(timeout_ms, static_cast<int>(wait)));
    }
    lock.unlock();
    ::poll(fds.data(), fds.size(), timeout_ms);
    uint64_t drained;
    while (::read(wake_fd_, &drained, sizeof drained) > 0) {
    }
    lock.lock();
    if (fds[1].revents & POLLIN) accept_client();
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      for (auto& client : clients_) {
        if (client->fd == fds[i].fd && !read_from(*client)) close_client(*client);
      }
    }
    clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                  [](const std::unique_ptr<Client>& c) { return c->fd < 0; }),
                   clients_.end());
    changed_.notify_all();
  }
}

}  // namespace sms_sim
