// What the simulator counts as a violation of the host: one table of
// requests a correct client sends, each broken in one place.
#include "host_checks.h"

#include <gtest/gtest.h>

#include <functional>

#include "raw_client.h"
#include "sms_simulator.h"
#include "wire/commands.h"
#include "wire/header.h"

namespace sms_sim_test {
namespace {

using namespace std::chrono_literals;
using sms_sim::Bytes;
namespace command = sms_sim::command;

constexpr uint32_t kLoginId = 0x1234;
constexpr const char* kSecretHex = "5532557DF8B1259B";

sms_sim::Received message(uint8_t code, Bytes body) {
  sms_sim::Received m;
  m.header.command = code;
  m.header.compressed = true;
  m.header.login_id = kLoginId;
  m.header.body_length = static_cast<uint32_t>(body.size());
  m.header.compressed_length = 3;
  m.header_bytes = sms_sim::wire::encode_header(m.header);
  m.body = std::move(body);
  return m;
}

struct Case {
  const char* what;
  uint8_t command;
  std::function<Bytes()> body;
  std::function<void(sms_sim::Received&)> spoil;  // null: the correct request
  const char* expected;                           // part of the one finding
};

void set(Bytes& bytes, size_t at, uint8_t value) {
  bytes.at(at) = value;
}

const Case kCases[] = {
    {"login", command::kLogin, [] { return login_request("demo", kSecretHex, 1); }, nullptr, ""},
    {"login, lowercase cipher", command::kLogin,
     [] { return login_request("demo", "5532557df8b1259b", 1); }, [](auto&) {}, "uppercase hex"},
    {"login, half a block", command::kLogin, [] { return login_request("demo", "55325570", 1); },
     [](auto&) {}, "whole cipher blocks"},
    {"login, kind", command::kLogin, [] { return login_request("demo", kSecretHex, 1); },
     [](auto& m) { set(m.body, 0, 3); }, "kind 3"},
    {"login, user without terminator", command::kLogin,
     [] { return login_request(std::string(32, 'u'), kSecretHex, 1); }, [](auto&) {},
     "no terminator"},
    {"login, short body", command::kLogin, [] { return login_request("demo", kSecretHex, 1); },
     [](auto& m) { m.body.resize(100); }, "not 108"},
    {"header signature", command::kKeepAlive,
     [] {
       return Bytes{1, 2, 3, 4};
     },
     [](auto& m) { m.header_bytes[5] ^= 1; }, "signature"},
    {"header version", command::kKeepAlive,
     [] {
       return Bytes{1, 2, 3, 4};
     },
     [](auto& m) { m.header_bytes[8] = 3; }, "version"},
    {"header compressed flag", command::kKeepAlive,
     [] {
       return Bytes{1, 2, 3, 4};
     },
     [](auto& m) { m.header_bytes[1] = 2; }, "flag 2"},
    {"header tail", command::kKeepAlive,
     [] {
       return Bytes{1, 2, 3, 4};
     },
     [](auto& m) { m.header_bytes[27] = 1; }, "24 to 27"},
    {"plain body with a compressed length", command::kKeepAlive,
     [] {
       return Bytes{1, 2, 3, 4};
     },
     [](auto& m) { m.header_bytes[1] = 0; }, "plain body"},
    {"undecodable body", command::kKeepAlive,
     [] {
       return Bytes{1, 2, 3, 4};
     },
     [](auto& m) { m.decoded = false; }, "decompress"},
    {"a service command", command::kInboundLongForm, [] { return Bytes{}; }, [](auto&) {},
     "not a command a client sends"},
    {"status", command::kStatusQuery, [] { return status_request(1, 1001); }, nullptr, ""},
    {"status, value at 16", command::kStatusQuery, [] { return status_request(1, 1001); },
     [](auto& m) { set(m.body, 16, 2); }, "offset 16"},
    {"status, not zero filled", command::kStatusQuery, [] { return status_request(1, 1001); },
     [](auto& m) { set(m.body, 51, 1); }, "not zero"},
    {"cancel, login id of another", command::kCancel,
     [] { return cancel_request(1, kLoginId + 1, 1001); }, [](auto&) {}, "login id"},
    {"account pair, long", command::kAvailableMessages, [] { return account_pair(1, kLoginId); },
     [](auto& m) { m.body.push_back(0); }, "not 8"},
    {"filter word request with a body", command::kFilterWordList, [] { return Bytes{0}; },
     [](auto&) {}, "not 0"},
    {"password change", command::kPasswordChange,
     [] { return password_change_request(kLoginId, "demo", kSecretHex); }, nullptr, ""},
    {"password change, kind", command::kPasswordChange,
     [] { return password_change_request(kLoginId, "demo", kSecretHex); },
     [](auto& m) { set(m.body, 0, 2); }, "kind 2"},
    {"submit", command::kSubmit,
     [] {
       return submit_batch({{"13800138000", "x"}, {"9", "y"}});
     },
     nullptr, ""},
    {"submit, no SDK", command::kSubmit,
     [] {
       return submit_batch({{"13800138000", "x"}});
     },
     [](auto& m) { set(m.body, 4 + 56, 's'); }, "not SDK"},
    {"submit, number without terminator", command::kSubmit,
     [] {
       return submit_batch({{std::string(32, '1'), "x"}});
     },
     [](auto&) {}, "item 1: number (offset 88) has no terminator"},
    {"submit, text without terminator", command::kSubmit,
     [] {
       return submit_batch({{"13800138000", std::string(180, 't')}});
     },
     [](auto&) {}, "item 1: text (offset 120) has no terminator"},
    {"submit, second item's milliseconds", command::kSubmit,
     [] {
       return submit_batch({{"13800138000", "x"}, {"13800138000", "y"}});
     },
     [](auto& m) { set(m.body, 4 + 332 + 314, 1); }, "item 2: send time"},
    {"submit, count", command::kSubmit,
     [] {
       return submit_batch({{"13800138000", "x"}});
     },
     [](auto& m) { set(m.body, 0, 2); }, "announces 2 items"},
};

TEST(SimHostChecks, EachBrokenRequestIsOneViolation) {
  for (const Case& c : kCases) {
    sms_sim::Received m = message(c.command, c.body());
    if (c.spoil) c.spoil(m);
    auto findings = sms_sim::check_client_message(m);
    std::string all;
    for (const std::string& f : findings) all += f + "; ";
    if (!c.spoil) {
      EXPECT_TRUE(findings.empty()) << c.what << ": " << all;
      continue;
    }
    ASSERT_EQ(findings.size(), 1u) << c.what << ": " << all;
    EXPECT_NE(findings[0].find(c.expected), std::string::npos) << c.what << ": " << all;
  }
}

// Over the connection: the header of every request after the login carries
// the id the service granted; the log names connection and command.
TEST(SimHostChecks, ALoginIdTheServiceDidNotGrantIsAViolation) {
  auto simulator = start_simulator();
  ASSERT_TRUE(simulator);
  RawClient client(simulator->address());
  ASSERT_TRUE(client.exchange(command::kLogin, login_request("demo", kSecretHex, 1)));
  ASSERT_TRUE(client.exchange(command::kKeepAlive, {1, 2, 3, 4}));
  EXPECT_EQ(simulator->violations(), 0u);
  client.send(command::kKeepAlive, {1, 2, 3, 4}, kLoginId + 1);
  ASSERT_TRUE(client.receive());
  ASSERT_EQ(simulator->violations(), 1u);
  EXPECT_EQ(simulator->violation_log().at(0),
            "connection 1, command 100: header login id 4661, not one the service granted");
}

}  // namespace
}  // namespace sms_sim_test
