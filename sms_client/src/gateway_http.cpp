#include "gateway_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "gateway_request.h"
#include "platform/clock.h"

namespace parleto {
namespace {

struct Transfer {
  CURL* easy = nullptr;
  const GatewayPost* post = nullptr;
  const std::function<bool()>* abandoned = nullptr;
  std::string content;
  bool too_large = false;
};

size_t on_content(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  curl_off_t announced = -1;
  curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  const size_t bound = transfer->post->largest_content;
  if ((announced > 0 && static_cast<uint64_t>(announced) > bound) ||
      bytes > bound - std::min(bound, transfer->content.size())) {
    transfer->too_large = true;
    transfer->content.clear();
    return 0;  // ends the transfer
  }
  transfer->content.append(data, bytes);
  return bytes;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  return (*transfer->abandoned)() ? 1 : 0;
}

void release(GatewayHandles::Pair pair) {
  if (pair.easy) curl_easy_cleanup(static_cast<CURL*>(pair.easy));
  if (pair.multi) curl_multi_cleanup(static_cast<CURLM*>(pair.multi));
}

// Gives the pair back when the transfer ends, however it ends.
class HandleLease {
 public:
  explicit HandleLease(GatewayHandles& handles) : handles_(handles), pair_(handles.take()) {}
  ~HandleLease() { handles_.give_back(pair_); }
  HandleLease(const HandleLease&) = delete;
  HandleLease& operator=(const HandleLease&) = delete;
  CURL* easy() const { return static_cast<CURL*>(pair_.easy); }
  CURLM* multi() const { return static_cast<CURLM*>(pair_.multi); }

 private:
  GatewayHandles& handles_;
  GatewayHandles::Pair pair_;
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

curl_slist* connect_to_list(const std::string& entries) {
  curl_slist* list = nullptr;
  size_t from = 0;
  while (from <= entries.size()) {
    size_t comma = entries.find(',', from);
    if (comma == std::string::npos) comma = entries.size();
    std::string entry = entries.substr(from, comma - from);
    if (!entry.empty()) list = curl_slist_append(list, entry.c_str());
    from = comma + 1;
  }
  return list;
}

}  // namespace

GatewayHandles::~GatewayHandles() {
  for (Pair pair : free_) release(pair);
}

GatewayHandles::Pair GatewayHandles::take() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!free_.empty()) {
      Pair pair = free_.back();
      free_.pop_back();
      return pair;
    }
  }
  Pair pair{curl_easy_init(), curl_multi_init()};
  if (!pair.easy || !pair.multi) {
    release(pair);
    return {};
  }
  return pair;
}

void GatewayHandles::give_back(Pair pair) {
  if (!pair.easy) return;
  // Nothing of this transfer (options, callbacks pointing at its stack)
  // stays on the handle.
  curl_easy_reset(static_cast<CURL*>(pair.easy));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.size() < kKept) {
      free_.push_back(pair);
      return;
    }
  }
  release(pair);
}

void gateway_http_global_init() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

void gateway_http_global_cleanup() {
  curl_global_cleanup();
}

GatewayAnswer gateway_post(const GatewayPost& post, GatewayHandles& handles, const WaitLimit& limit,
                           WakeSignal& wake, const std::function<bool()>& abandoned) {
  GatewayAnswer answer;
  HandleLease lease(handles);
  // The content type is the gateway's; libcurl's own Accept line is left
  // out, as the service's clients send none.
  std::unique_ptr<curl_slist, ListDeleter> headers(
      curl_slist_append(nullptr, std::string(kGatewayContentType).c_str()));
  if (headers) curl_slist_append(headers.get(), "Accept:");
  std::unique_ptr<curl_slist, ListDeleter> connect_to(connect_to_list(post.connect_to));
  if (!lease.easy() || !headers) {
    answer.failure = "out of memory for the transfer";
    return answer;
  }
  Transfer transfer;
  transfer.easy = lease.easy();
  transfer.post = &post;
  transfer.abandoned = &abandoned;
  CURL* e = lease.easy();
  CURLM* multi = lease.multi();
  // libcurl's own time limit backs up the one on the tick (which a test's
  // fast clock shortens): the real time the tick limit takes, and a second.
  const long real_limit_ms = platform::clock().real_wait_ms(static_cast<uint32_t>(
                                 std::min<uint64_t>(limit.remaining_ms(), 0x7FFFFFFF))) +
                             1000L;
  curl_easy_setopt(e, CURLOPT_URL, post.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  curl_easy_setopt(e, CURLOPT_POST, 1L);
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, post.body.data());
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post.body.size()));
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_USERAGENT, post.agent.c_str());
  // The gateway is reached directly: a proxy of the environment would take
  // requests meant for a host the site redirects (and tests' loopback
  // gateways) somewhere else.
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  if (connect_to) curl_easy_setopt(e, CURLOPT_CONNECT_TO, connect_to.get());
  // Several threads of the host may run transfers; no signals for time-outs.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, real_limit_ms);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, real_limit_ms);
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(post.largest_content));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_content);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_multi_add_handle(multi, e);

  bool abandoned_now = false, timed_out = false;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK || running == 0) break;
    if (abandoned()) {
      abandoned_now = true;
      break;
    }
    if (limit.expired()) {
      timed_out = true;
      break;
    }
    curl_waitfd woken{wake.fd(), CURL_WAIT_POLLIN, 0};
    const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(limit.remaining_ms(), 1000));
    curl_multi_poll(multi, &woken, 1, platform::clock().real_wait_ms(step), nullptr);
    // Raised for a session that goes on (a stale wake-up): taken down, so
    // that the next wait blocks again.
    if ((woken.revents & CURL_WAIT_POLLIN) != 0 && !abandoned()) wake.clear();
  }

  CURLcode code = CURLE_OK;
  bool finished = false;
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE) {
      code = message->data.result;
      finished = true;
    }
  }
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_off_t announced = -1;
  curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  answer.content_length = announced;
  curl_multi_remove_handle(multi, e);

  if (abandoned_now || code == CURLE_ABORTED_BY_CALLBACK) {
    answer.outcome = GatewayAnswer::Outcome::kAbandoned;
    answer.failure = "abandoned: the connection was closed or replaced meanwhile";
    return answer;
  }
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    answer.outcome = GatewayAnswer::Outcome::kTooLarge;
    answer.failure =
        "reply content larger than " + std::to_string(post.largest_content) + " bytes: refused";
    return answer;
  }
  answer.content = std::move(transfer.content);
  if (finished && code == CURLE_OK) {
    answer.outcome = GatewayAnswer::Outcome::kComplete;
    return answer;
  }
  answer.failure = timed_out || !finished ? "no whole reply within the time limit"
                                          : std::string(curl_easy_strerror(code));
  answer.outcome =
      answer.status != 0 ? GatewayAnswer::Outcome::kPartial : GatewayAnswer::Outcome::kFailed;
  return answer;
}

}  // namespace parleto
