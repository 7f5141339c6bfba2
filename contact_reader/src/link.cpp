#include "link.h"

#include <cstdio>

#include "corvil.h"
#include "link_state.h"
#include "platform/clock.h"

namespace corvil {

Status check_reply_bcc(const ReplyArea& reply) {
  // The BCC is included in the total: the empty reply 55 00 00 00 55 gives 5 bytes that XOR to
  // zero.
  const size_t total = reply.data_length() + kFrameOverhead;
  return ck_bcc(static_cast<int16_t>(total), reply.bytes()) == 0 ? kOk : kBadBcc;
}

Status send_cmd(int32_t handle, const uint8_t* frame, size_t count) {
  switch (link().link_mode) {
    case kLinkUsb:
      wire_log().bytes(">> usb", frame, count);
      return usb_send(handle, frame, count);
    case kLinkPort:
      wire_log().bytes(">>", frame, count);
      return is_parallel_handle(handle) ? lpt_send(frame, count)
                                        : serial_send(handle, frame, count);
    default:
      return kNoReader;
  }
}

namespace {

// Only the serial port has a bulk routine of its own; over the parallel port a bulk receive is a
// normal one with the 3000 ms limit.
Status receive(int32_t handle, ReplyArea& reply, ReceiveKind kind) {
  Status result;
  switch (link().link_mode) {
    case kLinkUsb:
      // The USB driver has no block read of its own: every kind, the bulk
      // one too, is a real receive of one whole reply frame.
      result = usb_receive(handle, reply,
                           kind == ReceiveKind::slow ? kSlowFirstByteMs : kUsbReceiveWaitMs);
      break;
    case kLinkPort:
      if (is_parallel_handle(handle)) {
        result = lpt_receive(handle, reply,
                             kind == ReceiveKind::slow ? kSlowFirstByteMs : kParallelFirstByteMs);
      } else if (kind == ReceiveKind::bulk) {
        result = serial_receive_bulk(handle, reply);
      } else {
        result = serial_receive(handle, reply,
                                kind == ReceiveKind::slow ? kSlowFirstByteMs : kSerialFirstByteMs);
      }
      break;
    default:
      return kNoReader;
  }
  // The length bytes are used only after success, since a failed receive may have left no valid
  // header to size the dump.
  if (result == kOk) {
    wire_log().bytes("<<", reply.bytes(), reply.data_length() + kFrameOverhead);
  } else {
    char text[48];
    std::snprintf(text, sizeof text, "<< receive failed: %d", result);
    wire_log().note(text);
  }
  return result;
}

}  // namespace

Status recv_reply(int32_t handle, ReplyArea& reply) {
  return receive(handle, reply, ReceiveKind::normal);
}
Status recv_reply_slow(int32_t handle, ReplyArea& reply) {
  return receive(handle, reply, ReceiveKind::slow);
}
Status recv_reply_bulk(int32_t handle, ReplyArea& reply) {
  return receive(handle, reply, ReceiveKind::bulk);
}

void wait_ms(int32_t n) {
  // The cast wraps: 40000 becomes -25536 and waits nothing, while 65636 waits 100 ms.
  const int16_t ms = static_cast<int16_t>(n);
  if (ms > 0) platform::sleep_ms(static_cast<uint32_t>(ms));
}

Status transact_raw(int32_t handle, const CommandFrame& frame, ReplyArea& reply, ReceiveKind kind) {
  // Every command goes out here: a frame whose payload did not fit is never
  // sent, whichever routine built it.
  if (!frame.fits()) return kBadLength;
  Status s = send_cmd(handle, frame.data(), frame.size());
  if (s != kOk) return s;
  return receive(handle, reply, kind);
}

Status transact_message(int32_t handle, const uint8_t* message, size_t count, ReplyArea& reply,
                        ReceiveKind kind) {
  Status s = send_cmd(handle, message, count);
  if (s != kOk) return s;
  return receive(handle, reply, kind);
}

Status transact(int32_t handle, const CommandFrame& frame, ReplyArea& reply, ReceiveKind kind) {
  Status s = transact_raw(handle, frame, reply, kind);
  // After a link failure `reply` may still hold older bytes, so its status must not be read.
  if (s != kOk) return s;
  return reply.status() == 0 ? kOk : from_reader_status(reply.status());
}

}  // namespace corvil
