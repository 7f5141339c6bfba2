#include "gateway_request.h"

#include <cstdio>

#include "text_rules.h"

namespace parleto {

std::string gateway_request_body(const HeaderBytes& header, const Bytes& wire_body) {
  constexpr std::string_view kSubmitField = "&Submit=%CC%E1%BD%BB";
  const uint64_t hex_length = 2 * (uint64_t{header.size()} + wire_body.size());
  char length_field[24];
  std::snprintf(length_field, sizeof length_field, "%010llu",
                static_cast<unsigned long long>(hex_length));
  std::string body;
  body.reserve(4 + kGatewayMarker.size() + 10 + hex_length + kSubmitField.size());
  body += "SMS=";
  body += kGatewayMarker;
  body += length_field;
  body += hex_encode(header.data(), header.size());
  body += hex_encode(wire_body.data(), wire_body.size());
  body += kSubmitField;
  return body;
}

}  // namespace parleto
