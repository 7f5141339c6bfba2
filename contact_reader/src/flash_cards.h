// The flash cards as rows of the paged transfer engine: the AT45D041
// (2,048 pages of 264 bytes) through the basic reader and through the
// extended one, and the SSF1101 (512 pages of 1,024 bytes).
//
// Basic reader: pieces of at most 65 bytes, a link error repeated 10 times
// after 300 ms, a write's status 0x94 three times; the card must pass its
// status-byte check first. Extended reader: whole pages, four tries an
// exchange, every read piece requested twice. SSF1101: whole pages; a
// write's request announces the count and its data follow as a message of
// their own (0x66, data, XOR); the read takes its reply with the block
// receive.
#pragma once

#include "paged_transfer.h"

namespace corvil::flash {

inline constexpr uint8_t kRead = 0x61;
inline constexpr uint8_t kWrite = 0x60;
inline constexpr uint8_t kEraseAll = 0x78;
inline constexpr uint8_t kBusy = 0x94;
inline constexpr uint16_t kRetryPauseMs = 300;

// ---- AT45D041 ----------------------------------------------------------------
inline constexpr PagedCard kAt45{.channel = 0x6E, .pages = 2048, .page_size = 264};
inline constexpr uint16_t kBasicPiece = 65;

Status check_at45(int32_t handle);

inline constexpr RetryPolicy kBasicReadRetry{.link_repeats = 10, .pause_ms = kRetryPauseMs};
inline constexpr RetryPolicy kBasicWriteRetry{
    .link_repeats = 10, .status_repeats = 3, .repeated_status = kBusy, .pause_ms = kRetryPauseMs};
inline constexpr RetryPolicy kExtendedRetry{.link_repeats = 3, .shared = true};

inline constexpr PagedTransfer kAt45BasicRead{.card = &kAt45,
                                              .max_piece = kBasicPiece,
                                              .command = kRead,
                                              .retry = kBasicReadRetry,
                                              .card_check = check_at45,
                                              .card_check_failed = kReadFailed};
inline constexpr PagedTransfer kAt45BasicWrite{.card = &kAt45,
                                               .max_piece = kBasicPiece,
                                               .command = kWrite,
                                               .retry = kBasicWriteRetry,
                                               .card_check = check_at45,
                                               .card_check_failed = kWriteFailed};
inline constexpr PagedTransfer kAt45ExtendedRead{.card = &kAt45,
                                                 .max_piece = 264,
                                                 .command = kRead,
                                                 .retry = kExtendedRetry,
                                                 .exchanges_per_piece = 2};
inline constexpr PagedTransfer kAt45ExtendedWrite{
    .card = &kAt45, .max_piece = 264, .command = kWrite, .retry = kExtendedRetry};

// The status register: four readings in a row, the last one's value; a chip
// is there when it is neither 0x00 nor 0xFF (three tries).
inline constexpr StatusByteRead kAt45Status{.channel = kAt45.channel, .times = 4};
inline constexpr StatusByteCheck kAt45Check{
    .read = kAt45Status, .readings = 3, .present = [](uint8_t v) {
      return v != 0x00 && v != 0xFF;
    }};

// ---- SSF1101 -----------------------------------------------------------------
inline constexpr PagedCard kSsf{.channel = 0x6F, .pages = 512, .page_size = 1024};

inline constexpr PagedTransfer kSsfRead{
    .card = &kSsf,
    .max_piece = 1024,
    .command = kRead,
    .retry = {.link_repeats = 10, .status_repeats = 3, .pause_ms = kRetryPauseMs},
    .receive = ReceiveKind::bulk};
inline constexpr PagedTransfer kSsfWrite{.card = &kSsf,
                                         .max_piece = 1024,
                                         .command = kWrite,
                                         .retry = {.link_repeats = 4,
                                                   .status_repeats = 3,
                                                   .repeated_status = kBusy,
                                                   .pause_ms = kRetryPauseMs},
                                         .empty_count = EmptyCount::nothing_done,
                                         .data_message = true,
                                         .data_lead = 0x66};

// The erase waits up to 3 s a byte; the status byte up to 2 s.
inline constexpr platform::SerialTimeouts kSsfEraseTimeouts{.read_interval_ms = 3000,
                                                            .read_total_multiplier_ms = 3000,
                                                            .read_total_constant_ms = 0,
                                                            .write_total_multiplier_ms = 0,
                                                            .write_total_constant_ms = 200};
inline constexpr platform::SerialTimeouts kSsfStatusTimeouts{.read_interval_ms = 2000,
                                                             .read_total_multiplier_ms = 2000,
                                                             .read_total_constant_ms = 0,
                                                             .write_total_multiplier_ms = 0,
                                                             .write_total_constant_ms = 200};
inline constexpr StatusByteRead kSsfStatus{
    .channel = kSsf.channel, .times = 4, .timeouts = &kSsfStatusTimeouts};
inline constexpr StatusByteCheck kSsfCheck{
    .read = kSsfStatus, .readings = 3, .present = [](uint8_t v) { return v == 0x0F; }};

}  // namespace corvil::flash
