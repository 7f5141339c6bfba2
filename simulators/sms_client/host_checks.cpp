/*
 * Compares one message received from a client with what a correct client sends, and returns the
 * departures it finds as lines of text. check_client_message checks the header first and goes on
 * to the body only if it was decoded; check_body then picks the layout by the header's command.
 * The helpers append to a list they are given and do not stop their caller, so a message can yield
 * several findings. A wrong body size does not end the checks either, except for a submit, whose
 * items could then not be located.
 */
#include "host_checks.h"

#include <string>

#include "wire/commands.h"
#include "wire/header.h"
#include "wire/requests.h"

namespace sms_sim {
namespace {

using wire::byte_at;
using wire::u16_at;
using wire::u32_at;

constexpr size_t kLoginRequestSize = 108;
constexpr size_t kPasswordChangeRequestSize = 88;
constexpr size_t kAccountPairSize = 8;
constexpr size_t kStatusRequestSize = 52;
constexpr size_t kCancelRequestSize = 20;
constexpr size_t kKeepAliveSize = 4;
constexpr size_t kSubmitItemSize = 332;
constexpr size_t kCipherBlockHexDigits = 16;

using Findings = std::vector<std::string>;

std::string at(const char* what, size_t offset) {
  return std::string(what) + " (offset " + std::to_string(offset) + ")";
}

bool all_zero(const Bytes& body, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i)
    if (byte_at(body, i) != 0) return false;
  return true;
}

void expect_u32(Findings& findings, const Bytes& body, size_t offset, uint32_t wanted,
                const char* what) {
  uint32_t value = u32_at(body, offset);
  if (value != wanted)
    findings.push_back(at(what, offset) + " is " + std::to_string(value) + ", not " +
                       std::to_string(wanted));
}

// The range is half open: 1 and 4 cover bytes 1 to 3, and the finding names them so.
void expect_zero(Findings& findings, const Bytes& body, size_t from, size_t to) {
  if (!all_zero(body, from, to))
    findings.push_back("bytes " + std::to_string(from) + " to " + std::to_string(to - 1) +
                       " are not zero");
}

// A text field holds a terminated string and zeros after it. Returns the
// length of the string.
size_t check_text(Findings& findings, const Bytes& body, size_t offset, size_t width,
                  const char* what) {
  // For "SDK" in 32 bytes at offset 56 the length is 3, and bytes 59 to 87 must be zero.
  size_t length = 0;
  while (length < width && byte_at(body, offset + length) != 0) ++length;
  // Without a terminator the string fills the field, so there is no tail to examine and the width
  // is returned.
  if (length == width)
    findings.push_back(at(what, offset) + " has no terminator");
  else if (!all_zero(body, offset + length, offset + width))
    findings.push_back(at(what, offset) + " is not zero after its terminator");
  return length;
}

// An enciphered password: whole 8-byte blocks as uppercase hex digits.
void check_cipher_text(Findings& findings, const Bytes& body, size_t offset, size_t width,
                       const char* what) {
  size_t length = check_text(findings, body, offset, width, what);
  for (size_t i = 0; i < length; ++i) {
    uint8_t c = byte_at(body, offset + i);
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      findings.push_back(at(what, offset) + " is not uppercase hex");
      return;
    }
  }
  // Two hex digits make a byte and eight bytes a block: 32 digits pass, 24 leave 8 over and are
  // reported, and an empty password passes. With its terminator a 64-byte field holds at most 48
  // digits in whole blocks, which is three of them.
  if (length % kCipherBlockHexDigits != 0)
    findings.push_back(at(what, offset) + " is not whole cipher blocks");
}

void check_size(Findings& findings, const Bytes& body, size_t wanted) {
  if (body.size() != wanted)
    findings.push_back("body of " + std::to_string(body.size()) + " bytes, not " +
                       std::to_string(wanted));
}

// The login id a body carries is the one of its header.
void check_body_login_id(Findings& findings, const Received& message, size_t offset) {
  expect_u32(findings, message.body, offset, message.header.login_id, "login id");
}

void check_login(Findings& findings, const Bytes& body) {
  // A wrong size is noted but the field checks still run, so they depend on byte_at and u32_at
  // accepting offsets beyond the body's end.
  check_size(findings, body, kLoginRequestSize);
  if (byte_at(body, 0) != wire::kLoginRequestKind)
    findings.push_back("login kind " + std::to_string(byte_at(body, 0)) + ", not 2");
  expect_zero(findings, body, 1, 4);
  expect_u32(findings, body, 4, wire::kLoginRequestSignature, "login signature");
  check_text(findings, body, 8, 32, "user name");
  check_cipher_text(findings, body, 40, 64, "password");
}

void check_password_change(Findings& findings, const Received& message) {
  const Bytes& body = message.body;
  check_size(findings, body, kPasswordChangeRequestSize);
  if (byte_at(body, 0) != 1)
    findings.push_back("password change kind " + std::to_string(byte_at(body, 0)) + ", not 1");
  expect_zero(findings, body, 1, 4);
  check_body_login_id(findings, message, 4);
  check_text(findings, body, 8, 16, "user name");
  check_cipher_text(findings, body, 24, 64, "new password");
}

