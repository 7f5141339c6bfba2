/*
 * Holds the single link state and wire log, both created on first use, and manages the parallel
 * port and USB handle values.
 */
#include "link_state.h"

#include <climits>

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
    // The old port is released before the new one is opened, so two are never held together.
    parallel_.reset();
    parallel_ = platform::open_parallel_port(lpt_base);
    parallel_base_ = lpt_base;
  }
  return *parallel_;
}

}  // namespace corvil
