#include "gateway_transport.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "body_layouts.h"
#include "gateway_http.h"
#include "gateway_reply.h"
#include "gateway_request.h"
#include "platform/clock.h"
#include "trace.h"

namespace parleto {
namespace {

constexpr int kSendFailed = -1;

// A name or dotted address, nothing that would make the URL say more (a
// user, a port, a path).
bool plain_host_name(const std::string& host) {
  if (host.empty()) return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
  });
}

}  // namespace

GatewayTransport::Settings GatewayTransport::settings() const {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  return settings_;
}

bool GatewayTransport::connect(const LinkTarget& target, uint64_t) {
  if (!plain_host_name(target.host)) {
    trace_note("connect gateway of \"" + target.host +
               "\" not tried: not a host name or IPv4 address");
    return false;
  }
  Settings settings;
  settings.host = target.host;
  settings.url = "http://" + target.host + std::string(kGatewayPath);
  settings.agent = "Parleto-" + std::to_string(static_cast<int32_t>(platform::tick_ms()));
  const char* connect_to = std::getenv("PARLETO_GATEWAY_CONNECT_TO");
  settings.connect_to = connect_to ? connect_to : "";
  settings.limit_ms = target.connect_limit_ms;
  {
    std::lock_guard<std::mutex> lock(settings_mutex_);
    settings_ = std::move(settings);
  }
  open_.store(true);
  return true;
}

int GatewayTransport::send(const WireMessage& message, uint64_t session, const WaitLimit* limit,
                           TurnMode mode) {
  // Out of memory for the form or the reply: the exchange failed as an
  // unanswered one does. Nothing is thrown out of the poll thread or into a
  // host's call.
  try {
    return exchange(message, session, limit, mode);
  } catch (const std::bad_alloc&) {
    core_.last_send_tick.store(nonzero_tick());
    trace_note("gateway exchange failed: out of memory");
    return kGatewayExchangeDone;
  }
}

int GatewayTransport::exchange(const WireMessage& message, uint64_t session, const WaitLimit* limit,
                               TurnMode) {
  auto abandoned = [this, session] { return !core_.running(session); };
  if (abandoned()) return kSendFailed;
  const Settings current = settings();
  GatewayPost post;
  post.url = current.url;
  post.agent = current.agent;
  post.connect_to = current.connect_to;
  post.body = gateway_request_body(message.header, message.body);
  post.largest_content = kLargestGatewayReply;
  wire_log().bytes(">> header", message.header.data(), message.header.size());
  if (body_may_be_logged(message.command))
    wire_log().bytes(">> body", message.body.data(), message.body.size());
  const WaitLimit own_limit(current.limit_ms);
  GatewayAnswer answer =
      gateway_post(post, handles_, limit ? *limit : own_limit, core_.wake, abandoned);
  core_.last_send_tick.store(nonzero_tick());

  const std::string where = "gateway " + current.url;
  using Outcome = GatewayAnswer::Outcome;
  if (answer.outcome == Outcome::kAbandoned) return kSendFailed;
  if (answer.outcome == Outcome::kFailed || answer.outcome == Outcome::kTooLarge) {
    trace_note(where + " failed: " + answer.failure);
    return kGatewayExchangeDone;
  }
  if (answer.outcome == Outcome::kPartial)
    trace_note(where + ": " + answer.failure + "; " + std::to_string(answer.content.size()) +
               " of " + std::to_string(answer.content_length) + " bytes read");
  // A reply without a length (or of length 0) carries nothing.
  if (answer.content_length <= 0) {
    trace_note("<< " + where + ": status " + std::to_string(answer.status) +
               ", no content length: nothing to dispatch");
    return kGatewayExchangeDone;
  }
  int result = walk_gateway_reply(answer.content, [this, session](const ReceivedMessage& m) {
    // Closed meanwhile (by another thread): the rest of the reply is not
    // for the library's state any more.
    if (core_.current(session)) core_.deliver(m);
  });
  if (result == kGatewayRecordBroken)
    trace_note("<< " + where + ": a record does not decompress: the rest of the reply dropped");
  return result;
}

void GatewayTransport::run(uint64_t session) {
  while (core_.running(session)) {
    uint32_t wait = timing::kLongestIdleWaitMs;
    const uint32_t last_send = core_.last_send_tick.load();
    if (last_send != 0) {
      const uint32_t since = ticks_since_recorded(last_send);
      if (since > timing::kGatewayPollMs) {
        auto message = build_message(command::kKeepAlive, core_.login_id.load(),
                                     encode_keep_alive(platform::tick_ms()), true);
        if (message)
          send(*message, session, nullptr, TurnMode::kWait);
        else
          core_.last_send_tick.store(nonzero_tick());
        continue;
      }
      wait = std::min(wait, timing::kGatewayPollMs - since + 1);
    }
    core_.wake.wait_readable_or_woken(TcpSocket::kInvalid, platform::clock().real_wait_ms(wait));
  }
}

}  // namespace parleto
