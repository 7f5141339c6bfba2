// The scripted proxy's own strictness: raw clients that break each rule of
// the handshakes are counted, a well-formed one is not.
#include "scripted_proxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

using Protocol = sms_sim::ScriptedProxy::Protocol;

// Sends `bytes` as one write, reads the proxy's first reply (if any) and
// closes.
std::string send_and_read(const sms_sim::ScriptedProxy& proxy, const std::string& bytes) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(proxy.port());
  inet_pton(AF_INET, proxy.address().c_str(), &a.sin_addr);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    pollfd p{fd, POLLIN, 0};
    char buffer[256];
    if (::poll(&p, 1, 300) > 0) {
      ssize_t rc = ::recv(fd, buffer, sizeof buffer, 0);
      if (rc > 0) reply.assign(buffer, static_cast<size_t>(rc));
    }
  }
  ::close(fd);
  return reply;
}

std::string b(std::initializer_list<int> bytes) {
  std::string out;
  for (int v : bytes) out += static_cast<char>(v);
  return out;
}

TEST(ScriptedProxy, CountsEveryDepartureOfTheClient) {
  struct Case {
    const char* what;
    Protocol protocol;
    std::string bytes;
    const char* names;  // in the violation text; null: no violation
  };
  // 127.0.0.1:9 (discard) is the target where one is named; nothing needs
  // to listen there.
  const Case cases[] = {
      {"well-formed SOCKS4", Protocol::kSocks4, b({4, 1, 0, 9, 127, 0, 0, 1, 0}), nullptr},
      {"SOCKS4 version 5", Protocol::kSocks4, b({5, 1, 0, 9, 127, 0, 0, 1, 0}), "version"},
      {"SOCKS4 bind command", Protocol::kSocks4, b({4, 2, 0, 9, 127, 0, 0, 1, 0}), "command"},
      {"SOCKS4 with a user id", Protocol::kSocks4, b({4, 1, 0, 9, 127, 0, 0, 1, 'u', 0}),
       "user id"},
      {"SOCKS4 not waiting for the reply", Protocol::kSocks4, b({4, 1, 0, 9, 127, 0, 0, 1, 0, 'x'}),
       "before"},
      {"well-formed SOCKS5 greeting", Protocol::kSocks5, b({5, 1, 0}), nullptr},
      {"SOCKS5 greeting offering GSSAPI", Protocol::kSocks5, b({5, 1, 1}), "methods"},
      {"SOCKS5 greeting, methods out of order", Protocol::kSocks5, b({5, 2, 2, 0}), "methods"},
      {"SOCKS5 greeting version 4", Protocol::kSocks5, b({4, 1, 0}), "version"},
      {"SOCKS5 request sent with the greeting", Protocol::kSocks5,
       b({5, 1, 0, 5, 1, 0, 3, 1, 'h', 0, 9}), "before"},
      {"well-formed CONNECT", Protocol::kHttp, "CONNECT 127.0.0.1:9 HTTP/1.0\r\n\r\n", nullptr},
      {"GET instead of CONNECT", Protocol::kHttp, "GET / HTTP/1.0\r\n\r\n", "request line"},
      {"CONNECT with HTTP/1.1", Protocol::kHttp, "CONNECT 127.0.0.1:9 HTTP/1.1\r\n\r\n",
       "request line"},
      {"CONNECT without a port", Protocol::kHttp, "CONNECT host HTTP/1.0\r\n\r\n", "request line"},
      {"Basic credentials that are not Base64", Protocol::kHttp,
       "CONNECT 127.0.0.1:9 HTTP/1.0\r\nProxy-Authorization: Basic a!b=\r\n\r\n", "Base64"},
      {"a header line without its colon", Protocol::kHttp,
       "CONNECT 127.0.0.1:9 HTTP/1.0\r\nnonsense\r\n\r\n", "header line"},
      {"bytes behind the blank line", Protocol::kHttp, "CONNECT 127.0.0.1:9 HTTP/1.0\r\n\r\nearly",
       "before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sms_sim::ScriptedProxy proxy("127.0.0.1");
    ASSERT_TRUE(proxy.start());
    sms_sim::ScriptedProxy::Script script;
    script.protocol = c.protocol;
    proxy.set_script(script);
    send_and_read(proxy, c.bytes);
    proxy.stop();  // every connection served to its end
    if (!c.names) {
      EXPECT_EQ(proxy.violations(), 0u);
      continue;
    }
    ASSERT_GE(proxy.violations(), 1u);
    bool named = false;
    for (const std::string& line : proxy.violation_log())
      named = named || line.find(c.names) != std::string::npos;
    EXPECT_TRUE(named) << proxy.violation_log().front();
  }
}

}  // namespace
