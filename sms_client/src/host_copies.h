// What the fetch exports copy into the host's fixed-size buffers: the
// oldest queued message (Sms_Get*) and the caption (Sms_GetCM). Each text
// is converted to the host's character set and cut between characters to
// fit its buffer with the terminator.
#pragma once

#include <cstdint>

#include "client_state.h"

namespace parleto {

// Buffers of Sms_Get3 (32, 32, 32, 256 and 32 bytes); null ones are
// skipped.
struct HostBuffers {
  char* sender = nullptr;
  char* second = nullptr;
  char* third = nullptr;
  char* text = nullptr;
  char* time = nullptr;
};
// The messages left after this one, or -1 when the queue is empty.
int32_t fetch_inbound(ClientState& state, const HostBuffers& out);
// 1 copied, 0 empty caption, -1 not logged in (buffer of 32 bytes).
int32_t copy_caption(ClientState& state, char* buffer);

}  // namespace parleto
