// Named result codes of the library (the same values as the CORVIL_E_*
// macros of corvil.h), so logic never carries a bare number.
#pragma once

#include <cstdint>

#include "corvil.h"

namespace corvil {

using Status = int16_t;

constexpr Status kOk = 0;
constexpr Status kNoReader = CORVIL_E_NO_READER;
constexpr Status kUsbSendFailed = CORVIL_E_USB_SEND;
constexpr Status kReadFailed = CORVIL_E_READ;
constexpr Status kWriteFailed = CORVIL_E_WRITE;
constexpr Status kReadBackDiffers = CORVIL_E_WRITE;
constexpr Status kStatus83 = CORVIL_E_STATUS_83;
constexpr Status kTimeout = CORVIL_E_TIMEOUT;
constexpr Status kWrongCard = CORVIL_E_WRONG_CARD;
constexpr Status kNegativeValue = CORVIL_E_NEGATIVE_VALUE;
constexpr Status kPortFailed = CORVIL_E_PORT;
constexpr Status kBadBcc = CORVIL_E_BCC;
constexpr Status kReplyTooLong = CORVIL_E_REPLY_TOO_LONG;
constexpr Status kNothingFound = CORVIL_E_NOT_FOUND;
constexpr Status kNotHex = CORVIL_E_NOT_FOUND;
constexpr Status kBadStartByte = CORVIL_E_START_BYTE;
constexpr Status kBadLength = CORVIL_E_LENGTH;
constexpr Status kBadAddress = CORVIL_E_ADDRESS;
constexpr Status kAccessDenied = CORVIL_E_ACCESS_DENIED;
constexpr Status kBadSlot = CORVIL_E_SLOT;

// A reply status byte s comes back as -s.
constexpr Status from_reader_status(uint8_t s) { return static_cast<Status>(-s); }

// The openers and probes take a 0x83 reply as proof that a reader answered.
constexpr bool reader_answered(Status s) { return s == kOk || s == kStatus83; }

}  // namespace corvil
