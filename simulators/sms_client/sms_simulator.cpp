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

#include "host_checks.h"
#include "message_stream.h"
#include "sim_client.h"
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
  if (!start_gateway()) {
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
  for (auto& http : http_clients_) ::close(http->fd);
  http_clients_.clear();
  ::close(gateway_listen_fd_);
  gateway_listen_fd_ = -1;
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

void Simulator::set_login_id_check(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  login_id_check_ = on;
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
  note_grant(message);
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
  return {model_.submits.begin(), model_.submits.end()};
}

std::vector<SubmitBatch> Simulator::submits_after(uint64_t sequence) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<SubmitBatch> out;
  for (const SubmitBatch& batch : model_.submits)
    if (batch.sequence > sequence) out.push_back(batch);
  return out;
}

bool Simulator::wait_for_submits(size_t wanted, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit,
                           [&] { return model_.submits_recorded - submits_cleared_at_ >= wanted; });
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
  return {received_.begin(), received_.end()};
}

std::vector<Received> Simulator::received_after(uint64_t sequence) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto first = std::find_if(received_.begin(), received_.end(),
                            [&](const Received& r) { return r.sequence > sequence; });
  return {first, received_.end()};
}

uint64_t Simulator::received_total() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_total_;
}

void Simulator::clear_received() {
  std::lock_guard<std::mutex> lock(mutex_);
  received_.clear();
  received_.shrink_to_fit();
  command_counts_.fill(0);
  model_.clear_submits();
  submits_cleared_at_ = model_.submits_recorded;
}

size_t Simulator::count(uint8_t command_code) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return command_counts_[command_code];
}

size_t Simulator::violations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return violations_;
}

std::vector<std::string> Simulator::violation_log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {violation_log_.begin(), violation_log_.end()};
}

std::vector<std::string> Simulator::violation_log_after(size_t& seen) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t oldest = violations_ - violation_log_.size();
  size_t from = seen > oldest ? seen - oldest : 0;
  seen = violations_;
  if (from >= violation_log_.size()) return {};
  return {violation_log_.begin() + static_cast<ptrdiff_t>(from), violation_log_.end()};
}

void Simulator::note_violation(int connection, int command_code, const std::string& what) {
  ++violations_;
  if (violation_log_.size() == kViolationRecord) violation_log_.pop_front();
  std::string where = "connection " + std::to_string(connection);
  if (command_code >= 0) where += ", command " + std::to_string(command_code);
  violation_log_.push_back(where + ": " + what);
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
  // The record is copied for `ready` only when it has changed.
  std::vector<Received> snapshot(received_.begin(), received_.end());
  uint64_t snapshot_total = received_total_;
  return changed_.wait_for(lock, limit, [&] {
    if (snapshot_total != received_total_ || snapshot.size() != received_.size()) {
      snapshot.assign(received_.begin(), received_.end());
      snapshot_total = received_total_;
    }
    return ready(snapshot);
  });
}

bool Simulator::wait_for_count(uint8_t command_code, size_t wanted,
                               std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return command_counts_[command_code] >= wanted; });
}

bool Simulator::wait_for_received_after(uint64_t sequence, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return received_total_ > sequence; });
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
// An accepted login reply grants its login id, whether the model or a
// test's responder built it; pushes of one count too.
void Simulator::note_grant(const Outgoing& message) {
  if (!message.raw.empty() || message.command != command::kLogin ||
      wire::byte_at(message.body, 0) != 0)
    return;
  uint32_t id = wire::u32_at(message.body, 12);
  if (std::find(granted_ids_.begin(), granted_ids_.end(), id) != granted_ids_.end()) return;
  if (granted_ids_.size() == kGrantedRecord) granted_ids_.pop_front();
  granted_ids_.push_back(id);
}

Bytes Simulator::noise() {
  Bytes bytes(1 + noise_random_() % 256);
  for (auto& b : bytes) b = static_cast<uint8_t>(noise_random_());
  return bytes;
}

