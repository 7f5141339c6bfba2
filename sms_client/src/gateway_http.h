// One HTTP/1.0 POST to the gateway page through libcurl, bounded in time and
// abandoned at once on request. Knows nothing of the messages it carries.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "reply_signal.h"
#include "tcp_socket.h"

namespace parleto {

struct GatewayPost {
  std::string url;
  std::string agent;       // the User-Agent text
  std::string connect_to;  // comma-separated HOST:PORT:ADDRESS:PORT entries, may be empty
  std::string body;        // the form body
  size_t largest_content = 0;
};

struct GatewayAnswer {
  enum class Outcome {
    kComplete,   // the whole content as announced
    kPartial,    // the transfer ended early (peer closed, time limit): what arrived
    kTooLarge,   // the announced or received content exceeds the bound: nothing kept
    kFailed,     // no reply (connect failed, refused request, malformed reply)
    kAbandoned,  // `abandoned()` held
  };
  Outcome outcome = Outcome::kFailed;
  long status = 0;
  int64_t content_length = -1;  // as announced; -1 when the reply gave none
  std::string content;
  std::string failure;  // why, for the trace
};

// libcurl handles kept for the next transfers: making them anew for every
// message costs a good part of a loopback exchange. A transfer takes one
// pair (or makes one) and gives it back reset; the pool holds a few.
class GatewayHandles {
 public:
  GatewayHandles() = default;
  ~GatewayHandles();
  GatewayHandles(const GatewayHandles&) = delete;
  GatewayHandles& operator=(const GatewayHandles&) = delete;

  struct Pair {
    void* easy = nullptr;
    void* multi = nullptr;
  };
  // A pair with both handles, or one without when libcurl has no memory.
  Pair take();
  void give_back(Pair pair);

 private:
  static constexpr size_t kKept = 4;
  std::mutex mutex_;
  std::vector<Pair> free_;
};

// Posts `post` and reads the reply's content up to its Content-Length. Ends
// when `limit` passes, and at once when `wake` is raised and `abandoned()`
// then holds (also checked in libcurl's progress callback).
GatewayAnswer gateway_post(const GatewayPost& post, GatewayHandles& handles, const WaitLimit& limit,
                           WakeSignal& wake, const std::function<bool()>& abandoned);

// libcurl's process-wide set-up, done once when the library is loaded.
void gateway_http_global_init();
void gateway_http_global_cleanup();

}  // namespace parleto
