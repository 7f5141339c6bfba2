#include "paged_transfer.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "reader_open.h"

namespace corvil {
namespace {

constexpr uint8_t kStatusByteCommand = 0x77;

// The largest piece any row moves (an SSF1101 page) and the frames around it.
constexpr size_t kLargestPiece = 1024;
constexpr size_t kLargestPagedReply = kLargestPiece + kFrameOverhead;
// A data message: lead byte, data, check byte.
constexpr size_t kLargestDataMessage = kLargestPiece + 2;

uint8_t high(uint32_t v) {
  return static_cast<uint8_t>(v >> 8);
}
uint8_t low(uint32_t v) {
  return static_cast<uint8_t>(v);
}

CommandFrame piece_frame(const PagedTransfer& transfer, const PagedPiece& piece,
                         const uint8_t* data) {
  uint8_t payload[CommandFrame::kMaxPayload];
  size_t n = 0;
  payload[n++] = transfer.card->channel;
  payload[n++] = high(piece.page);
  payload[n++] = low(piece.page);
  payload[n++] = high(piece.byte);
  payload[n++] = low(piece.byte);
  if (data && n + piece.count <= sizeof payload) {
    std::memcpy(payload + n, data, piece.count);
    n += piece.count;
  } else if (data) {
    return CommandFrame::too_long(transfer.command);
  } else {
    payload[n++] = high(piece.count);
    payload[n++] = low(piece.count);
  }
  return CommandFrame(transfer.command, std::span<const uint8_t>(payload, n));
}

// The row's pieces fit the engine's frames (a row that asks for more gets
// -143 before any traffic, never a cut piece).
bool fits_engine(const PagedTransfer& transfer) {
  return transfer.max_piece >= 1 && transfer.max_piece <= kLargestPiece &&
         transfer.exchanges_per_piece >= 1;
}

// One read exchange of a piece: the link code, the status in `status`; the
// data go to `out` (may be null) when the reply is whole.
Status read_piece_once(int32_t handle, const PagedTransfer& transfer, const PagedPiece& piece,
                       uint8_t* out, uint8_t& status) {
  OwnedReplyArea<kLargestPagedReply> storage;
  ReplyArea reply(storage.bytes(), size_t{transfer.max_piece} + kFrameOverhead);
  const Status s =
      transact_raw(handle, piece_frame(transfer, piece, nullptr), reply, transfer.receive);
  if (s != kOk) return s;
  status = reply.status();
  if (status != 0) return kOk;
  // Fewer data bytes than asked for: damaged on the way, as a bad BCC.
  if (reply.data_length() < piece.count) return kBadBcc;
  if (out) std::memcpy(out, reply.data(), piece.count);
  return kOk;
}

Status write_piece_once(int32_t handle, const PagedTransfer& transfer, const PagedPiece& piece,
                        const uint8_t* data, uint8_t& status) {
  ServiceReply reply;
  if (!transfer.data_message) {
    const Status s = transact_raw(handle, piece_frame(transfer, piece, data), reply);
    if (s != kOk) return s;
    status = reply.status();
    return kOk;
  }
  // The request announces the count; the data follow in a message of
  // their own, which is no command frame.
  if (Status s = transact_raw(handle, piece_frame(transfer, piece, nullptr), reply); s != kOk) {
    return s;
  }
  status = reply.status();
  if (status != 0) return kOk;
  uint8_t message[kLargestDataMessage];
  message[0] = transfer.data_lead;
  std::memcpy(message + 1, data, piece.count);
  message[piece.count + 1] = xor_of(message, size_t{piece.count} + 1);
  if (Status s = transact_message(handle, message, size_t{piece.count} + 2, reply); s != kOk) {
    return s;
  }
  status = reply.status();
  return kOk;
}

// Reader open, the arguments, the card check; nullopt when the transfer
// goes ahead.
std::optional<Status> refusal(int32_t handle, const PagedTransfer& transfer, int16_t page,
                              int16_t byte, int32_t count) {
  if (!reader_open()) return kNoReader;
  if (Status s = check_paged_range(transfer, page, byte, count); s != kOk) return s;
  if (count < 1) return kOk;  // nothing to do
  if (!fits_engine(transfer)) return kBadLength;
  if (transfer.card_check && transfer.card_check(handle) != kOk) return transfer.card_check_failed;
  return std::nullopt;
}

}  // namespace

Status check_paged_range(const PagedTransfer& transfer, int16_t page, int16_t byte, int32_t count) {
  const PagedCard& card = *transfer.card;
  if (count < 1 && transfer.empty_count == EmptyCount::refused_first) return kBadLength;
  if (page < 0 || page >= card.pages || byte < 0 || byte >= card.page_size) return kBadAddress;
  const int64_t room = int64_t{card.pages - page} * card.page_size - byte;
  if (room < count) return kBadLength;
  return kOk;
}

PieceWalk::PieceWalk(const PagedTransfer& transfer, int16_t page, int16_t byte, int32_t count)
    : transfer_(transfer),
      page_(static_cast<uint32_t>(page)),
      byte_(static_cast<uint32_t>(byte)),
      left_(count > 0 ? static_cast<uint32_t>(count) : 0) {}

PagedPiece PieceWalk::piece() const {
  const uint32_t rest_of_page = transfer_.card->page_size - byte_;
  const uint32_t n = std::min({left_, uint32_t{transfer_.max_piece}, rest_of_page});
  return {static_cast<uint16_t>(page_), static_cast<uint16_t>(byte_), static_cast<uint16_t>(n)};
}

void PieceWalk::next() {
  const uint32_t n = piece().count;
  left_ -= n;
  offset_ += n;
  byte_ += n;
  if (byte_ == transfer_.card->page_size) {
    byte_ = 0;
    ++page_;
  }
}

Status paged_read(int32_t handle, const PagedTransfer& transfer, int16_t page, int16_t byte,
                  int32_t count, uint8_t* out) {
  if (auto s = refusal(handle, transfer, page, byte, count)) return *s;
  for (PieceWalk walk(transfer, page, byte, count); !walk.done(); walk.next()) {
    const PagedPiece piece = walk.piece();
    for (uint8_t i = 0; i < transfer.exchanges_per_piece; ++i) {
      uint8_t* piece_out = i == 0 ? out + walk.offset() : nullptr;
      if (Status s = with_retries(transfer.retry,
                                  [&](uint8_t& status) {
                                    return read_piece_once(handle, transfer, piece, piece_out,
                                                           status);
                                  });
          s != kOk) {
        return s;
      }
    }
  }
  return kOk;
}

Status paged_write(int32_t handle, const PagedTransfer& transfer, int16_t page, int16_t byte,
                   int32_t count, const uint8_t* data) {
  if (auto s = refusal(handle, transfer, page, byte, count)) return *s;
  for (PieceWalk walk(transfer, page, byte, count); !walk.done(); walk.next()) {
    const PagedPiece piece = walk.piece();
    const uint8_t* piece_data = data + walk.offset();
    if (Status s = with_retries(transfer.retry,
                                [&](uint8_t& status) {
                                  return write_piece_once(handle, transfer, piece, piece_data,
                                                          status);
                                });
        s != kOk) {
      return s;
    }
  }
  return kOk;
}

Status read_status_byte(int32_t handle, const StatusByteRead& read, uint8_t& value) {
  if (!reader_open()) return kNoReader;
  const CommandFrame frame(kStatusByteCommand, {read.channel, 0x00, 0x00, 0x00, 0x00});
  uint8_t last = 0;
  for (uint8_t i = 0; i < read.times; ++i) {
    ServiceReply reply;
    Status s;
    {
      std::optional<ScopedSerialTimeouts> switched;
      if (read.timeouts) switched.emplace(handle, *read.timeouts);
      s = transact(handle, frame, reply);
    }
    if (s != kOk) return s;
    if (reply.data_length() < 1) return kBadBcc;
    last = reply.data()[0];
  }
  value = last;
  return kOk;
}

Status check_status_byte(int32_t handle, const StatusByteCheck& check) {
  if (!reader_open()) return kNoReader;
  for (uint8_t i = 0; i < check.readings; ++i) {
    uint8_t value = 0;
    if (Status s = read_status_byte(handle, check.read, value); s != kOk) return s;
    if (check.present(value)) return kOk;
  }
  return kWrongCard;
}

}  // namespace corvil
