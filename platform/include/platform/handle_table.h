// Maps the 32-bit handle values a C interface hands out to the objects
// behind them. Handles are positive, never reused while open, and skip the
// values a library reserves (for example pseudo-handles).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>

namespace platform {

template <typename T>
class HandleTable {
 public:
  HandleTable(int32_t first, int32_t step, std::initializer_list<int32_t> reserved)
      : next_(first), step_(step), reserved_(reserved) {}

  int32_t add(std::unique_ptr<T> object) {
    while (reserved_.count(next_) || objects_.count(next_) || next_ <= 0) advance();
    int32_t handle = next_;
    advance();
    objects_[handle] = std::move(object);
    return handle;
  }
  T* find(int32_t handle) const {
    auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : it->second.get();
  }
  bool remove(int32_t handle) { return objects_.erase(handle) > 0; }
  // Removes every object for which `pred(object)` holds; returns how many.
  template <typename Pred>
  size_t remove_if(Pred pred) {
    return std::erase_if(objects_, [&](const auto& entry) { return pred(*entry.second); });
  }

 private:
  void advance() { next_ = next_ > INT32_MAX - step_ ? step_ : next_ + step_; }
  std::map<int32_t, std::unique_ptr<T>> objects_;
  int32_t next_;
  int32_t step_;
  std::set<int32_t> reserved_;
};

}  // namespace platform