void check_submit(Findings& findings, const Received& message) {
  const Bytes& body = message.body;
  // Held in 64 bits so that a large announced count cannot wrap in the product below and match a
  // small body.
  uint64_t count = u32_at(body, 0);
  // Two items need 4 + 2 x 332 = 668 bytes, and a body of just a zero count passes. The return
  // matters: the loop copies items by iterator and would run past the end of a shorter body.
  if (body.size() < 4 || body.size() != 4 + count * kSubmitItemSize) {
    findings.push_back("submit of " + std::to_string(body.size()) + " bytes announces " +
                       std::to_string(count) + " items");
    return;
  }
  for (size_t item = 0; item < count; ++item) {
    // Collected apart, so that each finding can be prefixed with the item's number, counted from
    // 1. The offsets in them are relative to the item.
    Findings of_item;
    size_t base = 4 + item * kSubmitItemSize;
    // Offsets inside the item, on a copy of its bytes.
    Bytes bytes(body.begin() + static_cast<ptrdiff_t>(base),
                body.begin() + static_cast<ptrdiff_t>(base + kSubmitItemSize));
    if (u32_at(bytes, 0) > 1) of_item.push_back("filter-word flag is not 0 or 1");
    expect_u32(of_item, bytes, 4, 1, "value");
    expect_u32(of_item, bytes, 8, 1, "value");
    expect_u32(of_item, bytes, 12, 0, "message id");
    expect_u32(of_item, bytes, 20, message.header.login_id, "login id");
    check_text(of_item, bytes, 24, 32, "sender extension");
    if (check_text(of_item, bytes, 56, 32, "client name") != 3 ||
        wire::text_at(bytes, 56, 32) != "SDK")
      of_item.push_back("client name is not SDK");
    // Any number the host gives a batch send goes out as given.
    check_text(of_item, bytes, 88, 32, "number");
    check_text(of_item, bytes, 120, 180, "text");
    // The send time is eight 16-bit values from offset 300; these are the third and the eighth.
    // The other six are not checked.
    if (u16_at(bytes, 304) != 0 || u16_at(bytes, 314) != 0)
      of_item.push_back("send time has a day of week or milliseconds");
    expect_zero(of_item, bytes, 316, kSubmitItemSize);
    for (const std::string& finding : of_item)
      findings.push_back("item " + std::to_string(item + 1) + ": " + finding);
  }
}

void check_body(Findings& findings, const Received& message) {
  const Bytes& body = message.body;
  switch (message.header.command) {
    case command::kLogin:
      check_login(findings, body);
      break;
    case command::kPasswordChange:
      check_password_change(findings, message);
      break;
    case command::kAvailableMessages:
    case command::kInboundFetch:
    case command::kBlockedNumberList:
      // These three commands share one layout; the login id at offset 4 is checked, the first four
      // bytes are not.
      check_size(findings, body, kAccountPairSize);
      check_body_login_id(findings, message, 4);
      break;
    case command::kFilterWordList:
      check_size(findings, body, 0);
      break;
    case command::kStatusQuery:
      check_size(findings, body, kStatusRequestSize);
      expect_u32(findings, body, 4, 1, "value");
      // Offset 8 holds the id asked about and is not checked, and neither is the id at offset 12
      // of a cancel.
      expect_zero(findings, body, 12, 16);
      expect_u32(findings, body, 16, 1, "value");
      expect_zero(findings, body, 20, kStatusRequestSize);
      break;
    case command::kCancel:
      check_size(findings, body, kCancelRequestSize);
      check_body_login_id(findings, message, 4);
      expect_u32(findings, body, 8, 1, "value");
      expect_u32(findings, body, 16, 0, "value");
      break;
    case command::kKeepAlive:
      check_size(findings, body, kKeepAliveSize);
      break;
    case command::kSubmit:
      check_submit(findings, message);
      break;
    default:
      findings.push_back("not a command a client sends");
      break;
  }
}

void check_header(Findings& findings, const Received& message) {
  const Bytes header(message.header_bytes.begin(), message.header_bytes.end());
  uint8_t flag = header[1];
  if (flag > 1) findings.push_back("compressed flag " + std::to_string(flag));
  expect_zero(findings, header, 2, 4);
  expect_u32(findings, header, 4, wire::kHeaderSignature, "header signature");
  if (header[8] != wire::kHeaderVersion)
    findings.push_back("header version " + std::to_string(header[8]) + ", not 2");
  expect_zero(findings, header, 9, 12);
  // For a compressed body the field at 20 is its length on the wire; a plain one is counted by the
  // field at 16 and has to leave 20 at zero.
  if (flag == 0 && u32_at(header, 20) != 0)
    findings.push_back("a plain body with a compressed length");
  expect_zero(findings, header, 24, 28);
}

}  // namespace

std::vector<std::string> check_client_message(const Received& message) {
  Findings findings;
  check_header(findings, message);
  // A body that did not decompress has no fields to check, so the header findings and this one are
  // all that come back.
  if (!message.decoded)
    findings.push_back("the body does not decompress to its " +
                       std::to_string(message.header.body_length) + " bytes");
  else
    check_body(findings, message);
  return findings;
}

}  // namespace sms_sim
