// A card that fails chosen exchanges: wraps a card model and, for the
// commands or exchange numbers a test names, answers a reader status
// instead of passing the command on. The test thread sets the failures
// while the simulator's link thread answers commands, so both go through
// one lock.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "corvil_sim/reader.h"

namespace corvil_test {

class FailingCard : public corvil_sim::CardModel {
 public:
  explicit FailingCard(std::shared_ptr<corvil_sim::CardModel> inner) : inner_(std::move(inner)) {}

  // Every command with this code answers `status`.
  void fail_command(uint8_t code, uint8_t status) {
    std::lock_guard lock(mutex_);
    by_command_[code] = status;
  }
  // The next exchanges answer these statuses in turn (0: pass the command on).
  void fail_exchanges(std::deque<uint8_t> statuses) {
    std::lock_guard lock(mutex_);
    in_turn_ = std::move(statuses);
  }
  // Commands with code `from` are carried out as code `to`.
  void rewrite_command(uint8_t from, uint8_t to) {
    std::lock_guard lock(mutex_);
    rewrites_[from] = to;
  }

  corvil_sim::Reply handle(const corvil_sim::Command& command) override {
    std::unique_lock lock(mutex_);
    if (!in_turn_.empty()) {
      uint8_t status = in_turn_.front();
      in_turn_.pop_front();
      if (status != 0) return {status, {}};
    }
    if (auto it = by_command_.find(command.code); it != by_command_.end()) return {it->second, {}};
    if (auto it = rewrites_.find(command.code); it != rewrites_.end()) {
      corvil_sim::Command rewritten = command;
      rewritten.code = it->second;
      lock.unlock();
      return inner_->handle(rewritten);
    }
    lock.unlock();
    return inner_->handle(command);
  }

 private:
  std::shared_ptr<corvil_sim::CardModel> inner_;
  std::mutex mutex_;
  std::map<uint8_t, uint8_t> by_command_;
  std::map<uint8_t, uint8_t> rewrites_;
  std::deque<uint8_t> in_turn_;
};

}  // namespace corvil_test
