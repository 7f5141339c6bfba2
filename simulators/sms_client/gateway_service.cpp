// The simulator's gateway page: an HTTP/1.0 listener of its own on the
// simulator's address, served by the simulator's thread beside the TCP
// clients. Each request is one connection: read, check, handle the message
// it carries, answer (after the behaviour's delay), close.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "gateway_page.h"
#include "message_stream.h"
#include "sim_client.h"
#include "sms_simulator.h"

namespace sms_sim {

// Opens the listener, and returns false with error_ set when binding or listening fails. The
// socket is non-blocking, which accept_http relies on to stop once no connection is waiting.
bool Simulator::start_gateway() {
  gateway_listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int on = 1;
  ::setsockopt(gateway_listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(gateway_port_);
  inet_pton(AF_INET, address_.c_str(), &addr.sin_addr);
  socklen_t length = sizeof addr;
  if (::bind(gateway_listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(gateway_listen_fd_, 16) != 0 ||
      ::getsockname(gateway_listen_fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    // Built before the close, which may change errno.
    error_ = std::string("gateway bind/listen: ") + std::strerror(errno);
    ::close(gateway_listen_fd_);
    gateway_listen_fd_ = -1;
    return false;
  }
  // With port 0 the system picks a free port; getsockname has filled addr with the one in use.
  gateway_port_ = ntohs(addr.sin_port);
  // One client stands for the gateway over all HTTP connections, so its id and queued output
  // outlast the connection that brought them.
  gateway_client_ = std::make_unique<Client>();
  return true;
}

void Simulator::set_gateway(GatewayBehaviour behaviour) {
  std::lock_guard<std::mutex> lock(mutex_);
  gateway_ = std::move(behaviour);
  wake();
}

size_t Simulator::gateway_requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return gateway_requests_;
}

size_t Simulator::gateway_abandoned_requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return gateway_abandoned_;
}

std::vector<std::string> Simulator::last_gateway_header_lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_gateway_header_lines_;
}

void Simulator::accept_http() {
  for (;;) {
    int fd = ::accept4(gateway_listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    auto http = std::make_unique<HttpClient>();
    http->fd = fd;
    http_clients_.push_back(std::move(http));
  }
}

// An incomplete request leaves the state and the buffer as they are, to be parsed again with the
// next bytes. Violations are noted, but a message that could be decoded is handled all the same.
// The counters written here are read under mutex_ by the accessors, and no lock is taken here, so
// the caller has to hold it.
void Simulator::handle_gateway_request(HttpClient& http) {
  std::optional<GatewayRequest> request = read_gateway_request(http.in);
  if (!request) return;
  ++gateway_requests_;
  last_gateway_header_lines_ = request->header_lines;
  std::vector<Received> messages;
  if (!request->message.empty()) {
    MessageStream stream;
    if (!stream.feed(request->message.data(), request->message.size(), messages))
      request->violations.push_back("the form's header announces an impossible body");
    if (messages.size() != 1)
      request->violations.push_back("the form holds " + std::to_string(messages.size()) +
                                    " whole messages, one expected");
  }
  // A login begins a session of its own: the gateway's client is then the
  // most recent connection, which pushes go to.
  const bool login = messages.size() == 1 && messages[0].header.command == command::kLogin;
  // Set before the findings are noted, as they are filed under this id. Later requests without a
  // login keep the id.
  if (gateway_client_->id == 0 || login) gateway_client_->id = ++accepted_;
  if (request->size < http.in.size())
    request->violations.push_back(std::to_string(http.in.size() - request->size) +
                                  " bytes after the request's Content-Length");
  for (const std::string& finding : request->violations)
    note_violation(gateway_client_->id, -1, "gateway: " + finding);
  http.in.clear();
  // The shutdown makes a later recv return 0, at which serve_http reports the connection as
  // finished.
  if (request->broken) {
    http.state = HttpClient::State::kHolding;
    ::shutdown(http.fd, SHUT_RDWR);
    return;
  }
  bool answered = true;
  for (Received& message : messages)
    if (!handle(*gateway_client_, std::move(message))) answered = false;
  changed_.notify_all();
  // Two ways to give no reply: when handle returned false the connection is shut down, while a
  // behaviour with answer off leaves it open until the client closes it.
  if (!answered || !gateway_.answer) {
    http.state = HttpClient::State::kHolding;
    if (!answered) ::shutdown(http.fd, SHUT_RDWR);
    return;
  }
  http.state = HttpClient::State::kAnswering;
  http.due = std::chrono::steady_clock::now() + gateway_.answer_delay;
}

void Simulator::write_gateway_reply(HttpClient& http) {
  // Runs first, so that whatever it queues for the gateway's client is part of this reply.
  send_due();
  Bytes messages = std::move(gateway_client_->out);
  gateway_client_->out.clear();
  gateway_client_->out_sent = 0;
  std::string content = gateway_.content ? gateway_.content(messages) : gateway_content(messages);
  http.out = gateway_response(content, gateway_.announced_length, gateway_.with_length);
  http.out_sent = 0;
  http.state = HttpClient::State::kWriting;
}

// Drives one connection through kReading, kAnswering, kWriting and kHolding, and returns false
// once the connection is to be dropped. The steps follow one another in a single call: with no
// delay a request can be read, handled and answered at once.
bool Simulator::serve_http(HttpClient& http, short revents) {
  using State = HttpClient::State;
  // With read_requests off, an unread request stays in the socket. The later states are read in
  // any case, to notice the client closing.
  const bool reads = http.state != State::kReading || gateway_.read_requests;
  if (reads && (revents & (POLLIN | POLLHUP | POLLERR))) {
    char buffer[65536];
    for (;;) {
      ssize_t n = ::recv(http.fd, buffer, sizeof buffer, 0);
      if (n == 0) {
        // A client giving up on its time limit (or closing) is no
        // departure from the protocol; it is counted apart.
        if (http.state == State::kReading && !http.in.empty()) ++gateway_abandoned_;
        return false;
      }
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
        return false;
      }
      if (http.state == State::kReading) {
        http.in.append(buffer, static_cast<size_t>(n));
      } else if (http.state != State::kHolding) {
        note_violation(gateway_client_->id, -1,
                       "gateway: " + std::to_string(n) + " bytes after the request");
      }
    }
    if (http.state == State::kReading) handle_gateway_request(http);
  }
  if (http.state == State::kAnswering && std::chrono::steady_clock::now() >= http.due)
    write_gateway_reply(http);
  if (http.state == State::kWriting) {
    while (http.out_sent < http.out.size()) {
      ssize_t n = ::send(http.fd, http.out.data() + http.out_sent, http.out.size() - http.out_sent,
                         MSG_NOSIGNAL);
      if (n <= 0) {
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        // A full socket buffer leaves the state at kWriting, and out_sent marks where the next
        // call goes on.
        break;
      }
      http.out_sent += static_cast<size_t>(n);
    }
    if (http.out_sent == http.out.size()) {
      // Closing ends the reply, which is how an HTTP/1.0 client finds the end of a body sent
      // without Content-Length.
      if (!gateway_.hold_after_reply) return false;
      http.state = State::kHolding;
    }
  }
  return true;
}

}  // namespace sms_sim
