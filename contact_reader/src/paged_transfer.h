// The paged transfer engine of the flash cards (AT45D041, SSF1101): a card
// of pages, each addressed by page number (in the selector bytes of every
// piece) and byte within the page (in the address bytes); transfers go in
// pieces that never cross a page end, each piece under a retry policy
// that is data of the row. Counts and capacities are 32-bit.
//
// Request payload of every piece: channel, page high, page low, byte high,
// byte low, then the count (high, low) or the data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame.h"
#include "link.h"
#include "platform/serial_port.h"
#include "status_codes.h"

namespace corvil {

struct PagedCard {
  uint8_t channel;
  uint16_t pages;
  uint16_t page_size;
};

// How an exchange is repeated when it fails. A link error (the transport's
// own code, or a damaged reply) is repeated up to link_repeats times; a
// reply status up to status_repeats times, only the one status named (0:
// any non-zero status). With `shared`, both kinds count against
// link_repeats alone. Each repetition waits pause_ms first. Once the
// repetitions are used up the link code, or -status, is the result.
struct RetryPolicy {
  uint8_t link_repeats = 0;
  uint8_t status_repeats = 0;
  uint8_t repeated_status = 0;
  bool shared = false;
  uint16_t pause_ms = 0;
};

// What a count of 0 or less does: refused with -143 before anything else,
// or a transfer of nothing (0), after the page and byte checks.
enum class EmptyCount : uint8_t { refused_first, nothing_done };

// One way of moving a paged card's bytes.
struct PagedTransfer {
  const PagedCard* card;
  uint16_t max_piece;  // data bytes a piece carries at most
  uint8_t command;     // 0x61 reads, 0x60 writes
  RetryPolicy retry;
  EmptyCount empty_count = EmptyCount::refused_first;
  ReceiveKind receive = ReceiveKind::normal;
  // Reads: each piece is requested this many times in a row, every
  // exchange must succeed, and the first reply's data is the caller's.
  uint8_t exchanges_per_piece = 1;
  // Writes: the request carries the piece's count only; its data follow
  // as a data message (data_lead, the data, the XOR of both), with a reply
  // of its own. A repetition starts again with the request.
  bool data_message = false;
  uint8_t data_lead = 0;
  // A check the card must pass first (after the argument checks), and the
  // code a failing check gives. Null: none.
  Status (*card_check)(int32_t handle) = nullptr;
  Status card_check_failed = kOk;
};

constexpr uint32_t capacity(const PagedCard& card) {
  return uint32_t{card.pages} * card.page_size;
}

// The argument rules: a page or byte outside the card -144 (negative pages
// too); a transfer past the card's end -143; a count below 1 as the row
// says (-143 before the page checks, or nothing to do).
Status check_paged_range(const PagedTransfer& transfer, int16_t page, int16_t byte, int32_t count);

// The pieces of a transfer: each ends at the end of its page or after
// max_piece bytes, whichever comes first.
struct PagedPiece {
  uint16_t page;
  uint16_t byte;
  uint16_t count;
};
class PieceWalk {
 public:
  PieceWalk(const PagedTransfer& transfer, int16_t page, int16_t byte, int32_t count);
  bool done() const { return left_ == 0; }
  PagedPiece piece() const;
  void next();
  uint32_t offset() const { return offset_; }  // of the piece in the caller's buffer

 private:
  const PagedTransfer& transfer_;
  uint32_t page_;
  uint32_t byte_;
  uint32_t left_;
  uint32_t offset_ = 0;
};

// The whole read / write: reader open, arguments, card check, pieces.
Status paged_read(int32_t handle, const PagedTransfer& transfer, int16_t page, int16_t byte,
                  int32_t count, uint8_t* out);
Status paged_write(int32_t handle, const PagedTransfer& transfer, int16_t page, int16_t byte,
                   int32_t count, const uint8_t* data);

// Runs `attempt` (returning a link code, the reply status in `status`)
// under the policy.
template <class Attempt>
Status with_retries(const RetryPolicy& policy, Attempt&& attempt) {
  uint8_t link_left = policy.link_repeats;
  uint8_t status_left = policy.status_repeats;
  for (;;) {
    uint8_t status = 0;
    const Status s = attempt(status);
    if (s == kOk && status == 0) return kOk;
    const bool link_error = s != kOk;
    bool repeat;
    if (policy.shared || link_error) {
      repeat = link_left > 0;
      if (repeat) --link_left;
    } else {
      repeat = (policy.repeated_status == 0 || status == policy.repeated_status) && status_left > 0;
      if (repeat) --status_left;
    }
    if (!repeat) return link_error ? s : from_reader_status(status);
    wait_ms(policy.pause_ms);
  }
}

// A card's status byte: the request (command 0x77, channel, four zero
// address bytes) `times` times in a row, every reply with status 0 (else
// -status or the link code at once); the value is the first data byte of
// the last reply. With `timeouts`, those serial time-outs are in force for
// each exchange and the earlier ones restored after it.
struct StatusByteRead {
  uint8_t channel;
  uint8_t times;
  const platform::SerialTimeouts* timeouts = nullptr;
};
Status read_status_byte(int32_t handle, const StatusByteRead& read, uint8_t& value);

// A card check by its status byte: up to `readings` readings; a failed one
// gives its code; a value the predicate accepts 0; -133 after the last.
struct StatusByteCheck {
  StatusByteRead read;
  uint8_t readings;
  bool (*present)(uint8_t value);
};
Status check_status_byte(int32_t handle, const StatusByteCheck& check);

}  // namespace corvil
