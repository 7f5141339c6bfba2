// Fuzz target: the bytes a client sends to the simulator's gateway page. The
// request is read from a buffer of its exact size (AddressSanitizer reports
// a read past it), and what the page makes of it is checked against an
// independent reading of the form: a request the page finds no fault with
// carries exactly the message its form's hex spells, of the length its
// length field announces, behind the right head.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "gateway_page.h"

namespace {

void require(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "gateway_fuzz.cpp:%d: check failed\n", line);
  std::abort();
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto copy = std::make_unique<char[]>(size);
  if (size) std::memcpy(copy.get(), data, size);
  const std::string_view text(copy.get(), size);
  auto request = sms_sim::read_gateway_request(text);
  if (!request) {
    // Incomplete: a head without its end, or a body shorter than announced.
    return 0;
  }
  require(request->size <= size);
  if (!request->violations.empty() || request->broken) return 0;

  // No fault found: the head is the gateway's and the body is the form.
  require(text.substr(0, 36) == "POST /GateWay/GateWay.asp HTTP/1.0\r\n");
  const size_t head_end = text.find("\r\n\r\n");
  require(head_end != std::string_view::npos);
  const std::string_view form = text.substr(head_end + 4, request->size - head_end - 4);
  const std::string_view opening = "SMS=QUORIXGATEWAY002";
  const std::string_view closing = "&Submit=%CC%E1%BD%BB";
  require(form.substr(0, opening.size()) == opening);
  require(form.size() >= opening.size() + 10 + closing.size());
  require(form.substr(form.size() - closing.size()) == closing);
  const std::string_view digits = form.substr(opening.size(), 10);
  const std::string_view hex =
      form.substr(opening.size() + 10, form.size() - opening.size() - 10 - closing.size());
  require(std::stoull(std::string(digits)) == hex.size());
  require(hex.size() % 2 == 0 && hex.size() / 2 == request->message.size());
  for (size_t i = 0; i < request->message.size(); ++i) {
    int high = hex_value(hex[2 * i]), low = hex_value(hex[2 * i + 1]);
    require(high >= 0 && low >= 0);
    require(request->message[i] == static_cast<uint8_t>(high << 4 | low));
  }
  require(request->message.size() >= 28);
  return 0;
}
