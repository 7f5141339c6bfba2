// The 1608's zone-spanning transfers: a read or write of user memory runs
// on from the zone it starts in into the following zones, each zone's part
// going in frames of at most 144 bytes.
//
//   1. The part in the current zone is 256 - address bytes when the rest is
//      longer, and the transfer goes on at address 0 of the next zone;
//      otherwise the whole rest.
//   2. A zone part of k bytes is a frame of min(k, 144) bytes at its address
//      and, when k > 144, a second of k - 144 bytes at address + 144.
//   3. A zone part of 0 or fewer bytes (an address of 256 or more) ends the
//      transfer with -143; the parts before it have been transferred.
//
// Reads may run on through zone 8's 128 bytes: address + count may reach
// 2176 - 256 x zone. Writes never reach zone 8 from another zone: address +
// count at most (8 - zone) x 256, or 128 in zone 8.
#pragma once

#include <cstddef>
#include <cstdint>

#include "secure_memory_rows.h"
#include "status_codes.h"

namespace corvil::card1608 {

enum class Transfer : uint8_t { read, write };

// One frame of a transfer: `count` bytes at `address` of `zone`, at
// `offset` of the caller's buffer.
struct ZoneFrame {
  int16_t zone;
  int16_t address;
  int16_t count;
  size_t offset;
};

// The argument checks: a count below 1 gives -143, a zone outside 0-8, a
// negative address or a range past the rule of the direction -144.
Status check_span(Transfer direction, int16_t zone, int16_t address, int16_t count);

// Calls `send(frame)` for each frame of a transfer whose arguments passed
// check_span, in order; the first result other than 0 ends it and is
// returned (-143 for an empty zone part, before anything of it is sent).
template <typename Send>
Status for_each_frame(int16_t zone, int16_t address, int16_t count, Send send) {
  int rest = count;
  int at = address;
  size_t offset = 0;
  for (int z = zone; rest > 0; ++z, at = 0) {
    const int room = kZoneSize - at;
    const int part = rest > room ? room : rest;
    if (part <= 0) return kBadLength;
    for (int done = 0; done < part;) {
      const int n =
          part - done > static_cast<int>(kFramePiece) ? static_cast<int>(kFramePiece) : part - done;
      if (Status s = send(ZoneFrame{static_cast<int16_t>(z), static_cast<int16_t>(at + done),
                                    static_cast<int16_t>(n), offset + static_cast<size_t>(done)});
          s != kOk) {
        return s;
      }
      done += n;
    }
    offset += static_cast<size_t>(part);
    rest -= part;
  }
  return kOk;
}

// The whole transfers behind srd_1608 and swr_1608: reader open, the
// checks, the frames.
Status read_user_memory(int32_t handle, int16_t zone, int16_t address, int16_t count, uint8_t* out);
Status write_user_memory(int32_t handle, int16_t zone, int16_t address, int16_t count,
                         const uint8_t* data);

}  // namespace corvil::card1608
