// The form a message travels in to the service's HTTP gateway: one POST of
// a single form field to the gateway page on port 80 of the service's host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "message_header.h"

namespace parleto {

// Opens every request body (after "SMS=") and every reply that carries
// messages.
constexpr std::string_view kGatewayMarker = "QUORIXGATEWAY002";
constexpr std::string_view kGatewayPath = "/GateWay/GateWay.asp";
constexpr uint16_t kGatewayPort = 80;
constexpr std::string_view kGatewayContentType = "Content-Type: application/x-www-form-urlencoded";

// "SMS=" and the marker, the count of hex characters that follow as ten
// zero-padded digits (2 x wire body length + 56), the header and the wire
// body as uppercase hex, then "&Submit=%CC%E1%BD%BB".
std::string gateway_request_body(const HeaderBytes& header, const Bytes& wire_body);

}  // namespace parleto
