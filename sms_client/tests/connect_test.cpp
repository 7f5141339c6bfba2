// Sms_Connect, Sms_DisConnect and the receive thread against the SMS service
// simulator on loopback. A clock running 100 times faster is installed, so
// the 40 s silent-link and 50 s keep-alive rules take well under a second.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <map>

#include "client_state.h"
#include "lzo_codec.h"
#include "parleto.h"
#include "platform/clock.h"
#include "test_addresses.h"
#include "test_threads.h"
#include "unanswering_service.h"

// A resolver for names ending in ".parleto-test", so that lookups can be
// counted and held without any outside network. The library is linked into
// this program, so its getaddrinfo calls land here; other names go on to
// the system's resolver.
namespace fake_dns {

const std::string kSuffix = ".parleto-test";
// Guards the names, counts, held name and waiting count below, which are shared by the test's
// thread and the threads that look names up.
std::mutex mutex;
std::condition_variable changed;
std::map<std::string, std::string> addresses;  // name -> dotted address
std::map<std::string, int> lookups;
std::string held;  // lookups of this name wait until it is released
int waiting = 0;

void set(const std::string& name, const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex);
  addresses[name] = address;
}
int lookups_of(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex);
  // Indexing creates a missing entry with the value 0, so a name not yet looked up counts as 0.
  return lookups[name];
}
void hold(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex);
  held = name;
}
// Clearing the held name makes the waiting condition in getaddrinfo true; the notification then
// lets the parked lookups go on.
void release() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    held.clear();
  }
  changed.notify_all();
}
// True as soon as a lookup is parked, false if none is by the limit. The condition is tested
// before waiting, so a lookup that arrived earlier is not missed.
bool someone_waiting(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex);
  return changed.wait_for(lock, limit, [] { return waiting > 0; });
}

}  // namespace fake_dns

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
  using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  // RTLD_NEXT finds the next definition after this one, the system's own. A plain call to
  // getaddrinfo here would come back to this function.
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
  const std::string name = node ? node : "";
  // The length is tested first because the subtraction in the comparison would wrap for a name
  // shorter than the suffix.
  if (name.size() <= fake_dns::kSuffix.size() ||
      name.compare(name.size() - fake_dns::kSuffix.size(), std::string::npos, fake_dns::kSuffix) !=
          0)
    return real(node, service, hints, result);
  std::string address;
  {
    std::unique_lock<std::mutex> lock(fake_dns::mutex);
    // Counted before the hold, so a lookup that is still parked is already included.
    ++fake_dns::lookups[name];
    if (name == fake_dns::held) {
      ++fake_dns::waiting;
      fake_dns::changed.notify_all();
      // The wait gives up the mutex, so release(), lookups_of() and other lookups can run
      // meanwhile.
      fake_dns::changed.wait(lock, [&] { return name != fake_dns::held; });
      --fake_dns::waiting;
    }
    // Searched only after the hold ends, so an address set while the lookup was parked is the one
    // returned.
    auto found = fake_dns::addresses.find(name);
    if (found == fake_dns::addresses.end()) return EAI_NONAME;
    address = found->second;
  }
  addrinfo numeric = hints ? *hints : addrinfo{};
  // The real resolver only has to parse the dotted address and sends no query. The caller's other
  // hints, such as the address family, still apply.
  numeric.ai_flags |= AI_NUMERICHOST;
  return real(address.c_str(), service, &numeric, result);
}

namespace {

using parleto::Bytes;
using sms_sim::LoginBehaviour;
using sms_sim::Outgoing;
using sms_sim::Received;
namespace command = parleto::command;
using namespace std::chrono_literals;

constexpr int kAddressBase = 51;
constexpr int32_t kAccount = 80501;
constexpr uint32_t kGenerousTimeoutSeconds = 3000;  // 30 s real at 100x
constexpr auto kRealLimit = 10s;                    // for the simulator's waits
constexpr uint32_t kLoginId = 0x00BEEF01;

uint32_t u32_at(const Bytes& b, size_t offset) {
  // at() throws if the offset lies past the end but checks only the first of the four bytes; the
  // tests check the body's size beforehand.
  return parleto::get_u32(&b.at(offset));
}

// Reads up to the first zero byte, so the field must be zero-terminated within the body.
std::string text_at(const Bytes& b, size_t offset) {
  return std::string(reinterpret_cast<const char*>(&b.at(offset)));
}

// The header promises 252 bytes packed into 6, and exactly 6 bytes follow. A receiver that gives
// up on the body can therefore still find the next header.
Bytes corrupt_compressed_message(uint8_t command_code) {
  parleto::MessageHeader header{command_code, true, 0, 252, 6};
  auto h = parleto::encode_header(header);
  Bytes out(h.begin(), h.end());
  out.resize(out.size() + 6, 0xFF);  // not an LZO1X stream
  return out;
}

// Announces a body one byte over the receive limit and really sends all of it, so the receiver has
// to read past it to reach the next message.
Bytes oversized_announcement() {
  parleto::MessageHeader header{command::kSubmit, false, 0, parleto::kMaxReceivedBodySize + 1, 0};
  auto h = parleto::encode_header(header);
  Bytes out(h.begin(), h.end());
  out.resize(out.size() + header.body_length, 0xEE);
  return out;
}

Outgoing accepted_login() {
  parleto::LoginReply reply;
  reply.login_id = kLoginId;
  return {command::kLogin, parleto::encode_login_reply(reply)};
}

class SmsConnect : public ::testing::Test {
 protected:
  static constexpr uint32_t kSpeedup = 100;

