#include "sms_simulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "message_stream.h"
#include "wire/header.h"
#include "wire/lzo_body.h"
#include "wire/replies.h"

namespace sms_sim {

Bytes encode_message(const Outgoing& message, uint32_t login_id) {
  if (!message.raw.empty()) return message.raw;
  wire::Header header;
  header.command = message.command;
  header.login_id = login_id;
  header.body_length = static_cast<uint32_t>(message.body.size());
  Bytes wire_body = message.body;
  if (message.compress) {
    header.compressed = true;
    wire_body = wire::compress_body(message.body);
    header.compressed_length = static_cast<uint32_t>(wire_body.size());
  }
  auto header_bytes = wire::encode_header(header);
  Bytes out(header_bytes.begin(), header_bytes.end());
  out.insert(out.end(), wire_body.begin(), wire_body.end());
  return out;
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
  MessageStream stream;
  Bytes out;
};

Simulator::Simulator(std::string address) : address_(std::move(address)) {}

Simulator::~Simulator() {
  stop();
}

bool Simulator::start() {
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
  model_.login = behaviour;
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

void Simulator::queue_push(Bytes bytes) {
  pending_.push_back({std::chrono::steady_clock::now(), accepted_, std::move(bytes)});
  wake();
}

void Simulator::push(const Outgoing& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_push(encode_message(message, model_.granted_login_id()));
}

void Simulator::push_raw(const Bytes& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_push(bytes);
}

void Simulator::push_inbound(const std::vector<InboundMessage>& messages, InboundForm form) {
  uint8_t code = form == InboundForm::kLong ? command::kInboundLongForm : command::kInboundFetch;
  std::lock_guard<std::mutex> lock(mutex_);
  queue_push(
      encode_message({code, wire::encode_inbound(messages, form)}, model_.granted_login_id()));
}

void Simulator::push_cm_update(const CmUpdate& update) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_push(encode_message({command::kCmRecordUpdate, wire::encode_cm_record(update)},
                            model_.granted_login_id()));
}

void Simulator::set_password(const std::string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  model_.expected_password = password;
}

std::string Simulator::current_password() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return model_.current_password();
}

void Simulator::set_password_change_result(uint8_t result) {
  std::lock_guard<std::mutex> lock(mutex_);
  model_.password_change_result = result;
}

void Simulator::set_filter_words(std::vector<FilterWord> words) {
  std::lock_guard<std::mutex> lock(mutex_);
  model_.filter_words = std::move(words);
}

void Simulator::set_blocked_numbers(std::vector<std::string> numbers) {
  std::lock_guard<std::mutex> lock(mutex_);
  model_.blocked_numbers = std::move(numbers);
}

void Simulator::queue_inbound(std::vector<InboundMessage> messages) {
  std::lock_guard<std::mutex> lock(mutex_);
  model_.queued_inbound.insert(model_.queued_inbound.end(), messages.begin(), messages.end());
}

size_t Simulator::queued_inbound() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return model_.queued_inbound.size();
}

std::vector<SubmitBatch> Simulator::submits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return model_.submits;
}

bool Simulator::wait_for_submits(size_t wanted, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return model_.submits.size() >= wanted; });
}

void Simulator::set_submit_status(std::function<uint32_t(const SubmittedItem&)> status) {
  std::lock_guard<std::mutex> lock(mutex_);
  model_.submit_status = std::move(status);
}

void Simulator::set_submit_echo_number(std::function<std::string(const SubmittedItem&)> number) {
  std::lock_guard<std::mutex> lock(mutex_);
  model_.submit_echo_number = std::move(number);
}

void Simulator::set_next_message_id(uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  model_.next_message_id = id;
}

void Simulator::set_message_status(std::function<StatusReply(uint32_t message_id)> status) {
  std::lock_guard<std::mutex> lock(mutex_);
  model_.message_status = std::move(status);
}

void Simulator::set_available_messages(int32_t a, int32_t b) {
  std::lock_guard<std::mutex> lock(mutex_);
  model_.available_a = a;
  model_.available_b = b;
}

void Simulator::set_cancel_reply(std::optional<CancelReply> reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  model_.cancel_reply = reply;
}

std::vector<Received> Simulator::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void Simulator::clear_received() {
  std::lock_guard<std::mutex> lock(mutex_);
  received_.clear();
  received_.shrink_to_fit();
  model_.submits.clear();
  model_.submits.shrink_to_fit();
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

std::vector<Outgoing> Simulator::answer(const Received& message) {
  uint8_t code = message.header.command;
  if (!message.decoded) return {};
  bool withheld = fault_ != Fault::kNone || mute_all_ || muted_.count(code);
  auto custom = responders_.find(code);
  if (withheld || custom != responders_.end()) {
    // The service's own answer is not given, but what was submitted is
    // still recorded.
    model_.note_unanswered(message);
    return withheld ? std::vector<Outgoing>{} : custom->second(message);
  }
  return model_.answer(message);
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
    pending_.push_back({due, client.id, encode_message(reply, model_.granted_login_id())});
  return true;
}

bool Simulator::read_from(Client& client) {
  uint8_t buffer[65536];
  for (;;) {
    ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    std::vector<Received> messages;
    bool intact = client.stream.feed(buffer, static_cast<size_t>(n), messages);
    for (Received& message : messages)
      if (!handle(client, std::move(message))) return false;
    if (!intact) return false;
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
