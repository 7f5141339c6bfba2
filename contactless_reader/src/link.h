// The command/reply exchange with a reader over its serial port.
//
// A command goes out as STX alone; once the reader answers with any byte
// (its go-ahead) the stuffed body follows, closed by DLE ETX, and the reader
// sends one receipt byte. A reply comes in as STX; the host answers with the
// go-ahead DLE, reads the stuffed body up to DLE and one further byte,
// verifies the check and answers with the receipt DLE, or with NAK to have
// the reply sent again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ferrund.h"
#include "wire_trace.h"

namespace platform {
class WireLog;
}

namespace ferrund {

// Builds the command frame (taking one sequence byte) and sends it.
// Returns 0, or kNoLink when three start bytes got no go-ahead (the body is
// then not sent) or the handle is not open.
// `secret`: data bytes the trace shows as "**" (keys), with the check.
StatusCode send_frame(ReaderHandle handle, uint8_t command, uint8_t length, const uint8_t* data,
                      const SecretBytes& secret = {});

// Receives one reply, with up to three attempts. On status 0 copies the reply
// data to `out`: at most `capacity` bytes and never more than the bytes
// actually received, whatever the length byte says. Returns 0, the reader's
// non-zero status (nothing copied), kNoLink when the last attempt timed out,
// or the stray byte the last failed attempt read; kShortReply (nothing
// copied) when status 0 came with fewer than `fixed_size` data bytes.
// `secret`: reply data bytes the trace shows as "**", with the check.
StatusCode receive_reply(ReaderHandle handle, uint8_t* out, size_t capacity,
                         const SecretBytes& secret = {}, size_t fixed_size = 0);

// send_frame, then on success receive_reply.
StatusCode exchange(ReaderHandle handle, uint8_t command, uint8_t length, const uint8_t* data,
                    uint8_t* out, size_t capacity, const SecretBytes& command_secret = {},
                    const SecretBytes& reply_secret = {});
// The same for a command whose reply has `size` data bytes: a reply with
// fewer is kShortReply and `out` is left as it was.
StatusCode exchange_fixed(ReaderHandle handle, uint8_t command, uint8_t length, const uint8_t* data,
                          uint8_t* out, size_t size, const SecretBytes& reply_secret = {});
// The same for commands whose reply data nobody wants.
StatusCode exchange(ReaderHandle handle, uint8_t command, uint8_t length, const uint8_t* data,
                    const SecretBytes& secret = {});

// The FERRUND_DEBUG trace of the link (tests reset it to re-read the
// variable).
platform::WireLog& wire_log();

// Waits until the tick has advanced by `ms` (nothing for ms <= 0), blocking
// in the OS rather than spinning.
void busy_wait(int16_t ms);

}  // namespace ferrund
