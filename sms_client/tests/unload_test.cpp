// libparleto.so loaded the way a host loads it: dlopen, functions found by
// name, dlclose while connected.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "password_cipher.h"
#include "test_addresses.h"
#include "test_threads.h"

namespace {

using namespace std::chrono_literals;
constexpr int kAddressBase = 52;

using ConnectFn = int32_t (*)(const char*, int32_t, const char*, const char*, uint32_t, void*);
using DisconnectFn = int32_t (*)();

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

TEST(Unload, ExportsOnlyTheSmsFunctions) {
  LoadedLibrary library;
  ASSERT_TRUE(library.loaded()) << dlerror();
  EXPECT_NE(library.find<void*>("Sms_Connect"), nullptr);
  EXPECT_NE(library.find<void*>("Sms_DisConnect"), nullptr);
  EXPECT_NE(library.find<void*>("Sms_UseGateway"), nullptr);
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

}  // namespace
