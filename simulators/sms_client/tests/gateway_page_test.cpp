// The gateway page's reading of a client's POST: a well-formed request
// passes, and each way a client can get it wrong is named.
#include "gateway_page.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "sms_simulator.h"
#include "wire/header.h"

namespace {

using sms_sim::Bytes;

std::string upper_hex(const Bytes& bytes) {
  std::string out;
  char pair[3];
  for (uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    out += pair;
  }
  return out;
}

std::string form_of(const Bytes& message) {
  char length[16];
  std::snprintf(length, sizeof length, "%010zu", 2 * message.size());
  return "SMS=QUORIXGATEWAY002" + std::string(length) + upper_hex(message) + "&Submit=%CC%E1%BD%BB";
}

std::string request(const std::string& form,
                    const std::string& request_line = "POST /GateWay/GateWay.asp HTTP/1.0",
                    const std::string& content_type = "application/x-www-form-urlencoded",
                    long length = -1) {
  return request_line + "\r\nHost: 127.0.0.1\r\nContent-Type: " + content_type +
         "\r\nContent-Length: " +
         std::to_string(length < 0 ? static_cast<long>(form.size()) : length) + "\r\n\r\n" + form;
}

std::string replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(GatewayPage, AWellFormedPostCarriesItsMessage) {
  const Bytes keep_alive = sms_sim::Simulator::encode({100, Bytes{1, 2, 3, 4}}, 7);
  const std::string text = request(form_of(keep_alive));
  // Incomplete until the last byte of the body.
  EXPECT_FALSE(sms_sim::read_gateway_request(text.substr(0, text.size() - 1)));
  auto read = sms_sim::read_gateway_request(text);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->violations.empty()) << read->violations.front();
  EXPECT_EQ(read->size, text.size());
  EXPECT_EQ(read->message, keep_alive);
}

TEST(GatewayPage, EveryDepartureIsNamed) {
  const Bytes keep_alive = sms_sim::Simulator::encode({100, Bytes{1, 2, 3, 4}}, 7);
  const std::string form = form_of(keep_alive);
  // The length field of a message one byte longer than the one carried.
  char longer[16];
  std::snprintf(longer, sizeof longer, "%010zu", 2 * keep_alive.size() + 2);
  std::string long_field = form;
  long_field.replace(20, 10, longer);
  Bytes lying_header = keep_alive;
  lying_header[20] += 1;  // the compressed length one more than the body sent
  struct Case {
    const char* name;
    std::string text;
    const char* named;  // a piece of the violation's text
  };
  const Case cases[] = {
      {"GET", request(form, "GET /GateWay/GateWay.asp HTTP/1.0"), "verb GET"},
      {"another path", request(form, "POST /gateway.asp HTTP/1.0"), "path /gateway.asp"},
      {"HTTP/1.1", request(form, "POST /GateWay/GateWay.asp HTTP/1.1"), "version HTTP/1.1"},
      {"another content type", request(form, "POST /GateWay/GateWay.asp HTTP/1.0", "text/plain"),
       "Content-Type text/plain"},
      {"fields out of order",
       request("Submit=%CC%E1%BD%BB&" + replace(form, "&Submit=%CC%E1%BD%BB", "")), "out of order"},
      {"length field of another count", request(long_field), "hex characters follow"},
      {"header announcing another length", request(form_of(lying_header)),
       "not 2 x the header's wire body length"},
      {"lower-case hex", request(replace(form, "FFAF550B", "ffaf550b")), "no uppercase hex"},
      {"no Submit field", request(replace(form, "&Submit=%CC%E1%BD%BB", "")), "no Submit field"},
      {"another Submit value", request(replace(form, "%CC%E1%BD%BB", "OK")), "&Submit=OK"},
      {"no marker", request(replace(form, "QUORIXGATEWAY002", "")), "gateway marker"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = sms_sim::read_gateway_request(c.text);
    ASSERT_TRUE(read);
    std::string all;
    for (const std::string& v : read->violations) all += v + "\n";
    EXPECT_NE(all.find(c.named), std::string::npos) << all;
  }
  // A body shorter than its Content-Length is waited for; a head without
  // one cannot be read.
  EXPECT_FALSE(sms_sim::read_gateway_request(request(form, "POST /GateWay/GateWay.asp HTTP/1.0",
                                                     "application/x-www-form-urlencoded",
                                                     static_cast<long>(form.size()) + 5)));
  auto no_length = sms_sim::read_gateway_request(
      "POST /GateWay/GateWay.asp HTTP/1.0\r\nContent-Type: "
      "application/x-www-form-urlencoded\r\n\r\n" +
      form);
  ASSERT_TRUE(no_length);
  EXPECT_TRUE(no_length->broken);
}

TEST(GatewayPage, ReplyCarriesTheMarkerAndUppercaseHex) {
  EXPECT_EQ(sms_sim::gateway_content({}), "QUORIXGATEWAY002");
  EXPECT_EQ(sms_sim::gateway_content({0x0A, 0xFF}), "QUORIXGATEWAY0020AFF");
  EXPECT_EQ(sms_sim::gateway_response("QUORIXGATEWAY002", std::nullopt, true),
            "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 16\r\n\r\n"
            "QUORIXGATEWAY002");
}

}  // namespace