  // The clock is put in place here, before any thread of the test (the
  // simulator's, the library's) runs, and put back after they have ended.
  explicit SmsConnect(uint32_t speedup = kSpeedup) : clock_(speedup) {}

  void SetUp() override {
    simulator_ = parleto_test::start_simulator(kAddressBase);
    ASSERT_TRUE(simulator_);
    LoginBehaviour login;
    login.login_id = kLoginId;
    simulator_->set_login(login);
  }
  void TearDown() override {
    Sms_DisConnect();
    Sms_UseGateway(0);
    if (simulator_) parleto_test::expect_no_violations(*simulator_);
    simulator_.reset();
  }

  int32_t connect(const char* user = "demo", const char* password = "secret",
                  uint32_t timeout = kGenerousTimeoutSeconds) {
    return Sms_Connect(simulator_->address().c_str(), kAccount, user, password, timeout, nullptr);
  }

  // Copies the matching messages in the order they arrived; messages that come later do not appear
  // in the result.
  std::vector<Received> of_command(uint8_t code) {
    std::vector<Received> out;
    for (auto& r : simulator_->received()) {
      if (r.header.command == code) out.push_back(r);
    }
    return out;
  }

  parleto::CmRecord cm_record() {
    // The record is copied under its lock, so a test looks at one consistent state.
    std::lock_guard<std::mutex> lock(parleto::client().records_mutex);
    return parleto::client().cm_record;
  }

  // The order of these members matters: use_clock_ refers to clock_, so it must be built after it
  // and, as members are destroyed in reverse, is gone before it.
  platform::ScaledClock clock_{kSpeedup};
  platform::ScopedClock use_clock_{clock_};
  std::unique_ptr<sms_sim::Simulator> simulator_;
};

TEST_F(SmsConnect, LoginSendsTheExactRequestThenAsksForSessionData) {
  // Taken before connecting, because the login request goes out before a new id is granted and so
  // carries the one held until then.
  uint32_t previous_login_id = parleto::client().connection.login_id();
  ASSERT_EQ(connect(), SMS_OK);
  // This request is the last of the three that follow a login, so once it has arrived the login
  // and the other two are in the list as well.
  ASSERT_TRUE(simulator_->wait_for_count(command::kBlockedNumberList, 1, kRealLimit));

  auto all = simulator_->received();
  ASSERT_GE(all.size(), 4u);
  const Received& login = all[0];
  EXPECT_EQ(login.header.command, command::kLogin);
  EXPECT_EQ(login.header_bytes[1], 1);  // compressed
  EXPECT_EQ(parleto::get_u32(&login.header_bytes[4]), 0x0B55AFFFu);
  EXPECT_EQ(login.header_bytes[8], 2);
  EXPECT_EQ(login.header.login_id, previous_login_id);
  // The offsets below add up to this size: the name starts at 8, the password text at 40 and the
  // account at 104, whose four bytes end the body at 108.
  EXPECT_EQ(login.header.body_length, 108u);
  EXPECT_EQ(login.header.compressed_length, login.wire_body.size());
  ASSERT_TRUE(login.decoded);
  ASSERT_EQ(login.body.size(), 108u);
  EXPECT_EQ(login.body[0], 2);
  EXPECT_EQ(u32_at(login.body, 4), 0x0B552716u);
  EXPECT_EQ(text_at(login.body, 8), "demo");
  EXPECT_EQ(text_at(login.body, 40), "5532557DF8B1259B");
  EXPECT_EQ(u32_at(login.body, 104), static_cast<uint32_t>(kAccount));

  // Inbound fetch, filter word list, blocked number list, in that order, all
  // carrying the granted login id.
  EXPECT_EQ(all[1].header.command, command::kInboundFetch);
  EXPECT_EQ(all[2].header.command, command::kFilterWordList);
  EXPECT_EQ(all[3].header.command, command::kBlockedNumberList);
  for (int i : {1, 3}) {
    EXPECT_EQ(all[i].body, parleto::encode_account_pair({kAccount, kLoginId}));
  }
  // A body of length 0 still travels as three bytes, so the announced length and the size on the
  // wire differ here.
  EXPECT_EQ(all[2].header.body_length, 0u);
  EXPECT_EQ(all[2].wire_body, (Bytes{0x11, 0x00, 0x00}));
  for (int i : {1, 2, 3}) EXPECT_EQ(all[i].header.login_id, kLoginId);
  EXPECT_EQ(all[3].connection, 1);
}

TEST_F(SmsConnect, RefusalsAndSilenceGiveTheirCodesAndCloseTheLink) {
  struct Case {
    const char* name;
    LoginBehaviour::Mode mode;
    uint8_t code;
    uint32_t timeout_seconds;
    int32_t expected;
  };
  // With the clock 100 times faster, the 2 s time-out takes about 20 ms. Code 6 has a result of
  // its own, while codes 1 and 7 on either side share the general refusal.
  const Case cases[] = {
      {"refused", LoginBehaviour::Mode::kRefuse, 1, kGenerousTimeoutSeconds, SMS_LOGIN_REFUSED},
      {"refused, code 6", LoginBehaviour::Mode::kRefuse, 6, kGenerousTimeoutSeconds,
       SMS_LOGIN_REFUSED_6},
      {"refused, code 7", LoginBehaviour::Mode::kRefuse, 7, kGenerousTimeoutSeconds,
       SMS_LOGIN_REFUSED},
      {"no reply", LoginBehaviour::Mode::kNoReply, 0, 2, SMS_LOGIN_TIMEOUT},
      {"no reply, time-out 0: one 50 ms step", LoginBehaviour::Mode::kNoReply, 0, 0,
       SMS_LOGIN_TIMEOUT},
  };
  int connections = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoginBehaviour login;
    login.mode = c.mode;
    login.refuse_code = c.code;
    simulator_->set_login(login);
    uint32_t start = platform::tick_ms();
    EXPECT_EQ(connect("demo", "secret", c.timeout_seconds), c.expected);
    if (c.expected == SMS_LOGIN_TIMEOUT) {
      // A time-out of 0 still waits one 50-tick step; otherwise seconds become ticks, so 2 s must
      // last at least 2000.
      uint32_t shortest_wait = c.timeout_seconds == 0 ? 50 : c.timeout_seconds * 1000;
      EXPECT_GE(platform::ticks_since(start), shortest_wait);
    }
    // The simulator's count runs on across the cases, so the expected number grows by one each
    // time.
    ++connections;
    EXPECT_TRUE(simulator_->wait_for_connections(connections, kRealLimit));
    // The library closed its end: the simulator sees the connection go.
    for (int i = 0; i < 500 && simulator_->open_connections() > 0; ++i)
      std::this_thread::sleep_for(10ms);
    EXPECT_EQ(simulator_->open_connections(), 0);
    EXPECT_EQ(parleto::client().logged_in.load(), 0u);
  }
  // Nothing but the logins was sent.
  EXPECT_EQ(simulator_->received().size(), simulator_->count(command::kLogin));
}

