/*
 * Reads one HTTP POST of the gateway form from the bytes received so far and builds the page's
 * reply. read_gateway_request finds the end of the head, has check_head take the body's length
 * from it, and passes the body to check_form, which decodes the hex into the message. Departures
 * are gathered as text in the request's violations, and reading goes on where it still can, so one
 * request may report several. Nothing is kept between calls: a request that arrives in pieces is
 * parsed again from its first byte until a result comes back.
 */
#include "gateway_page.h"

#include <algorithm>
#include <cctype>

namespace sms_sim {
namespace {

constexpr size_t kLongestHead = 64 * 1024;
// Compared with the announced length before the body is waited for, so a huge Content-Length is
// refused at once.
constexpr uint64_t kLongestBody = 64ull << 20;
constexpr std::string_view kSubmitField = "&Submit=%CC%E1%BD%BB";
constexpr size_t kLengthDigits = 10;
// 28 header bytes at two hex digits each.
constexpr size_t kHeaderHexLength = 56;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

int upper_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The request line and the header lines of the head.
void check_head(std::string_view head, GatewayRequest& request,
                std::optional<uint64_t>& content_length) {
  std::vector<std::string_view> lines;
  size_t from = 0;
  while (from < head.size()) {
    size_t end = head.find("\r\n", from);
    if (end == std::string_view::npos) end = head.size();
    lines.push_back(head.substr(from, end - from));
    from = end + 2;
  }
  if (lines.empty()) lines.emplace_back();
  std::string_view request_line = lines[0];
  size_t first = request_line.find(' ');
  size_t second = first == std::string_view::npos ? first : request_line.find(' ', first + 1);
  if (second == std::string_view::npos) {
    request.violations.push_back("request line is not \"VERB PATH VERSION\": " +
                                 std::string(request_line));
  } else {
    std::string_view verb = request_line.substr(0, first);
    std::string_view path = request_line.substr(first + 1, second - first - 1);
    std::string_view version = request_line.substr(second + 1);
    if (verb != "POST") request.violations.push_back("verb " + std::string(verb) + ", not POST");
    if (path != kGatewayPath)
      request.violations.push_back("path " + std::string(path) + ", not " +
                                   std::string(kGatewayPath));
    if (version != "HTTP/1.0")
      request.violations.push_back("version " + std::string(version) + ", not HTTP/1.0");
  }
  int content_types = 0, lengths = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    request.header_lines.emplace_back(line);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      request.violations.push_back("header line without a colon: " + std::string(line));
      continue;
    }
    // Header names compare without regard to case; the values below must match exactly.
    std::string name = lower(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    // Only leading blanks are dropped; a blank at the end of the value stays and counts as a
    // difference.
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    if (name == "content-type") {
      ++content_types;
      if (value != "application/x-www-form-urlencoded")
        request.violations.push_back("Content-Type " + std::string(value) +
                                     ", not application/x-www-form-urlencoded");
    } else if (name == "content-length") {
      ++lengths;
      // Nineteen digits at most keep the value under 2^64, so std::stoull below cannot throw for
      // its range.
      bool digits =
          !value.empty() && value.size() <= 19 &&
          std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (!digits) {
        request.violations.push_back("Content-Length is not a number: " + std::string(value));
      } else {
        // With several lines the last valid number is used, and the count check after the loop
        // reports the repetition.
        content_length = std::stoull(std::string(value));
      }
    } else if (name == "transfer-encoding") {
      request.violations.push_back("Transfer-Encoding " + std::string(value) +
                                   ": the gateway reads a body of a given length");
    } else if (name == "expect") {
      request.violations.push_back("Expect " + std::string(value) +
                                   ": the gateway gives no interim reply");
    }
  }
  if (content_types != 1)
    request.violations.push_back(std::to_string(content_types) +
                                 " Content-Type lines, one expected");
  if (lengths != 1) {
    request.violations.push_back(std::to_string(lengths) + " Content-Length lines, one expected");
    if (lengths == 0) content_length.reset();
  }
}

// The form: SMS=<marker><10 digits L><L uppercase hex>&Submit=%CC%E1%BD%BB.
void check_form(std::string_view form, GatewayRequest& request) {
  const std::string opening = "SMS=" + std::string(kGatewayMarker);
  if (form.rfind("Submit=", 0) == 0 || (form.find("&SMS=") != std::string_view::npos)) {
    request.violations.push_back("form fields out of order: SMS first, then Submit");
    return;
  }
  if (form.substr(0, opening.size()) != opening) {
    request.violations.push_back("form does not begin with SMS= and the gateway marker");
    return;
  }
  form.remove_prefix(opening.size());
  std::string_view digits = form.substr(0, kLengthDigits);
  if (digits.size() != kLengthDigits ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    request.violations.push_back("length field is not ten decimal digits");
    return;
  }
  const uint64_t announced = std::stoull(std::string(digits));
  form.remove_prefix(kLengthDigits);
  // '&' is no hex digit, so the first one ends the SMS field. Without one, the rest of the form is
  // taken as hex and still examined.
  size_t field_end = form.find('&');
  if (field_end == std::string_view::npos) {
    request.violations.push_back("no Submit field after the SMS field");
    field_end = form.size();
  } else if (form.substr(field_end) != kSubmitField) {
    request.violations.push_back("after the hex: \"" + std::string(form.substr(field_end)) +
                                 "\", not " + std::string(kSubmitField));
  }
  std::string_view hex = form.substr(0, field_end);
  if (announced != hex.size())
    request.violations.push_back("length field " + std::string(digits) + " but " +
                                 std::to_string(hex.size()) + " hex characters follow");
  if (hex.size() % 2 != 0) request.violations.push_back("odd count of hex characters");
  // Rounded down: the last character of an odd count is checked as a digit but has no byte to go
  // into.
  Bytes message(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); ++i) {
    int value = upper_hex_value(hex[i]);
    if (value < 0) {
      request.violations.push_back("character '" + std::string(1, hex[i]) + "' at " +
                                   std::to_string(i) + " is no uppercase hex digit");
      return;
    }
    // An even position fills the high half of a byte and an odd one the low half: "4F" gives 0x40,
    // then 0x4F.
    if (i / 2 < message.size())
      message[i / 2] = static_cast<uint8_t>(message[i / 2] | value << (i % 2 == 0 ? 4 : 0));
  }
  // Needed before the reads at offsets 1, 16 and 20 below, which want the whole 28-byte header.
  if (hex.size() < kHeaderHexLength) {
    request.violations.push_back("fewer hex characters than a message header");
    return;
  }
  // The header's own wire length against the length field.
  const uint32_t compressed_flag = message[1];
  const uint32_t body_length = wire::u32_at(message, 16);
  const uint32_t compressed_length = wire::u32_at(message, 20);
  // The flag picks which of the two lengths counts the bytes on the wire. A plain body of 100
  // bytes needs 2 x 100 + 56 = 256, written 0000000256; 64-bit arithmetic keeps the doubling from
  // wrapping.
  const uint64_t wire_length = compressed_flag != 0 ? compressed_length : body_length;
  if (2 * wire_length + kHeaderHexLength != announced)
    request.violations.push_back("length field " + std::to_string(announced) +
                                 " is not 2 x the header's wire body length (" +
                                 std::to_string(wire_length) + ") + 56");
  // Handed over even when the length checks above found faults, so a caller must look at the
  // violations as well as at the message.
  request.message = std::move(message);
}

}  // namespace

