#include "link_state.h"

namespace corvil {

LinkState& link() {
  static LinkState state;
  return state;
}

platform::WireLog& wire_log() {
  static platform::WireLog log("CORVIL_DEBUG");
  return log;
}

platform::ParallelPort& LinkState::reopen_parallel_port() {
  parallel_.reset();
  return parallel_port();
}

platform::ParallelPort& LinkState::parallel_port() {
  if (!parallel_ || parallel_base_ != lpt_base) {
    parallel_.reset();
    parallel_ = platform::open_parallel_port(lpt_base);
    parallel_base_ = lpt_base;
  }
  return *parallel_;
}

}  // namespace corvil