TEST_F(SmsConnect, DelayedLoginReplyCountsAgainstTheTimeout) {
  struct Case {
    const char* name;
    std::chrono::milliseconds delay;  // real time
    uint32_t timeout_seconds;         // 100 times faster: 2 s is 20 ms
    int32_t expected;
  };
  // The delays are real time and the time-outs are clock time: 500 ms real is 50 s on the fast
  // clock, far beyond 2 s, while 100 ms is 10 s, well within 3000 s.
  const Case cases[] = {
      {"reply after the time-out", 500ms, 2, SMS_LOGIN_TIMEOUT},
      {"slow reply within the time-out", 100ms, kGenerousTimeoutSeconds, SMS_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simulator_->set_reply_delay(c.delay);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(connect("demo", "secret", c.timeout_seconds), c.expected);
    if (c.expected == SMS_OK) {
      // Shows that the call really waited for the delayed reply and did not succeed early.
      EXPECT_GE(std::chrono::steady_clock::now() - start, c.delay);
    }
  }
}

TEST_F(SmsConnect, CmRecordFromTheLoginReply) {
  struct Case {
    const char* name;
    bool with_cm_record;
    int32_t max_part_length;
    std::string expected_text;
    uint32_t expected_in_front;
    int32_t expected_max;
  };
  // 29 and 71 lie just outside the accepted range. One bad maximum resets the whole record, so the
  // text "[sim]" is lost too and the in-front value returns to 1.
  const Case cases[] = {
      {"valid record is kept", true, 50, "[sim]", 0, 50},
      {"lower bound", true, 30, "[sim]", 0, 30},
      {"maximum out of range resets", true, 71, "", 1, 70},
      {"maximum below range resets", true, 29, "", 1, 70},
      {"252-byte reply keeps the defaults", false, 50, "", 1, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Start each case from a cleared record, as after a reset.
    {
      std::lock_guard<std::mutex> lock(parleto::client().records_mutex);
      parleto::reset_cm_record(parleto::client().cm_record);
    }
    LoginBehaviour login;
    login.login_id = kLoginId;
    login.with_cm_record = c.with_cm_record;
    login.cm_record.set_max_part_length(c.max_part_length);
    login.account_flags = parleto::kRtxFlag;
    simulator_->set_login(login);
    // From the second case on, the client is still connected, and this call replaces the
    // connection of the case before.
    ASSERT_EQ(connect(), SMS_OK);
    parleto::CmRecord record = cm_record();
    EXPECT_EQ(record.text(), c.expected_text);
    EXPECT_EQ(record.in_front(), c.expected_in_front);
    EXPECT_EQ(record.max_part_length(), c.expected_max);
    EXPECT_EQ(parleto::client().account_flags.load(), parleto::kRtxFlag);
    EXPECT_EQ(parleto::client().login_id.load(), kLoginId);
  }
}

TEST_F(SmsConnect, NullArgumentsAndUnreachableHosts) {
  EXPECT_EQ(Sms_Connect(nullptr, kAccount, "demo", "secret", 1, nullptr), SMS_CONNECT_FAILED);
  std::string nobody = parleto_test::unused_address(kAddressBase);
  EXPECT_EQ(Sms_Connect(nobody.c_str(), kAccount, "demo", "secret", 1, nullptr),
            SMS_CONNECT_FAILED);
  // A name with spaces fails in the resolver here, with no query to a name
  // server: the tests send nothing beyond this machine.
  EXPECT_EQ(Sms_Connect("no such host", kAccount, "demo", "secret", 1, nullptr),
            SMS_CONNECT_FAILED);
  EXPECT_EQ(simulator_->connections_accepted(), 0);

  ASSERT_EQ(Sms_Connect(simulator_->address().c_str(), kAccount, nullptr, nullptr,
                        kGenerousTimeoutSeconds, nullptr),
            SMS_OK);
  auto logins = of_command(command::kLogin);
  ASSERT_EQ(logins.size(), 1u);
  const Bytes& body = logins[0].body;
  for (size_t i = 8; i < 104; ++i) {
    EXPECT_EQ(body[i], 0) << "user/password byte " << i;
  }
}

TEST_F(SmsConnect, NameAndPasswordLimitsCountWireBytes) {
  // Each character takes 3 bytes in UTF-8 and 2 in GBK. Fifteen of them are 45 host bytes but only
  // 30 wire bytes, so they pass the 31-byte limit only if wire bytes are counted.
  const std::string chinese_15 = [] {
    std::string s;
    for (int i = 0; i < 15; ++i) s += "\xE5\xBC\xA0";  // one character, 2 bytes in GBK
    return s;
  }();
  struct Case {
    const char* name;
    std::string user;
    std::string password;
    int32_t expected;
    std::string wire_user;
  };
  // The name may take 31 wire bytes and the password 24; each limit is tried at its last good
  // length and just above. The 36 host bytes cut from chinese_15 are 12 whole characters, which
  // give exactly 24 bytes in GBK.
  const Case cases[] = {
      {"31-byte user", std::string(31, 'u'), "pw", SMS_OK, std::string(31, 'u')},
      {"32-byte user", std::string(32, 'u'), "pw", SMS_CONNECT_FAILED, ""},
      {"15 Chinese characters = 30 GBK bytes", chinese_15, "pw", SMS_OK,
       [&] {
         std::string s;
         for (int i = 0; i < 15; ++i) s += "\xD5\xC5";
         return s;
       }()},
      {"16 Chinese characters = 32 GBK bytes", chinese_15 + "\xE5\xBC\xA0", "pw",
       SMS_CONNECT_FAILED, ""},
      {"24-byte password", "demo", std::string(24, 'p'), SMS_OK, "demo"},
      {"25-byte password", "demo", std::string(25, 'p'), SMS_CONNECT_FAILED, ""},
      {"12 Chinese characters as password = 24 GBK bytes", "demo", std::string(chinese_15, 0, 36),
       SMS_OK, "demo"},
      {"character without a GBK form", "\xF0\x9F\x98\x80", "pw", SMS_CONNECT_FAILED, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Logins of earlier cases stay in the simulator's list, so each case compares with the count
    // before its own call.
    size_t logins_before = simulator_->count(command::kLogin);
    EXPECT_EQ(connect(c.user.c_str(), c.password.c_str()), c.expected);
    auto logins = of_command(command::kLogin);
    if (c.expected == SMS_OK) {
      ASSERT_EQ(logins.size(), logins_before + 1);
      EXPECT_EQ(text_at(logins.back().body, 8), c.wire_user);
    } else {
      EXPECT_EQ(logins.size(), logins_before);                 // refused before anything was sent
      EXPECT_FALSE(parleto::client().connection.connected());  // the previous link ended
      EXPECT_EQ(parleto::client().logged_in.load(), 0u);       // and with it the login
    }
  }
}

TEST_F(SmsConnect, DroppedLinkIsRebuiltWithoutANewLogin) {
  ASSERT_EQ(connect(), SMS_OK);
  ASSERT_TRUE(simulator_->wait_for_count(command::kBlockedNumberList, 1, kRealLimit));
  // Only the link is cut here: the simulator keeps listening, so the client's next attempt can
  // succeed.
  simulator_->drop_connections();
  ASSERT_TRUE(simulator_->wait_for_connections(2, kRealLimit));
  // The next message on the new link (the idle keep-alive) still carries
  // the login id of the first login.
  ASSERT_TRUE(simulator_->wait_until(
      [](const std::vector<Received>& all) {
        // Connection numbers start at 1, so 2 or more means a rebuilt link.
        for (auto& r : all) {
          if (r.connection >= 2 && r.header.command == command::kKeepAlive) return true;
        }
        return false;
      },
      kRealLimit));
  for (auto& r : simulator_->received()) {
    if (r.connection >= 2) {
      EXPECT_EQ(r.header.login_id, kLoginId);
    }
  }
  // Still a single login: the rebuilt link goes on with the session of the first one.
  EXPECT_EQ(simulator_->count(command::kLogin), 1u);
  EXPECT_EQ(parleto::client().logged_in.load(), 1u);
}

TEST_F(SmsConnect, LinkThatStaysDownIsRetriedUntilTheServiceReturns) {
  ASSERT_EQ(connect(), SMS_OK);
  const std::string address = simulator_->address();
  uint32_t reconnects_before = parleto::client().connection.reconnect_count();
  simulator_.reset();  // the service goes away: connections closed, port closed
  // Waits up to 5 s of real time for three more reconnects while nothing listens, which shows that
  // one failed attempt does not end the retrying.
  for (int i = 0; i < 500 && parleto::client().connection.reconnect_count() < reconnects_before + 3;
       ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_GE(parleto::client().connection.reconnect_count(), reconnects_before + 3)
      << "the receive thread stopped retrying";

  // The new simulator takes the same address, because the client keeps trying the one it resolved
  // when it connected.
  simulator_ = std::make_unique<sms_sim::Simulator>(address);
  ASSERT_TRUE(simulator_->start()) << simulator_->error();
  ASSERT_TRUE(simulator_->wait_for_count(command::kKeepAlive, 1, kRealLimit));
  // This simulator starts with an empty list, so its first entry is the first message sent after
  // the service returned.
  auto all = simulator_->received();
  EXPECT_EQ(all[0].header.command, command::kKeepAlive);  // no new login
  EXPECT_EQ(all[0].header.login_id, kLoginId);
}

using parleto_test::UnansweringService;

TEST_F(SmsConnect, DisconnectDoesNotWaitForAReconnectToAnUnansweringHost) {
  ASSERT_EQ(connect(), SMS_OK);
  const std::string address = simulator_->address();
  simulator_.reset();
  // Takes over the address once the simulator has gone, so the client's next reconnects run into
  // the full queue.
  UnansweringService unanswering(address);
  ASSERT_TRUE(unanswering.listening());

  // The receive thread is blocked in a reconnect once the link is down and
  // its attempts stop counting up.
  const parleto::Connection& connection = parleto::client().connection;
  bool blocked = false;
  // An attempt that fails quickly is soon followed by another and the count moves on. A link that
  // is down while the count stands still for 100 ms therefore means that one attempt is hanging.
  uint32_t last_count = connection.reconnect_count();
  for (int i = 0; i < 200 && !blocked; ++i) {
    std::this_thread::sleep_for(100ms);
    uint32_t count = connection.reconnect_count();
    blocked = !connection.link_up() && count == last_count;
    last_count = count;
  }
  ASSERT_TRUE(blocked) << "the receive thread never waited in a reconnect";

  // Starts only once the hang is established, so the 5 s limit measures how fast the disconnect
  // breaks into a waiting connect.
  auto start = std::chrono::steady_clock::now();
  Sms_DisConnect();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE(connection.connected());
}

TEST_F(SmsConnect, SilentLinkIsRebuiltAndFollowedByAKeepAlive) {
  // The simulator leaves these messages unanswered, so nothing arrives after the login reply and
  // the client's silence timer can run out.
  for (uint8_t code : {command::kInboundFetch, command::kFilterWordList,
                       command::kBlockedNumberList, command::kKeepAlive})
    simulator_->mute(code);
  // Taken before the login, so the silence begins later than this tick and at least 40000 ticks
  // must have passed when the second connection appears.
  uint32_t login_tick = platform::tick_ms();
  ASSERT_EQ(connect(), SMS_OK);
  ASSERT_TRUE(simulator_->wait_for_connections(2, kRealLimit));
  EXPECT_GE(platform::ticks_since(login_tick), 40000u);
  ASSERT_TRUE(simulator_->wait_for_count(command::kKeepAlive, 1, kRealLimit));
  auto keep_alives = of_command(command::kKeepAlive);
  // Rebuilt at 40 s, before the 50 s idle rule could send on the old link.
  EXPECT_EQ(keep_alives[0].connection, 2);
  EXPECT_EQ(keep_alives[0].header.login_id, kLoginId);
  EXPECT_EQ(simulator_->count(command::kLogin), 1u);
}

TEST_F(SmsConnect, IdleLinkGetsAKeepAliveEvery50Seconds) {
  ASSERT_EQ(connect(), SMS_OK);
  // Two keep-alives are needed to measure one interval.
  ASSERT_TRUE(simulator_->wait_for_count(command::kKeepAlive, 2, kRealLimit));
  auto keep_alives = of_command(command::kKeepAlive);
  for (const Received& r : keep_alives) {
    EXPECT_EQ(r.connection, 1);
    EXPECT_TRUE(r.header.compressed);
    EXPECT_EQ(r.header.body_length, 4u);
    EXPECT_EQ(r.header.compressed_length, r.wire_body.size());
    EXPECT_EQ(r.header.login_id, kLoginId);
    ASSERT_EQ(r.body.size(), 4u);
  }
  // Each carries the tick at sending; they are more than 50 s apart.
  uint32_t first = u32_at(keep_alives[0].body, 0);
  uint32_t second = u32_at(keep_alives[1].body, 0);
  // Unsigned subtraction gives the right distance even if the tick counter wraps between the two
  // messages.
  EXPECT_GT(second - first, 50000u);
  EXPECT_LT(second - first, 100000u);                // not a doubled interval
  EXPECT_EQ(simulator_->connections_accepted(), 1);  // answered keep-alives: nothing rebuilt
}

// Skipping an oversized body means reading over 1 MiB; on a loaded machine
// under the sanitizers that can outlast the 40 s silent-link rule at the
// usual speed-up, which would rebuild the link and lose the reply.
class SmsConnectSlowClock : public SmsConnect {
 protected:
  SmsConnectSlowClock() : SmsConnect(5) {}
};

TEST_F(SmsConnectSlowClock, UnreadableBodiesAreDroppedAndTheLinkStaysInStep) {
  struct Case {
    const char* name;
    std::vector<Outgoing> replies;
    uint32_t timeout_seconds;
    int32_t expected;
    bool rebuilt;  // the link was given up and connected again
  };
  const Case cases[] = {
      // What follows a body that does not decompress cannot be trusted to
      // be in step: the link is rebuilt, and the reply behind it is lost.
      {"corrupt body, then the real reply",
       {Outgoing::bytes(corrupt_compressed_message(command::kLogin)), accepted_login()},
       2,
       SMS_LOGIN_TIMEOUT,
       true},
      {"oversized announcement, then the real reply",
       {Outgoing::bytes(oversized_announcement()), accepted_login()},
       kGenerousTimeoutSeconds,
       SMS_OK,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simulator_->set_responder(command::kLogin, [&c](const Received&) { return c.replies; });
    const int accepted_before = simulator_->connections_accepted();
    EXPECT_EQ(connect("demo", "secret", c.timeout_seconds), c.expected);
    EXPECT_EQ(simulator_->connections_accepted(), accepted_before + (c.rebuilt ? 2 : 1));
  }
  EXPECT_EQ(simulator_->count(command::kLogin), 2u) << "a rebuild sends no login";
}

TEST_F(SmsConnect, ConnectWhileConnectedReplacesTheConnection) {
  ASSERT_EQ(connect(), SMS_OK);
  LoginBehaviour second;
  second.login_id = kLoginId + 1;
  simulator_->set_login(second);
  ASSERT_EQ(connect(), SMS_OK);
  ASSERT_TRUE(simulator_->wait_for_connections(2, kRealLimit));
  // The simulator may notice the closing of the old link a little later than the new login, so the
  // count is polled before it is checked.
  for (int i = 0; i < 500 && simulator_->open_connections() > 1; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(simulator_->open_connections(), 1);
  auto logins = of_command(command::kLogin);
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(logins[1].connection, 2);
  EXPECT_EQ(logins[1].header.login_id, kLoginId);  // the previous login id
  EXPECT_EQ(parleto::client().connection.login_id(), kLoginId + 1);
}

// A second accepted login reply right behind the first changes the login id
// while the requests that follow the login are being built and sent: each
// of them must still carry one id, the same in its header and its body.
// The window is a race, so the login is repeated.
TEST_F(SmsConnect, ALoginIdChangedMeanwhileNeverSplitsARequest) {
  parleto::LoginReply regranted;
  regranted.login_id = kLoginId + 7;
  const std::vector<Outgoing> replies{accepted_login(),
                                      {command::kLogin, parleto::encode_login_reply(regranted)}};
  simulator_->set_responder(command::kLogin, [&replies](const Received&) { return replies; });
  for (size_t round = 1; round <= 30; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(connect(), SMS_OK);
    ASSERT_TRUE(simulator_->wait_for_count(command::kBlockedNumberList, round, kRealLimit));
    for (uint8_t code : {command::kInboundFetch, command::kBlockedNumberList}) {
      const Received request = of_command(code).back();
      EXPECT_EQ(u32_at(request.body, 4), request.header.login_id) << int{code};
    }
  }
  Sms_DisConnect();
  EXPECT_EQ(simulator_->violations(), 0u);
}

// A request that follows one the service has not answered yet (nor
// acknowledged: the acknowledgement waits for a reply to ride on) leaves at
// once. Held back until the delayed acknowledgement comes, each of these
// rounds would cost about 40 ms, 4 s in all.
TEST_F(SmsConnect, ARequestBehindAnUnansweredOneIsNotHeldBack) {
  ASSERT_EQ(connect(), SMS_OK);
  ASSERT_TRUE(simulator_->wait_for_count(command::kBlockedNumberList, 1, kRealLimit));
  simulator_->mute(command::kSubmit);
  SmsRecord record{};
  std::snprintf(record.number, sizeof record.number, "13800138000");
  std::snprintf(record.text, sizeof record.text, "no echo expected");
  constexpr int kRounds = 100;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_EQ(Sms_SendEx(&record, 1, 0), 1);
    ASSERT_GE(Sms_KYSms(), 0);
  }
  const auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_LT(spent, 1500ms) << "requests held back behind unanswered ones";
  EXPECT_EQ(simulator_->count(command::kSubmit), size_t{kRounds});
}

TEST_F(SmsConnect, DisconnectClearsTheFlags) {
  ASSERT_EQ(connect(), SMS_OK);
  parleto::client().busy.store(1);
  Sms_DisConnect();
  EXPECT_EQ(parleto::client().logged_in.load(), 0u);
  EXPECT_EQ(parleto::client().busy.load(), 0u);
  EXPECT_FALSE(parleto::client().connection.connected());
  EXPECT_EQ(connect(), SMS_OK);
}

// Connects made to `address`:2036 that the kernel still has in SYN_SENT.
int pending_connects_to(const std::string& address) {
  in_addr ip{};
  inet_pton(AF_INET, address.c_str(), &ip);
  char remote[32];
  // The kernel's table prints the address as the raw 32-bit word, so s_addr goes in without a byte
  // swap, while the port appears in host order: 2036 becomes 07F4.
  std::snprintf(remote, sizeof remote, "%08X:%04X", ip.s_addr, unsigned{sms_sim::kServicePort});
  std::ifstream table("/proc/net/tcp");
  std::string line;
  int count = 0;
  std::getline(table, line);  // column titles
  while (std::getline(table, line)) {
    char local_field[64], remote_field[64];
    unsigned state = 0;
    // Skips the row number, then takes the local address, remote address and state. The state is
    // hexadecimal in this table, hence %x.
    if (std::sscanf(line.c_str(), "%*s %63s %63s %x", local_field, remote_field, &state) == 3 &&
        remote == std::string(remote_field) && state == 2 /* SYN_SENT */)
      ++count;
  }
  return count;
}

template <typename Ready>
bool eventually(Ready ready, std::chrono::milliseconds limit = kRealLimit) {
  // The limit is real time, whatever clock is installed. A condition that already holds returns at
  // once without sleeping.
  auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST_F(SmsConnect, AWaitingConnectReturnsAtOnceWhenClosedOrReplaced) {
  enum class Phase { kResolving, kConnecting, kAwaitingLoginReply };
  enum class Closer { kDisconnect, kAnotherConnect };
  struct Case {
    const char* name;
    Phase phase;
    Closer closer;
  };
  // Each of the three places where Sms_Connect can wait is combined with both calls that can end
  // it.
  const Case cases[] = {
      {"resolving, Sms_DisConnect", Phase::kResolving, Closer::kDisconnect},
      {"resolving, another Sms_Connect", Phase::kResolving, Closer::kAnotherConnect},
      {"connecting, Sms_DisConnect", Phase::kConnecting, Closer::kDisconnect},
      {"connecting, another Sms_Connect", Phase::kConnecting, Closer::kAnotherConnect},
      {"awaiting the login reply, Sms_DisConnect", Phase::kAwaitingLoginReply, Closer::kDisconnect},
      {"awaiting the login reply, another Sms_Connect", Phase::kAwaitingLoginReply,
       Closer::kAnotherConnect},
  };
  // Only this name is held back. The second connect uses the simulator's dotted address, so it
  // never gets stuck in the resolver.
  const std::string held_name = "held.parleto-test";
  fake_dns::set(held_name, simulator_->address());
  const std::string unanswering_address = parleto_test::unused_address(kAddressBase);
  UnansweringService unanswering(unanswering_address);
  ASSERT_TRUE(unanswering.listening());
  LoginBehaviour accepting;
  accepting.login_id = kLoginId;
  LoginBehaviour silent;
  silent.mode = LoginBehaviour::Mode::kNoReply;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ends whatever the previous case left, as a replacing connect leaves the client logged in.
    Sms_DisConnect();
    simulator_->set_login(c.phase == Phase::kAwaitingLoginReply ? silent : accepting);
    std::string host = c.phase == Phase::kResolving    ? held_name
                       : c.phase == Phase::kConnecting ? unanswering_address
                                                       : simulator_->address();
    // The hold must be in place before the other thread starts, or its lookup could slip through.
    if (c.phase == Phase::kResolving) fake_dns::hold(held_name);
    const size_t logins_before = simulator_->count(command::kLogin);
    // The queue's own fillers may also be pending, so only an increase over this count shows that
    // Sms_Connect is waiting there.
    const int pending_before = pending_connects_to(unanswering_address);

    auto waiting = std::async(std::launch::async, [&] {
      return Sms_Connect(host.c_str(), kAccount, "demo", "secret", kGenerousTimeoutSeconds,
                         nullptr);
    });
    bool in_phase = false;
    // Waits for outside evidence that the call has reached its phase: a parked lookup, one more
    // pending connect or one more login at the simulator. A fixed sleep could close it too early.
    switch (c.phase) {
      case Phase::kResolving:
        in_phase = fake_dns::someone_waiting(kRealLimit);
        break;
      case Phase::kConnecting:
        in_phase =
            eventually([&] { return pending_connects_to(unanswering_address) > pending_before; });
        break;
      case Phase::kAwaitingLoginReply:
        in_phase = eventually([&] { return simulator_->count(command::kLogin) > logins_before; });
        break;
    }
    EXPECT_TRUE(in_phase);

    // A replacing connect needs a reply to its login. In the third phase the simulator was silent
    // until now, and the first call's login stays unanswered.
    simulator_->set_login(accepting);
    auto start = std::chrono::steady_clock::now();
    if (c.closer == Closer::kDisconnect)
      Sms_DisConnect();
    else
      EXPECT_EQ(connect(), SMS_OK);
    // Neither waits for the resolver, nor for the connect it ends.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // Released only after the time is measured, so the closing call cannot have profited from it.
    // A parked lookup cannot be interrupted, so the first call can return only now.
    fake_dns::release();
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready)
        << "the waiting Sms_Connect did not return";
    EXPECT_EQ(waiting.get(), SMS_CONNECT_FAILED);
    // The call that came last decides the state; the overtaken one
    // neither logs in nor closes the newer connection.
    bool replaced = c.closer == Closer::kAnotherConnect;
    EXPECT_EQ(parleto::client().logged_in.load(), replaced ? 1u : 0u);
    EXPECT_EQ(parleto::client().connection.connected(), replaced);
  }
}

TEST_F(SmsConnect, ConnectsAndDisconnectsFromSeveralThreadsLeaveOneConnection) {
  // Counted before the first connect, so it includes the simulator's threads but no receive thread
  // of the client.
  const int baseline = parleto_test::thread_count();
  std::atomic<int> unexpected{0};
  auto connector = [&] {
    for (int i = 0; i < 15; ++i) {
      int32_t rc = connect();
      // Overtaken by another thread's call, or logged in.
      if (rc != SMS_OK && rc != SMS_CONNECT_FAILED) ++unexpected;
    }
  };
  auto disconnector = [&] {
    for (int i = 0; i < 15; ++i) {
      Sms_DisConnect();
      std::this_thread::sleep_for(1ms);
    }
  };
  std::thread first(connector), second(connector), closer(disconnector);
  first.join();
  second.join();
  closer.join();
  EXPECT_EQ(unexpected.load(), 0);

  // A connector may have finished after the last disconnect of the third thread, so the final
  // state is made definite before anything is counted.
  Sms_DisConnect();
  EXPECT_EQ(parleto::client().logged_in.load(), 0u);
  EXPECT_EQ(parleto_test::thread_count(), baseline) << "a receive thread is left";
  EXPECT_TRUE(eventually([&] { return simulator_->open_connections() == 0; }));

  ASSERT_EQ(connect(), SMS_OK);
  // A live connection has exactly one receive thread; more would mean that an earlier one
  // survived.
  EXPECT_EQ(parleto_test::thread_count(), baseline + 1);
  EXPECT_TRUE(eventually([&] { return simulator_->open_connections() == 1; }));
  EXPECT_EQ(parleto::client().logged_in.load(), 1u);
}

// A service that accepts every connection and closes it at once.
class ClosingService {
 public:
  explicit ClosingService(const std::string& address) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(sms_sim::kServicePort);
    inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    // Non-blocking, so that the accept loop in serve() ends when the queue is empty instead of
    // waiting inside accept4, where it would not see the stop flag.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    listening_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                 ::listen(listener_, SOMAXCONN) == 0;
    if (listening_) thread_ = std::thread([this] { serve(); });
  }
  ~ClosingService() {
    // The order matters: the thread must be told to stop and have ended before the listener it
    // polls is closed.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  bool listening() const { return listening_; }
  int accepted() const { return accepted_.load(); }

 private:
  void serve() {
    while (!stop_) {
      pollfd pfd{listener_, POLLIN, 0};
      // The 5 ms limit makes the loop look at the stop flag regularly even when nobody connects.
      if (::poll(&pfd, 1, 5) <= 0) continue;
      // Empties the queue in one go, as several connections can be waiting after a single poll.
      for (int fd; (fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        ::close(fd);
        ++accepted_;
      }
    }
  }
  int listener_ = -1;
  bool listening_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

TEST_F(SmsConnect, ServiceThatClosesEveryConnectionIsRetriedNoFasterThanThePause) {
  const std::string address = simulator_->address();
  simulator_.reset();
  ClosingService closing(address);
  ASSERT_TRUE(closing.listening());
  // The pause is defined in clock ticks but the test measures real time, so it is converted
  // through the clock in use.
  const int pause_real_ms = platform::clock().real_wait_ms(parleto::timing::kReceivePassMs);

  // While Sms_Connect waits 50 s (half a second at the fixture's speed-up)
  // for a login reply, the receive thread finds the link closed again and
  // again and rebuilds it.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Sms_Connect(address.c_str(), kAccount, "demo", "secret", 50, nullptr),
            SMS_LOGIN_TIMEOUT);
  double elapsed_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  Sms_DisConnect();
  // The upper bound grows with the time taken: if the pause were 5 ms, 500 ms would allow 1 + 100
  // + 10 = 111 connections. A client that retried without a pause would go far beyond that.
  int accepted = closing.accepted();
  EXPECT_GE(accepted, 2) << "the link was not rebuilt";
  // One connection from Sms_Connect, then at most one per pause.
  EXPECT_LE(accepted, 1 + elapsed_ms / pause_real_ms + 10)
      << accepted << " connections in " << elapsed_ms << " ms";
}

TEST_F(SmsConnect, HostNameIsResolvedOncePerConnect) {
  const std::string name = "service.parleto-test";
  fake_dns::set(name, simulator_->address());
  // Lookup counts last for the whole program, so the test compares with the count at its start.
  const int before = fake_dns::lookups_of(name);
  ASSERT_EQ(Sms_Connect(name.c_str(), kAccount, "demo", "secret", kGenerousTimeoutSeconds, nullptr),
            SMS_OK);
  // Sms_Connect made connection 1, so the three drops lead to connections 2, 3 and 4.
  for (int connections = 2; connections <= 4; ++connections) {
    simulator_->drop_connections();
    ASSERT_TRUE(simulator_->wait_for_connections(connections, kRealLimit));
  }
  EXPECT_EQ(fake_dns::lookups_of(name) - before, 1) << "the rebuilds looked the name up again";
  // A new Sms_Connect looks it up again: the name may lead elsewhere now.
  ASSERT_EQ(Sms_Connect(name.c_str(), kAccount, "demo", "secret", kGenerousTimeoutSeconds, nullptr),
            SMS_OK);
  EXPECT_EQ(fake_dns::lookups_of(name) - before, 2);
}

// Does nothing, but must exist: an ignored signal would not interrupt a blocking call, and the
// default action of SIGUSR1 would end the program.
void ignore_signal(int) {}

TEST_F(SmsConnect, FirstConnectToAnUnansweringHostEndsWithTheTimeout) {
  struct Case {
    const char* name;
    uint32_t timeout_seconds;  // 100 times faster: 100 s is one second
    bool signals;              // the connecting thread is interrupted all along
  };
  const Case cases[] = {
      {"time-out 2 s", 2, false},
      {"time-out 0: one 50 ms step", 0, false},
      {"time-out 100 s, interrupted by signals", 100, true},
  };
  const std::string address = simulator_->address();
  simulator_.reset();
  UnansweringService unanswering(address);
  ASSERT_TRUE(unanswering.listening());
  struct sigaction action {};
  action.sa_handler = ignore_signal;  // no SA_RESTART: blocking calls end with EINTR
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> done{false};
    // Hands the connecting thread's own handle to the test, so signals can be aimed at that thread
    // and at no other.
    std::promise<pthread_t> connecting_thread;
    int32_t result = 0;
    uint32_t ticks = 0;
    auto start = std::chrono::steady_clock::now();
    std::thread connecting([&] {
      connecting_thread.set_value(pthread_self());
      // Measured inside the thread, so the time it takes to start does not count towards the wait.
      uint32_t start_tick = platform::tick_ms();
      result = Sms_Connect(address.c_str(), kAccount, "demo", "secret", c.timeout_seconds, nullptr);
      ticks = platform::ticks_since(start_tick);
      done = true;
    });
    pthread_t target = connecting_thread.get_future().get();
    std::thread interrupter([&] {
      // Without signals the loop ends at once. With them it repeats every 200 microseconds, so a
      // wait that began its full time again after each signal would never finish.
      while (c.signals && !done) {
        pthread_kill(target, SIGUSR1);
        std::this_thread::sleep_for(200us);
      }
    });
    // The interrupter is joined first: until the connecting thread is joined its handle stays
    // valid, even if a last signal is sent just as it ends.
    interrupter.join();
    connecting.join();
    EXPECT_EQ(result, SMS_CONNECT_FAILED);
    // Signals must not shorten the wait: 100 s still needs 100000 ticks, and a time-out of 0 needs
    // at least 50.
    EXPECT_GE(ticks, std::max<uint32_t>(c.timeout_seconds * 1000, 50));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  }
  // Puts the earlier handling of SIGUSR1 back, since it applies to the whole process and not just
  // to this test.
  sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
