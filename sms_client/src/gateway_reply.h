// The content of a gateway reply: the marker, then hex text (either letter
// case) of the messages the service has for the client, each a header and
// its wire body, back to back. A pure unit: it neither reads the network
// nor touches the library's state.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "receive_assembler.h"

namespace parleto {

constexpr int kGatewayExchangeDone = 1;
constexpr int kGatewayRecordBroken = 0;

// Hands each whole record of `content` to `deliver`, in order, and returns
// 1. Content that does not begin with the marker delivers nothing. A last
// record shorter than its header announces (a partial header included) is
// not delivered. A compressed record that does not decompress within its
// body length + 512 bytes, or that announces a body larger than the
// library accepts on any link, is dropped, ends the walk and makes the
// result 0.
int walk_gateway_reply(std::string_view content,
                       const std::function<void(const ReceivedMessage&)>& deliver);

}  // namespace parleto
