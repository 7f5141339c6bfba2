#include "host_notifier.h"

#include <system_error>

namespace parleto {

void HostNotifier::set(SmsNotifyCallback callback, void* context) {
  std::unique_lock<std::mutex> lock(mutex_);
  callback_ = callback;
  context_ = context;
  // The host may free what the old context points to once this returns.
  if (!on_notifier_thread()) changed_.wait(lock, [this] { return !calling_; });
}

void HostNotifier::post() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_ || callback_ == nullptr) return;
  pending_ = true;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
      thread_id_ = thread_.get_id();
    } catch (const std::system_error&) {
      // No thread, no notification; the messages wait in the queue.
      pending_ = false;
      return;
    }
  }
  changed_.notify_all();
}

void HostNotifier::stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    thread = std::move(thread_);
  }
  changed_.notify_all();
  if (!thread.joinable()) return;
  // A host that exits from within its callback: the thread cannot join
  // itself.
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();
  else
    thread.join();
}

void HostNotifier::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopped_ || pending_; });
    if (stopped_) return;
    pending_ = false;
    SmsNotifyCallback callback = callback_;
    void* context = context_;
    if (callback == nullptr) continue;
    calling_ = true;
    lock.unlock();
    int32_t queued = queued_();
    callback(context, queued);
    lock.lock();
    calling_ = false;
    changed_.notify_all();
  }
}

}  // namespace parleto
