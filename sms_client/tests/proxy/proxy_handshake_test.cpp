// The handshake bytes (every request, every reply check) and the settings
// Sms_Proxy stores, without a socket.
#include "proxy_handshake.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parleto.h"
#include "proxy_settings.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace proxy = parleto::proxy;

Bytes bytes_of(const proxy::ProxyRequest& request) {
  return Bytes(request.data(), request.data() + request.size());
}

Bytes text_bytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

uint32_t ipv4(const char* dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted, &a);
  return a.s_addr;
}

TEST(ProxyRequests, AreTheExactBytesOfEachProtocol) {
  const std::string host = "sms.example";
  const Bytes name = text_bytes(host);
  struct Case {
    const char* what;
    std::optional<proxy::ProxyRequest> request;
    Bytes expected;
  };
  const Case cases[] = {
      {"SOCKS4 to an address",
       proxy::socks4_request(ipv4("192.0.2.1"), host, 2036),
       {4, 1, 0x07, 0xF4, 192, 0, 2, 1, 0}},
      {"SOCKS4a with the name", proxy::socks4_request(std::nullopt, host, 2036),
       concat({{4, 1, 0x07, 0xF4, 0, 0, 0, 1, 0}, name, {0}})},
      {"SOCKS4, port in network order",
       proxy::socks4_request(ipv4("10.1.2.3"), host, 0x1234),
       {4, 1, 0x12, 0x34, 10, 1, 2, 3, 0}},
      {"SOCKS5 greeting", proxy::socks5_greeting(false), {5, 1, 0}},
      {"SOCKS5 greeting with a user", proxy::socks5_greeting(true), {5, 2, 0, 2}},
      {"SOCKS5 credentials",
       proxy::socks5_credentials("ab", "xyz"),
       {1, 2, 'a', 'b', 3, 'x', 'y', 'z'}},
      {"SOCKS5 credentials, empty password",
       proxy::socks5_credentials("ab", ""),
       {1, 2, 'a', 'b', 0}},
      {"SOCKS5 connect", proxy::socks5_connect(host, 2036),
       concat({{5, 1, 0, 3, 11}, name, {0x07, 0xF4}})},
      {"HTTP CONNECT", proxy::http_connect(host, 2036, "", "secret"),
       text_bytes("CONNECT sms.example:2036 HTTP/1.0\r\n\r\n")},
      {"HTTP CONNECT with Basic", proxy::http_connect(host, 2036, "Aladdin", "open sesame"),
       text_bytes("CONNECT sms.example:2036 HTTP/1.0\r\n"
                  "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n")},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.request) << c.what;
    EXPECT_EQ(bytes_of(*c.request), c.expected) << c.what;
  }
}

// Every field the one-byte lengths or the area cannot carry is refused
// before anything is built; the longest that fit are built whole.
TEST(ProxyRequests, RefuseWhatTheirLengthsOrAreaCannotCarry) {
  const std::string s255(255, 'u'), s256(256, 'u'), s63(63, 'h');
  const std::string huge(proxy::kRequestCapacity, 'h');
  struct Case {
    const char* what;
    std::optional<proxy::ProxyRequest> request;
    size_t expected_size;  // 0: refused
  };
  const Case cases[] = {
      {"SOCKS5 user of 255", proxy::socks5_credentials(s255, s255), 3 + 255 + 255},
      {"SOCKS5 user of 256", proxy::socks5_credentials(s256, "p"), 0},
      {"SOCKS5 password of 256", proxy::socks5_credentials("u", s256), 0},
      {"SOCKS5 host of 255", proxy::socks5_connect(s255, 2036), 7 + 255},
      {"SOCKS5 host of 256", proxy::socks5_connect(s256, 2036), 0},
      {"SOCKS4a host filling the area", proxy::socks4_request(std::nullopt, huge, 2036), 0},
      {"SOCKS4a host with a 0 byte",
       proxy::socks4_request(std::nullopt, std::string("a\0b", 3), 2036), 0},
      {"HTTP, longest host and credentials the settings keep",
       proxy::http_connect(s63, 2036, s63, s63), 290},
      {"HTTP host filling the area", proxy::http_connect(huge, 2036, "", ""), 0},
      {"HTTP credentials overflowing the area", proxy::http_connect(s63, 2036, s255, s255), 0},
      {"HTTP host with a line break", proxy::http_connect("a\r\nX-Evil: 1", 2036, "", ""), 0},
  };
  for (const Case& c : cases) {
    if (c.expected_size == 0) {
      EXPECT_FALSE(c.request) << c.what;
    } else {
      ASSERT_TRUE(c.request) << c.what;
      EXPECT_EQ(c.request->size(), c.expected_size) << c.what;
    }
  }
  std::string why;
  EXPECT_FALSE(proxy::socks5_credentials("user", s256, &why));
  EXPECT_EQ(why.find(s256), std::string::npos) << "a refusal never quotes a credential";
}

