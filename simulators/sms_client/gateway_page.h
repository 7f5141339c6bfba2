// The service's HTTP gateway page as the simulator serves it: reads one
// POST of the gateway form, checks everything a correct client sends (the
// verb, path and version, the content type, a Content-Length that matches
// the body, the form's fields in order, the hex length field against the
// hex that follows and against the header it carries, uppercase hex digits)
// and builds the reply: the marker and the hex of every message the
// service has for the client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/byte_fields.h"

namespace sms_sim {

constexpr std::string_view kGatewayMarker = "QUORIXGATEWAY002";
constexpr std::string_view kGatewayPath = "/GateWay/GateWay.asp";

struct GatewayRequest {
  size_t size = 0;  // bytes of the request, head and body
  std::vector<std::string> violations;
  // The head's lines after the request line, as received.
  std::vector<std::string> header_lines;
  // The message (header and wire body) the form carries; empty when the
  // form could not be read.
  Bytes message;
  // The request cannot be read any further (no length, a head too long):
  // the connection is closed after the violation is counted.
  bool broken = false;
};

// The first request in `bytes`, once it is complete (nullopt until then).
std::optional<GatewayRequest> read_gateway_request(std::string_view bytes);

// The marker followed by the messages as uppercase hex.
std::string gateway_content(const Bytes& messages);

// An HTTP/1.0 200 reply with `content`; the Content-Length announced is
// `announced` when given (a lying gateway), none at all when `with_length`
// is false.
std::string gateway_response(const std::string& content, std::optional<uint64_t> announced,
                             bool with_length);

}  // namespace sms_sim
