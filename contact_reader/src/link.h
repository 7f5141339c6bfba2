// The reader link: sending command frames and receiving reply frames over
// the selected transport (USB, serial or parallel).
#pragma once

#include <cstdint>

#include "frame.h"
#include "platform/serial_port.h"
#include "status_codes.h"

namespace corvil {

// First-byte limits of the receive variants, in ms.
constexpr uint32_t kSerialFirstByteMs = 2000;
constexpr uint32_t kParallelFirstByteMs = 3000;
constexpr uint32_t kUsbReceiveWaitMs = 4000;
constexpr uint32_t kSlowFirstByteMs = 8000;

enum class ReceiveKind { normal, slow, bulk };

// Sends `count` bytes of a complete frame (BCC included).
Status send_cmd(int32_t handle, const uint8_t* frame, size_t count);
// Receive one reply frame into `reply` and check it: 0, or a link code.
Status recv_reply(int32_t handle, ReplyArea& reply);
Status recv_reply_slow(int32_t handle, ReplyArea& reply);
Status recv_reply_bulk(int32_t handle, ReplyArea& reply);
// Waits n ms (n as signed 16-bit; negative waits nothing).
void wait_ms(int32_t n);

// send_cmd then the chosen receive. Returns the link code, or -s for a
// non-zero reply status s; the reply stays in `reply` either way.
Status transact(int32_t handle, const CommandFrame& frame, ReplyArea& reply,
                ReceiveKind kind = ReceiveKind::normal);
// As transact, but a non-zero reply status is left to the caller (result 0,
// status in reply.status()).
Status transact_raw(int32_t handle, const CommandFrame& frame, ReplyArea& reply,
                    ReceiveKind kind = ReceiveKind::normal);

// Sends `count` bytes that are not a command frame (a data message the
// card takes after a command announced it), then receives one reply frame
// as transact_raw does.
Status transact_message(int32_t handle, const uint8_t* message, size_t count, ReplyArea& reply,
                        ReceiveKind kind = ReceiveKind::normal);

// Puts other read and write time-outs on the serial port behind `handle`
// for as long as it lives, and the ones in force before back when it goes,
// whichever way the caller leaves. Handles of the other transports have no
// time-outs of their own: for them it does nothing.
class ScopedSerialTimeouts {
 public:
  ScopedSerialTimeouts(int32_t handle, const platform::SerialTimeouts& timeouts);
  ~ScopedSerialTimeouts();
  ScopedSerialTimeouts(const ScopedSerialTimeouts&) = delete;
  ScopedSerialTimeouts& operator=(const ScopedSerialTimeouts&) = delete;

 private:
  int32_t handle_;
  bool switched_ = false;
  platform::SerialTimeouts saved_{};
};

// Transports. A receive stores the whole frame at the start of `reply`.
Status serial_send(int32_t handle, const uint8_t* frame, size_t count);
Status serial_receive(int32_t handle, ReplyArea& reply, uint32_t first_byte_limit_ms);
Status serial_receive_bulk(int32_t handle, ReplyArea& reply);
// Takes the parallel port at `io_base` afresh and leaves its lines idle.
void lpt_open(uint16_t io_base);
Status lpt_send(const uint8_t* frame, size_t count);
Status lpt_receive(int32_t handle, ReplyArea& reply, uint32_t start_limit_ms);
Status usb_send(int32_t handle, const uint8_t* frame, size_t count);
Status usb_receive(int32_t handle, ReplyArea& reply, uint32_t wait_ms);

// Checks a reply frame whose L + 5 bytes are in `reply`: BCC.
Status check_reply_bcc(const ReplyArea& reply);

}  // namespace corvil