TEST(ProxyRequests, AreaTakesNothingThatDoesNotFitWhole) {
  proxy::ProxyRequest request;
  const std::string almost(proxy::kRequestCapacity - 1, 'x');
  EXPECT_TRUE(request.append_text(almost));
  EXPECT_FALSE(request.append_text("yz"));
  EXPECT_EQ(request.size(), almost.size());
  EXPECT_TRUE(request.append_byte('!'));
  EXPECT_FALSE(request.append_byte('?'));
  EXPECT_EQ(request.size(), proxy::kRequestCapacity);
}

TEST(Base64, EncodesTheRfc4648Vectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\x3e", "//4+"},
      {std::string("\0\0", 2), "AAA="},
  };
  for (const auto& [plain, encoded] : vectors) EXPECT_EQ(proxy::base64(plain), encoded) << plain;
}

Bytes padded(Bytes b, size_t size) {
  b.resize(size, 0);
  return b;
}

TEST(ProxyReplies, AreJudgedByTheirFixedBytesAndSize) {
  enum Check { kSocks4, kAuth, kConnect };
  struct Case {
    Check check;
    Bytes reply;
    bool accepted;
  };
  const Case cases[] = {
      {kSocks4, padded({0, 0x5A}, 8), true},
      {kSocks4, padded({0, 0x5B}, 8), false},
      {kSocks4, padded({4, 0x5A}, 8), false},  // version byte of a reply is 0
      {kSocks4, padded({0, 0x5A}, 7), false},
      {kAuth, {1, 0}, true},
      {kAuth, {1, 1}, false},
      {kAuth, {1}, false},
      {kConnect, padded({5, 0, 0, 1}, 10), true},
      {kConnect, padded({5, 1, 0, 1}, 10), false},
      {kConnect, padded({4, 0, 0, 1}, 10), false},
      {kConnect, padded({5, 0, 0, 1}, 9), false},
      {kConnect, padded({5, 0, 0, 4}, 22), true},   // IPv6 bound address, read whole
      {kConnect, padded({5, 0, 0, 4}, 10), false},  // IPv6 announced, 4 address bytes
      {kConnect, padded({5, 0, 0, 3, 3}, 10), true},
      {kConnect, padded({5, 0, 0, 3, 9}, 10), false},
      {kConnect, padded({5, 0, 0, 9}, 10), true},  // unknown type: taken with ten bytes
  };
  for (const Case& c : cases) {
    bool accepted = false;
    switch (c.check) {
      case kSocks4:
        accepted = proxy::socks4_granted(c.reply.data(), c.reply.size());
        break;
      case kAuth:
        accepted = proxy::socks5_authenticated(c.reply.data(), c.reply.size());
        break;
      case kConnect:
        accepted = proxy::socks5_connected(c.reply.data(), c.reply.size());
        break;
    }
    EXPECT_EQ(accepted, c.accepted) << "check " << c.check << ", reply "
                                    << proxy::describe_reply(c.reply.data(), c.reply.size());
  }
}

TEST(ProxyReplies, Socks5MethodAcceptsNoAuthenticationEvenWhenAUserIsSet) {
  using M = proxy::Socks5Method;
  struct Case {
    Bytes reply;
    bool with_user;
    M expected;
  };
  const Case cases[] = {
      {{5, 0}, false, M::kNone},        {{5, 2}, false, M::kRefused},
      {{5, 2}, true, M::kUserPassword}, {{5, 0}, true, M::kNone},
      {{5, 0xFF}, true, M::kRefused},   {{5, 1}, true, M::kRefused},
      {{4, 0}, false, M::kRefused},     {{5}, false, M::kRefused},
  };
  for (const Case& c : cases)
    EXPECT_EQ(proxy::socks5_method(c.reply.data(), c.reply.size(), c.with_user), c.expected)
        << proxy::describe_reply(c.reply.data(), c.reply.size()) << " with user " << c.with_user;
}