std::optional<GatewayRequest> read_gateway_request(std::string_view bytes) {
  size_t head_end = bytes.find("\r\n\r\n");
  if (head_end == std::string_view::npos) {
    // Up to the limit the end of the head may still be on its way; beyond it the request is given
    // up as broken.
    if (bytes.size() <= kLongestHead) return std::nullopt;
    GatewayRequest request;
    request.size = bytes.size();
    request.broken = true;
    request.violations.push_back("request head longer than 64 KiB");
    return request;
  }
  GatewayRequest request;
  std::optional<uint64_t> content_length;
  check_head(bytes.substr(0, head_end), request, content_length);
  const size_t body_start = head_end + 4;
  if (!content_length || *content_length > kLongestBody) {
    if (content_length) request.violations.push_back("Content-Length beyond 64 MiB");
    // Claims all bytes received, since the end of the body is unknown; the caller then sees no
    // surplus.
    request.size = bytes.size();
    request.broken = true;
    return request;
  }
  // The subtraction cannot wrap: the head's end was found, so body_start is at most the buffer's
  // size.
  if (bytes.size() - body_start < *content_length) return std::nullopt;
  // Bytes after the announced body are left out of the size, which lets the caller count them.
  request.size = body_start + static_cast<size_t>(*content_length);
  check_form(bytes.substr(body_start, static_cast<size_t>(*content_length)), request);
  return request;
}

std::string gateway_content(const Bytes& messages) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string content(kGatewayMarker);
  content.reserve(content.size() + 2 * messages.size());
  for (uint8_t byte : messages) {
    content += kDigits[byte >> 4];
    content += kDigits[byte & 0x0F];
  }
  return content;
}

std::string gateway_response(const std::string& content, std::optional<uint64_t> announced,
                             bool with_length) {
  std::string response = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n";
  if (with_length)
    response +=
        "Content-Length: " + std::to_string(announced ? *announced : content.size()) + "\r\n";
  response += "\r\n";
  response += content;
  return response;
}

}  // namespace sms_sim
