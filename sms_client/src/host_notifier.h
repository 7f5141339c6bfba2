// Tells the host that inbound messages arrived, through the callback it
// registered with Sms_SetNotify. The receive thread only raises a flag; the
// callback runs on a thread of its own (started at the first notification),
// outside every lock of the library, so that the host may call any export
// from it: a send waits for a reply that the receive thread reads, and
// Sms_DisConnect may join the receive thread. Notifications raised while a
// call is running are delivered together by one further call.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "parleto.h"

namespace parleto {

class HostNotifier {
 public:
  // `queued` tells the callback how many messages wait in the queue.
  explicit HostNotifier(std::function<int32_t()> queued) : queued_(std::move(queued)) {}
  ~HostNotifier() { stop(); }
  HostNotifier(const HostNotifier&) = delete;
  HostNotifier& operator=(const HostNotifier&) = delete;

  // Registers the callback (null: none). Returns once no call of the
  // previous callback is running, unless called from the callback itself.
  void set(SmsNotifyCallback callback, void* context);
  // From the receive thread: at least one more call of the callback.
  void post();
  // Ends the thread (library unloaded or process exiting); later posts are
  // dropped.
  void stop();
  bool on_notifier_thread() const { return std::this_thread::get_id() == thread_id_; }

 private:
  void run();

  std::function<int32_t()> queued_;
  std::mutex mutex_;
  std::condition_variable changed_;
  SmsNotifyCallback callback_ = nullptr;
  void* context_ = nullptr;
  bool pending_ = false;
  bool calling_ = false;
  bool stopped_ = false;
  std::thread thread_;
  std::thread::id thread_id_;
};

}  // namespace parleto
