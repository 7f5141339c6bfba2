#include "link_state.h"

#include <climits>

#include "open_trace.h"

namespace corvil {

LinkState& link() {
  static LinkState state;
  return state;
}

platform::WireLog& wire_log() {
  static platform::WireLog log("CORVIL_DEBUG");
  return log;
}

int32_t LinkState::next_usb_handle() const {
  constexpr int32_t kFirstUsbHandle = 0x7FFF0000;
  constexpr int32_t kUsbHandleStep = 4;
  // The initial 0 yields 0x7FFF0000, and 0x7FFFFFFC wraps back to it. Nothing is stored here; the
  // caller must assign the result.
  if (usb_handle < kFirstUsbHandle || usb_handle > INT32_MAX - kUsbHandleStep) {
    return kFirstUsbHandle;
  }
  return usb_handle + kUsbHandleStep;
}

void LinkState::release_parallel_port() {
  parallel_.reset();
}

platform::ParallelPort& LinkState::reopen_parallel_port() {
  parallel_.reset();
  return parallel_port();
}

platform::ParallelPort& LinkState::parallel_port() {
  if (!parallel_ || parallel_base_ != lpt_base) {
    parallel_.reset();
    platform::OpenFailure failure;
    parallel_ = platform::open_parallel_port(lpt_base, failure);
    parallel_base_ = lpt_base;
    // Without the port every register reads 0xFF and each handshake runs
    // into its time limit: the trace says why it is missing.
    if (!failure.reason.empty()) trace_open_failure(parallel_port_name(lpt_base), failure);
  }
  return *parallel_;
}

}  // namespace corvil
