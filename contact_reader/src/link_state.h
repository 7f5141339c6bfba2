// The library's process-wide link state: which transport is selected, the
// parallel port's base, the extended-model flag, the USB reply buffer and
// the open ports behind the handles. One copy per process, unlocked: hosts
// call the library from one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "corvil.h"
#include "platform/handle_table.h"
#include "platform/parallel_port.h"
#include "platform/serial_port.h"
#include "platform/usb_channel.h"
#include "platform/wire_log.h"

namespace corvil {

enum LinkMode : int8_t { kLinkUsb = 0, kLinkPort = 1, kLinkNone = 2 };

constexpr int32_t kLptNibble = CORVIL_LPT_NIBBLE;
constexpr int32_t kLptByte = CORVIL_LPT_BYTE;

inline bool is_parallel_handle(int32_t handle) {
  return handle == kLptNibble || handle == kLptByte;
}

struct LinkState {
  int8_t link_mode = kLinkNone;
  uint16_t lpt_base = 0;
  bool ext_reader = false;

  std::array<uint8_t, 1500> usb_reply{};
  int32_t usb_reply_len = 0;
  std::unique_ptr<platform::UsbChannel> usb;
  int32_t usb_handle = 0;
  // The handle for the next USB open: each open gets a new one, so a handle
  // of a device opened earlier is refused, and the values cycle through a
  // range of their own instead of running past INT32_MAX (a host that opens
  // the reader for every transaction keeps getting positive handles).
  int32_t next_usb_handle() const;

  // The serial command sent last and the tick at which its last byte has
  // left the line (a receive's first-byte limit starts then).
  int32_t sent_handle = 0;
  uint32_t sent_leaves_tick = 0;

  // Serial handles are positive, step by 4 like Windows handles, and never
  // take the values of the parallel pseudo-handles.
  platform::HandleTable<platform::SerialPort> serial_ports{0x104, 4, {kLptNibble, kLptByte}};

  // The parallel port at lpt_base, opened on first use.
  platform::ParallelPort& parallel_port();
  // Opens the port at lpt_base afresh (every parallel open does, so a port
  // that went away or was replaced is picked up again).
  platform::ParallelPort& reopen_parallel_port();
  // Gives the port at lpt_base back to the system (ppdev releases its
  // claim); the next parallel transfer takes it again.
  void release_parallel_port();

 private:
  std::unique_ptr<platform::ParallelPort> parallel_;
  uint16_t parallel_base_ = 0;
};

LinkState& link();
platform::WireLog& wire_log();

}  // namespace corvil
