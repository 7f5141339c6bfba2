// libparleto.so loaded the way a host loads it: dlopen, functions found by
// name, dlclose while connected.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "password_cipher.h"
#include "result_texts.h"
#include "test_addresses.h"
#include "test_threads.h"
#include "unanswering_service.h"

namespace {

using namespace std::chrono_literals;
constexpr int kAddressBase = 52;

using ConnectFn = int32_t (*)(const char*, int32_t, const char*, const char*, uint32_t, void*);
using DisconnectFn = int32_t (*)();
using StrerrorFn = const char* (*)(int);

using parleto_test::thread_count;

class LoadedLibrary {
 public:
  LoadedLibrary() : handle_(dlopen(PARLETO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~LoadedLibrary() { unload(); }
  void unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
  }
  template <typename Fn>
  Fn find(const char* name) {
    return reinterpret_cast<Fn>(dlsym(handle_, name));
  }
  bool loaded() const { return handle_ != nullptr; }

 private:
  void* handle_;
};

TEST(Unload, WhileConnectedStopsAndJoinsTheReceiveThread) {
  auto simulator = parleto_test::start_simulator(kAddressBase);
  ASSERT_TRUE(simulator);
  const int baseline = thread_count();
  {
    LoadedLibrary library;
    ASSERT_TRUE(library.loaded()) << dlerror();
    auto connect = library.find<ConnectFn>("Sms_Connect");
    ASSERT_NE(connect, nullptr);
    ASSERT_EQ(connect(simulator->address().c_str(), 1, "demo", "secret", 30, nullptr), 0);
    EXPECT_EQ(thread_count(), baseline + 1);
    library.unload();
    // The thread was joined before the code went away, and the socket closed.
    EXPECT_EQ(thread_count(), baseline);
    EXPECT_EQ(dlopen(PARLETO_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "the library stayed loaded";
  }
  for (int i = 0; i < 500 && simulator->open_connections() > 0; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(simulator->open_connections(), 0);
}

TEST(Unload, InGatewayModeStopsAndJoinsThePollThreadAtOnce) {
  auto simulator = parleto_test::start_simulator(kAddressBase);
  ASSERT_TRUE(simulator);
  const std::string& address = simulator->address();
  setenv("PARLETO_GATEWAY_CONNECT_TO",
         (address + ":80:" + address + ":" + std::to_string(simulator->gateway_port())).c_str(), 1);
  const int baseline = thread_count();
  {
    LoadedLibrary library;
    ASSERT_TRUE(library.loaded()) << dlerror();
    auto use_gateway = library.find<int32_t (*)(int32_t)>("Sms_UseGateway");
    auto connect = library.find<ConnectFn>("Sms_Connect");
    ASSERT_NE(use_gateway, nullptr);
    use_gateway(1);
    ASSERT_EQ(connect(address.c_str(), 1, "demo", "secret", 30, nullptr), 0);
    EXPECT_EQ(simulator->gateway_requests(), 4u);
    EXPECT_EQ(thread_count(), baseline + 1) << "the poll thread";
    const auto start = std::chrono::steady_clock::now();
    library.unload();
    // The poll thread waits up to 16,666 ms for its next keep-alive: it is
    // woken and joined, not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(thread_count(), baseline);
    EXPECT_EQ(dlopen(PARLETO_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "the library stayed loaded";
  }
  unsetenv("PARLETO_GATEWAY_CONNECT_TO");
  parleto_test::expect_no_violations(*simulator);
}

TEST(Unload, ExportsOnlyTheSmsFunctions) {
  LoadedLibrary library;
  ASSERT_TRUE(library.loaded()) << dlerror();
  EXPECT_NE(library.find<void*>("Sms_Connect"), nullptr);
  EXPECT_NE(library.find<void*>("Sms_DisConnect"), nullptr);
  EXPECT_NE(library.find<void*>("Sms_UseGateway"), nullptr);
  auto strerror_fn = library.find<StrerrorFn>("parleto_strerror");
  ASSERT_NE(strerror_fn, nullptr);
  EXPECT_STREQ(strerror_fn(-2), parleto::result_text(-2));
  EXPECT_EQ(library.find<void*>("_ZN7parleto6clientEv"), nullptr);  // parleto::client()
  EXPECT_EQ(library.find<void*>("_ZN7parleto13compress_bodyEPKhm"), nullptr);
}

TEST(Waits, LoginWakesOnTheReplyNotOnThePollingStep) {
  // With the real clock: the simulator answers each login after 5 ms, so a
  // wait that only polled every 50 ms would make each login last at least
  // 50 ms. The quickest of a few logins is taken: a polling wait can never
  // be quicker than its step, while load only ever makes a login slower, so a
  // loaded machine (or a sanitizer build) does not decide the outcome.
  auto simulator = parleto_test::start_simulator(kAddressBase);
  ASSERT_TRUE(simulator);
  simulator->set_reply_delay(5ms);
  LoadedLibrary library;
  ASSERT_TRUE(library.loaded()) << dlerror();
  auto connect = library.find<ConnectFn>("Sms_Connect");
  std::vector<std::chrono::steady_clock::duration> durations;
  for (int i = 0; i < 7; ++i) {
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(connect(simulator->address().c_str(), 1, "demo", "secret", 30, nullptr), 0);
    durations.push_back(std::chrono::steady_clock::now() - start);
  }
  std::sort(durations.begin(), durations.end());
  EXPECT_LT(durations.front(), 40ms);
  library.find<DisconnectFn>("Sms_DisConnect")();
}

TEST(WireLog, ShowsTrafficButNeverThePassword) {
  auto simulator = parleto_test::start_simulator(kAddressBase);
  ASSERT_TRUE(simulator);
  setenv("PARLETO_DEBUG", "1", 1);
  testing::internal::CaptureStderr();
  {
    LoadedLibrary library;
    ASSERT_TRUE(library.loaded()) << dlerror();
    auto connect = library.find<ConnectFn>("Sms_Connect");
    ASSERT_EQ(connect(simulator->address().c_str(), 1, "demo", "Pa55word", 30, nullptr), 0);
    library.find<DisconnectFn>("Sms_DisConnect")();
  }
  std::string log = testing::internal::GetCapturedStderr();
  unsetenv("PARLETO_DEBUG");

  EXPECT_NE(log.find(">> header 01 01"), std::string::npos) << log;  // the login header
  EXPECT_NE(log.find("<< header"), std::string::npos) << log;
  auto as_hex_dump = [](const std::string& text) {
    std::string dump;
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
      dump += ' ';
      dump += digits[c >> 4];
      dump += digits[c & 15];
    }
    return dump;
  };
  std::string cipher = parleto::encipher_password("Pa55word", {'d', 'e', 'm', 'o', 0, 0, 0, 0});
  for (const std::string& secret : {std::string("Pa55word"), cipher}) {
    EXPECT_EQ(log.find(secret), std::string::npos);
    EXPECT_EQ(log.find(as_hex_dump(secret.substr(0, 6))), std::string::npos) << secret;
  }
}

// Standard error goes to a file while this lives; what was written so far
// can be read at any time.
class StderrToFile {
 public:
  StderrToFile() {
    char path[] = "/tmp/parleto-trace-XXXXXX";
    file_ = ::mkstemp(path);
    ::unlink(path);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file_, STDERR_FILENO);
  }
  ~StderrToFile() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(file_);
  }
  StderrToFile(const StderrToFile&) = delete;
  StderrToFile& operator=(const StderrToFile&) = delete;

  std::string text() const {
    std::string out;
    char buffer[4096];
    off_t offset = 0;
    for (ssize_t n; (n = ::pread(file_, buffer, sizeof buffer, offset)) > 0; offset += n)
      out.append(buffer, static_cast<size_t>(n));
    return out;
  }
  bool wait_for(const std::regex& line, std::chrono::milliseconds limit) const {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!std::regex_search(text(), line)) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

 private:
  int file_ = -1;
  int saved_ = -1;
};

std::string escaped(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

size_t count_of(const std::string& text, const std::regex& line) {
  return static_cast<size_t>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator()));
}

TEST(WireLog, NamesTheServiceItTriedAndWhyTheConnectFailed) {
  const std::string address = parleto_test::unused_address(kAddressBase);
  struct Case {
    const char* name;
    std::string host;
    bool unanswering;  // a listener that takes no connection on the address
    const char* password;
    std::string line;  // regular expression of the trace line
  };
  const Case cases[] = {
      // Spaces make the resolver refuse the name here, asking no name server.
      {"name that does not resolve", "no such host", false, "Pa55word",
       R"(connect no such host:2036 failed: cannot resolve the host name: \S)"},
      {"nothing listening", address, false, "Pa55word",
       "connect " + escaped(address) + ":2036 failed: Connection refused"},
      {"no answer within the time-out", address, true, "Pa55word",
       "connect " + escaped(address) + ":2036 failed: Connection timed out"},
      {"password refused, named without its value", address, false, "Pa55word-Pa55word-Pa55word",
       "connect " + escaped(address) + ":2036 not tried: password longer than 24 bytes"},
  };
  setenv("PARLETO_DEBUG", "1", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<parleto_test::UnansweringService> unanswering;
    if (c.unanswering) {
      unanswering.emplace(address);
      ASSERT_TRUE(unanswering->listening());
    }
    std::string log;
    {
      StderrToFile capture;
      LoadedLibrary library;
      ASSERT_TRUE(library.loaded()) << dlerror();
      auto connect = library.find<ConnectFn>("Sms_Connect");
      // Time-out 0: one connect waits 50 ms.
      EXPECT_EQ(connect(c.host.c_str(), 1, "demo", c.password, 0, nullptr), -1);
      log = capture.text();
    }
    EXPECT_TRUE(std::regex_search(log, std::regex(c.line))) << log;
    EXPECT_EQ(log.find("Pa55word"), std::string::npos) << log;
  }
  unsetenv("PARLETO_DEBUG");
}

TEST(WireLog, NamesTheServiceARebuildTriedAndWhyItFailed) {
  auto simulator = parleto_test::start_simulator(kAddressBase);
  ASSERT_TRUE(simulator);
  const std::string address = simulator->address();
  const std::regex line("reconnect " + escaped(address) + ":2036 failed: Connection refused");
  setenv("PARLETO_DEBUG", "1", 1);
  StderrToFile capture;
  {
    LoadedLibrary library;
    ASSERT_TRUE(library.loaded()) << dlerror();
    auto connect = library.find<ConnectFn>("Sms_Connect");
    ASSERT_EQ(connect(address.c_str(), 1, "demo", "Pa55word", 1, nullptr), 0);
    simulator.reset();  // the link drops and nothing listens any more
    EXPECT_TRUE(capture.wait_for(line, 5s)) << capture.text();
    // The receive thread retries every few milliseconds; the same reason
    // is not repeated line after line.
    std::this_thread::sleep_for(100ms);
    library.find<DisconnectFn>("Sms_DisConnect")();
  }
  unsetenv("PARLETO_DEBUG");
  std::string log = capture.text();
  // (A rebuild may still reach the simulator while it closes: a reason that
  // comes again after a success is written again.)
  const std::regex reconnected("reconnected to " + escaped(address) + ":2036");
  EXPECT_LE(count_of(log, line), count_of(log, reconnected) + 1) << log;
  EXPECT_EQ(log.find("Pa55word"), std::string::npos);
}

}  // namespace