TEST(ProxyReplies, HttpStatusLineAndEndOfHeader) {
  const std::pair<std::string, bool> statuses[] = {
      {"HTTP/1.0 200 Connection established\r\n\r\n", true},
      {"http/1.1 200 ok\r\n", true},
      {"HTTP/1.1 200", true},
      {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", false},
      {"HTTP/1.0 20", false},
      {"HTTP/2 200\r\n\r\n", false},
      {" HTTP/1.0 200\r\n\r\n", false},
      {"", false},
  };
  for (const auto& [reply, granted] : statuses)
    EXPECT_EQ(proxy::http_granted(reinterpret_cast<const uint8_t*>(reply.data()), reply.size()),
              granted)
        << reply;
  const std::pair<std::string, bool> endings[] = {
      {"HTTP/1.0 200 OK\r\n\r\n", true},
      {"HTTP/1.0 200 OK\r\n", false},
      {"HTTP/1.0 200 OK\n\n", true},
      {"\r\n\r", false},
      {"", false},
  };
  for (const auto& [reply, complete] : endings)
    EXPECT_EQ(
        proxy::http_header_complete(reinterpret_cast<const uint8_t*>(reply.data()), reply.size()),
        complete)
        << reply;
}

// What Sms_Proxy stores: null fields are empty, an over-long field refuses
// the settings instead of being cut, the host is resolved for a proxy.
TEST(ProxySettings, NullsLimitsAndResolution) {
  const std::string s63(63, 'a'), s64(64, 'a');
  struct Case {
    const char* what;
    int32_t type;
    const char* host;
    const char* user;
    const char* password;
    bool refused;
    const char* refusal_names;  // part of the refusal text
  };
  const Case cases[] = {
      {"null user and password", 3, "127.0.0.1", nullptr, nullptr, false, ""},
      {"null password only", 3, "127.0.0.1", "kestrel-7", nullptr, false, ""},
      {"63-byte user and password", 4, "127.0.0.1", s63.c_str(), s63.c_str(), false, ""},
      {"64-byte user", 4, "127.0.0.1", s64.c_str(), "p", true, "user name"},
      {"64-byte password", 4, "127.0.0.1", "u", s64.c_str(), true, "password"},
      {"64-byte host", 1, s64.c_str(), nullptr, nullptr, true, "host"},
      {"host that does not resolve", 3, "no such host", nullptr, nullptr, true, "resolve"},
      {"null host", 3, nullptr, nullptr, nullptr, true, "resolve"},
  };
  for (const Case& c : cases) {
    parleto::ProxySettings s =
        parleto::proxy_settings_from(c.type, c.host, 1081, c.user, c.password);
    EXPECT_EQ(s.type, c.type) << c.what;
    EXPECT_EQ(s.port, 1081) << c.what;
    EXPECT_EQ(!s.refusal.empty(), c.refused) << c.what << ": " << s.refusal;
    EXPECT_NE(s.refusal.find(c.refusal_names), std::string::npos) << c.what << ": " << s.refusal;
    EXPECT_EQ(s.address.has_value(), !c.refused) << c.what;
    if (c.refused) {
      // Nothing of a refused setting is kept to be sent by mistake.
      EXPECT_TRUE(s.user.empty() && s.password.empty()) << c.what;
      continue;
    }
    EXPECT_EQ(s.user, c.user ? c.user : "") << c.what;
    EXPECT_EQ(s.password, c.password ? c.password : "") << c.what;
    EXPECT_EQ(s.address->ipv4, ipv4("127.0.0.1")) << c.what;
    EXPECT_EQ(s.address->port, 1081) << c.what;
    const std::string text = parleto::describe(s);
    if (c.user) {
      EXPECT_EQ(text.find(c.user), std::string::npos) << text;
      EXPECT_NE(text.find("with user name and password"), std::string::npos) << text;
    }
  }
  // Direct connections need no proxy host: nothing is looked up.
  parleto::ProxySettings direct = parleto::proxy_settings_from(0, "no such host", 1080, "", "");
  EXPECT_TRUE(direct.refusal.empty());
  EXPECT_FALSE(direct.address);
}

TEST(SmsProxy, ReturnsZeroAndTheNextSnapshotHoldsTheSettings) {
  const std::string s64(64, 'x');
  EXPECT_EQ(Sms_Proxy(3, "127.0.0.1", 1090, "user", "secret"), 0);
  parleto::ProxySettings s = parleto::proxy_snapshot();
  EXPECT_EQ(s.type, 3);
  EXPECT_EQ(s.user, "user");
  EXPECT_EQ(s.password, "secret");
  ASSERT_TRUE(s.address);
  EXPECT_EQ(s.address->port, 1090);
  // A null user clears the user and leaves the password the call gave.
  EXPECT_EQ(Sms_Proxy(3, "127.0.0.1", 1090, nullptr, "other"), 0);
  s = parleto::proxy_snapshot();
  EXPECT_EQ(s.user, "");
  EXPECT_EQ(s.password, "other");
  EXPECT_EQ(Sms_Proxy(4, "127.0.0.1", 8080, s64.c_str(), "p"), 0);
  EXPECT_FALSE(parleto::proxy_snapshot().refusal.empty());
  EXPECT_EQ(Sms_Proxy(0, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_TRUE(parleto::proxy_snapshot().direct());
}

}  // namespace
