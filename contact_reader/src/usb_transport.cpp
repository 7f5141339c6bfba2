// The reader link over the USB reader's channel: one write per frame, one
// receive of a whole reply frame into the 1500-byte USB reply buffer. The
// receive offers the driver the whole buffer: replies of the paged cards
// (269 bytes for a flash page, 1,029 for an SSF1101 piece) are longer than
// the 256 bytes a receive of the ordinary replies would need.
#include <algorithm>
#include <cstring>

#include "link.h"
#include "link_state.h"

namespace corvil {
namespace {

size_t reply_frame_length(const uint8_t* bytes, size_t count) {
  if (count < 4) return 0;
  return (static_cast<size_t>(bytes[2]) << 8 | bytes[3]) + kFrameOverhead;
}

}  // namespace

Status usb_send(int32_t handle, const uint8_t* frame, size_t count) {
  LinkState& state = link();
  state.usb_reply.fill(0);
  state.usb_reply_len = 0;
  if (!state.usb || handle != state.usb_handle) return kUsbSendFailed;
  return state.usb->send(frame, count) ? kOk : kUsbSendFailed;
}

Status usb_receive(int32_t handle, ReplyArea& reply, uint32_t wait_ms) {
  LinkState& state = link();
  long got = 0;
  if (state.usb && handle == state.usb_handle) {
    got = state.usb->receive(state.usb_reply.data(), state.usb_reply.size(), wait_ms,
                             reply_frame_length);
  }
  // A failed transfer leaves the buffer as send_cmd cleared it.
  if (state.usb_reply[0] != kReplyStart) return kBadStartByte;
  const size_t frame_length = reply_frame_length(state.usb_reply.data(), 4);
  state.usb_reply_len = static_cast<int32_t>(frame_length);
  if (frame_length > state.usb_reply.size() || frame_length > reply.capacity()) {
    return kReplyTooLong;
  }
  if (got < 0 || static_cast<size_t>(got) < frame_length) return kTimeout;
  std::memcpy(reply.bytes(), state.usb_reply.data(), frame_length);
  return check_reply_bcc(reply);
}

}  // namespace corvil