bool Simulator::handle(Client& client, Received message) {
  message.connection = client.id;
  message.sequence = ++received_total_;
  ++command_counts_[message.header.command];
  const int code = message.header.command;
  for (const std::string& finding : check_client_message(message))
    note_violation(client.id, code, finding);
  // Every request but a login carries a login id the service granted (a
  // login may carry one granted by another service).
  if (login_id_check_ && code != command::kLogin && !granted_ids_.empty() &&
      std::find(granted_ids_.begin(), granted_ids_.end(), message.header.login_id) ==
          granted_ids_.end())
    note_violation(client.id, code,
                   "header login id " + std::to_string(message.header.login_id) +
                       ", not one the service granted");
  std::vector<Outgoing> replies = answer(message);
  for (const Outgoing& reply : replies) note_grant(reply);
  if (received_.size() == kReceivedRecord) received_.pop_front();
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
    if (!intact) {
      note_violation(client.id, -1,
                     "a header announces a body larger than " +
                         std::to_string(MessageStream::kLargestClientBody) + " bytes");
      return false;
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
  // Due messages go to their connection's output in order; the others stay
  // pending, in order, in one pass.
  auto kept = pending_.begin();
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->due > now) {
      if (kept != it) *kept = std::move(*it);
      ++kept;
      continue;
    }
    for (auto& client : clients_)
      if (client->id == it->connection && client->fd >= 0) client->append(it->bytes);
    // The gateway's client takes its messages with its next request.
    if (gateway_client_ && gateway_client_->id == it->connection)
      gateway_client_->append(it->bytes);
  }
  pending_.erase(kept, pending_.end());
  for (auto& client : clients_) {
    while (client->fd >= 0 && client->unsent() > 0) {
      ssize_t n =
          ::send(client->fd, client->out.data() + client->out_sent, client->unsent(), MSG_NOSIGNAL);
      if (n <= 0) break;
      client->consumed(static_cast<size_t>(n));
    }
    if (client->fd >= 0 && client->unsent() > kOutputLimit) {
      note_violation(client->id, -1,
                     "the host does not read: more than " + std::to_string(kOutputLimit) +
                         " bytes of replies unsent; disconnected");
      close_client(*client);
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
    std::vector<pollfd> fds{
        {wake_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}, {gateway_listen_fd_, POLLIN, 0}};
    for (auto& client : clients_)
      fds.push_back(
          {client->fd, static_cast<short>(POLLIN | (client->out.empty() ? 0 : POLLOUT)), 0});
    const size_t first_http = fds.size();
    int timeout_ms = 100;
    auto now = std::chrono::steady_clock::now();
    auto wait_until = [&](std::chrono::steady_clock::time_point due) {
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count() + 1;
      timeout_ms = std::max(0, std::min<int>(timeout_ms, static_cast<int>(wait)));
    };
    for (const Pending& p : pending_) wait_until(p.due);
    for (auto& http : http_clients_) {
      short events = 0;
      if (http->state != HttpClient::State::kReading || gateway_.read_requests) events |= POLLIN;
      if (http->state == HttpClient::State::kWriting) events |= POLLOUT;
      if (http->state == HttpClient::State::kAnswering) wait_until(http->due);
      fds.push_back({http->fd, events, 0});
    }
    lock.unlock();
    ::poll(fds.data(), fds.size(), timeout_ms);
    uint64_t drained;
    while (::read(wake_fd_, &drained, sizeof drained) > 0) {
    }
    lock.lock();
    if (fds[1].revents & POLLIN) accept_client();
    // The connections polled are served (by their place in `fds`) before
    // new ones are accepted.
    for (size_t i = first_http; i < fds.size(); ++i) {
      HttpClient& http = *http_clients_[i - first_http];
      if (!serve_http(http, fds[i].revents)) {
        ::close(http.fd);
        http.fd = -1;
      }
    }
    http_clients_.erase(
        std::remove_if(http_clients_.begin(), http_clients_.end(),
                       [](const std::unique_ptr<HttpClient>& h) { return h->fd < 0; }),
        http_clients_.end());
    if (fds[2].revents & POLLIN) accept_http();
    for (size_t i = 3; i < first_http; ++i) {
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
