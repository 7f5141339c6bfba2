// The message operations through the exported functions, against the SMS
// service simulator on loopback: what goes on the wire (the simulator
// decodes it with its own code), the results the exports make of the
// service's answers, the inbound queue with the host's buffers, the
// notification callback, and several host threads at once. A clock 100
// times faster is installed, so time-outs take a hundredth of their time.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "parleto.h"
#include "platform/clock.h"
#include "test_addresses.h"

namespace {

using namespace std::chrono_literals;
using sms_sim::InboundForm;
using sms_sim::InboundMessage;
using sms_sim::LoginBehaviour;
using sms_sim::SubmittedItem;

constexpr int kAddressBase = 55;
constexpr int32_t kAccount = 80555;
constexpr uint32_t kLoginId = 0x00C0FFEE;
// Time-outs handed to the library count in its scaled clock, so a call that fails to get its
// answer gives up after 30 s of a test's real time, not 50 minutes.
constexpr uint32_t kTimeoutSeconds = 3000;  // 30 s real at 100x
// Used where the time-out itself is tested: 2 s on the library's clock pass in about 20 ms at
// 100x.
constexpr uint32_t kShortTimeoutSeconds = 2;
// Unlike the two above, this bounds the waits made by the test itself, which run in real time
// whatever the clock's speed.
constexpr auto kRealLimit = 10s;

// U+4E2D: three bytes in the host's UTF-8, two in GBK on the wire.
const std::string kChineseHost = "\xE4\xB8\xAD";
const std::string kChineseWire = "\xD6\xD0";

// The count is in pieces, not bytes: 56 times the three-byte character gives 168 bytes.
std::string repeat(const std::string& piece, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// Fills a fixed-width record field. A value shorter than N is followed by zeros, so it is
// terminated; one of N bytes or more fills the field and leaves no terminator, which some tests do
// on purpose.
template <size_t N>
void put(char (&field)[N], const std::string& value) {
  std::memset(field, 0, N);
  std::memcpy(field, value.data(), std::min(N, value.size()));
}

// A host buffer of N bytes with guard bytes on both sides.
template <size_t N>
struct Guarded {
  static constexpr char kGuard = '\x5A';
  std::array<char, 16> before;
  std::array<char, N> bytes;
  std::array<char, 16> after;
  Guarded() {
    before.fill(kGuard);
    // The filler is not zero, so a terminator found later must have been written by the export and
    // was not there from the start.
    bytes.fill('\x7F');
    after.fill(kGuard);
  }
  char* data() { return bytes.data(); }
  // Bounded by N, so a buffer left without a terminator gives N characters instead of a read past
  // the end.
  std::string text() const { return std::string(bytes.data(), strnlen(bytes.data(), N)); }
  // True when both guards still hold their pattern and a terminator lies within the N bytes. A
  // write one byte too far, or text that fills the whole buffer, makes it false.
  bool intact() const {
    for (size_t i = 0; i < 16; ++i)
      if (before[i] != kGuard || after[i] != kGuard) return false;
    return strnlen(bytes.data(), N) < N;
  }
};

// First in the file, so that it also runs before any login when the whole
// binary runs in one process (ctest runs each test in a process of its own).
TEST(BeforeAnyLogin, FlagsAreClearAndNothingIsQueued) {
  EXPECT_EQ(Sms_isAword(), 0);
  EXPECT_EQ(Sms_isRTX(), 0);
  EXPECT_EQ(Sms_GetMaxLen(), SMS_NOT_LOGGED_IN);
  // The buffers start with recognisable text, so the comparison after the call shows that a
  // failing export left them alone.
  char caption[32] = "untouched";
  EXPECT_EQ(Sms_GetCM(caption), SMS_NOT_LOGGED_IN);
  EXPECT_STREQ(caption, "untouched");
  char sender[32] = "s", text[256] = "t", time[32] = "u";
  EXPECT_EQ(Sms_Get3(sender, nullptr, nullptr, text, time), -1);
  EXPECT_STREQ(text, "t");
  SmsRecord record{};
  EXPECT_EQ(Sms_SendEx(&record, 1, 1), SMS_NOT_LOGGED_IN);
}

// The fixture with a clock `Speedup` times faster than real time.
template <uint32_t Speedup>
class MessageOpsAt : public ::testing::Test {
 protected:
  static constexpr uint32_t kSpeedup = Speedup;

  void SetUp() override {
    simulator_ = parleto_test::start_simulator(kAddressBase);
    ASSERT_TRUE(simulator_);
    LoginBehaviour login;
    login.login_id = kLoginId;
    simulator_->set_login(login);
    Sms_SetCMLocation(0);
  }
  void TearDown() override {
    Sms_SetNotify(nullptr, nullptr);
    Sms_DisConnect();
    char sender[32], text[256], time[32];
    while (Sms_Get(sender, text, time) >= 0) {
    }
    Sms_SetCMLocation(0);
    if (simulator_) parleto_test::expect_no_violations(*simulator_);
    simulator_.reset();
  }

  // Logs in and waits until the session data asked for after the login
  // (inbound fetch, filter words, blocked numbers) has been answered.
  void log_in(uint32_t timeout = kTimeoutSeconds, const char* password = "secret") {
    ASSERT_EQ(
        Sms_Connect(simulator_->address().c_str(), kAccount, "demo", password, timeout, nullptr),
        SMS_OK);
    ASSERT_TRUE(simulator_->wait_for_count(sms_sim::command::kBlockedNumberList, 1, kRealLimit));
    // The lists are read by the library's receive thread; a status query
    // sent after them is answered after them.
    ASSERT_GE(Sms_KYSms(), 0);
  }

  // Returns a copy of the newest request's items. With no request yet the result is empty, so a
  // size check or at(0) fails cleanly where back() on an empty list would be undefined.
  std::vector<SubmittedItem> last_submit() {
    auto submits = simulator_->submits();
    return submits.empty() ? std::vector<SubmittedItem>{} : submits.back().items;
  }

  // The order of these members matters: the clock must exist before use_clock_ installs it, and,
  // as members are destroyed in reverse, it is still alive when use_clock_ is destroyed.
  platform::ScaledClock clock_{kSpeedup};
  platform::ScopedClock use_clock_{clock_};
  std::unique_ptr<sms_sim::Simulator> simulator_;
};

using MessageOps = MessageOpsAt<100>;
// Real time: the send loop's 10 s limit must hold for a large body on a
// loaded machine (sanitizer builds).
using LargeBatch = MessageOpsAt<1>;

// Each row is sent in one login and compared with the items the simulator decoded. The caption is
// added after the split and does not count towards the part length: a part of 70 characters
// carries "[sim]" on top. A fixed line gets 12 characters fewer per part than the maximum, so 140
// characters split into 58 + 58 + 24.
TEST_F(MessageOps, SingleSendPartsAndCaptionOnTheWire) {
  struct Case {
    const char* name;
    int32_t location;
    std::string number;
    std::string text;
    std::vector<std::string> item_texts;  // wire bytes
  };
  // 306 characters in all. The 146 that are sent include the six of the prefix, so 140 of the 300
  // digits remain, and the rest is dropped instead of going into a second item.
  const std::string hex = "HEX16:" + std::string(300, 'F');
  const Case cases[] = {
      {"140 Chinese characters to 13...: 70 + 70, caption behind as the service says",
       0,
       "13800138000",
       repeat(kChineseHost, 140),
       {repeat(kChineseWire, 70) + "[sim]", repeat(kChineseWire, 70) + "[sim]"}},
      {"the same to a fixed line: 58 + 58 + 24",
       0,
       "01012345678",
       repeat(kChineseHost, 140),
       {repeat(kChineseWire, 58) + "[sim]", repeat(kChineseWire, 58) + "[sim]",
        repeat(kChineseWire, 24) + "[sim]"}},
      {"setting 1: caption in front", 1, "15900000000", "lunch at noon", {"[sim]lunch at noon"}},
      {"setting 2: caption behind", 2, "15900000000", "lunch", {"lunch[sim]"}},
      {"HEX16: one item of 146 characters", 0, "13800138000", hex, {hex.substr(0, 146) + "[sim]"}},
      {"empty text: a batch of no items", 0, "13800138000", "", {}},
  };
  log_in();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sms_SetCMLocation(c.location);
    char number[64];
    // The number goes into a writable array because the send functions rewrite it in place.
    std::strcpy(number, c.number.c_str());
    // A value the library would not produce, so that the 0 expected for an empty text is known to
    // have been written.
    int32_t first_id = -7;
    size_t before = simulator_->submits().size();
    int32_t accepted = Sms_Send(number, c.text.c_str(), &first_id);
    EXPECT_EQ(accepted, static_cast<int32_t>(c.item_texts.size()));
    // One call makes one request however many parts it has; even the empty text sends a request,
    // with no items in it.
    ASSERT_EQ(simulator_->submits().size(), before + 1);
    auto items = last_submit();
    ASSERT_EQ(items.size(), c.item_texts.size());
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].text, c.item_texts[i]) << "item " << i;
      EXPECT_EQ(items[i].number, c.number);
      EXPECT_EQ(items[i].account, static_cast<uint32_t>(kAccount));
      EXPECT_EQ(items[i].login_id, kLoginId);
      EXPECT_EQ(items[i].sdk, "SDK");
      EXPECT_EQ(items[i].value_at_4, 1u);
      EXPECT_EQ(items[i].value_at_8, 1u);
      // No send time was given, so the time record must be zero throughout.
      EXPECT_EQ(items[i].time, sms_sim::TimeRecord{});
      EXPECT_TRUE(items[i].tail_zero);
    }
    // With several parts the caller gets the id of the first.
    EXPECT_EQ(first_id, items.empty() ? 0 : static_cast<int32_t>(items[0].message_id));
  }
}

// The number is normalised in the caller's buffer: "+86" is cut from the first one and the leading
// 0 from the second, and both end as the same 11 digits.
TEST_F(MessageOps, SendsWithExtensionAndSendTime) {
  log_in();
  char number[] = "+8613800138000";
  EXPECT_EQ(Sms_Send3("88", number, "dinner", "2025-03-04 05:06:07", nullptr), 1);
  EXPECT_STREQ(number, "13800138000");
  auto items = last_submit();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].sender_extension, "88");
  // The date and time fill the fields around two that stay 0, the third and the last: year 2025,
  // month 3, then 0, day 4, and 05:06:07.
  sms_sim::TimeRecord expected{2025, 3, 0, 4, 5, 6, 7, 0};
  EXPECT_EQ(items[0].time, expected);
  char other[] = "013800138000";
  EXPECT_EQ(Sms_Send2("7", other, "x", nullptr), 1);
  EXPECT_STREQ(other, "13800138000");
  EXPECT_EQ(last_submit().at(0).sender_extension, "7");
}

TEST_F(MessageOps, RefusedSendsSendNothing) {
  // Set before the login, because the library asks for the list just after it.
  simulator_->set_blocked_numbers({"13900139000"});
  struct Case {
    const char* name;
    std::string number, text;
    int32_t expected;
    std::string number_after;
  };
  // The number is normalised before it is judged, so "+8613900139000" is caught by the blocked
  // entry "13900139000", and an invalid number comes back shortened too. The text limit counts
  // wire bytes: 256 Chinese characters are 768 bytes from the host but 512 in GBK, one more than
  // is accepted.
  const Case cases[] = {
      {"invalid number, rewritten all the same", "8614800138000", "x", SMS_INVALID, "14800138000"},
      {"13 characters beginning 0", "0101234567890", "x", SMS_INVALID, "0101234567890"},
      {"blocked number", "+8613900139000", "x", SMS_BLOCKED, "13900139000"},
      {"512 bytes", "13800138000", std::string(512, 'a'), SMS_INVALID, "13800138000"},
      {"512 bytes in GBK", "13800138000", repeat(kChineseHost, 256), SMS_INVALID, "13800138000"},
      {"a character GBK lacks", "13800138000", "\xF0\x9F\x98\x80", SMS_INVALID, "13800138000"},
  };
  log_in();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char number[64];
    std::strcpy(number, c.number.c_str());
    int32_t first_id = -7;
    EXPECT_EQ(Sms_Send(number, c.text.c_str(), &first_id), c.expected);
    EXPECT_EQ(number, c.number_after);
  }
  char number[] = "13800138000";
  // 511 is the longest text accepted: seven parts of 70 make 490 characters, and the remaining 21
  // make the eighth.
  EXPECT_EQ(Sms_Send(number, std::string(511, 'a').c_str(), nullptr), 8);
  // This one request is the successful send above, so none of the refused cases put anything on
  // the wire.
  EXPECT_EQ(simulator_->submits().size(), 1u);
  // With 30 characters per part, 18 to a fixed line: ten parts are the most
  // one request carries, and a text that needs more is not sent at all.
  sms_sim::CmUpdate update;
  update.text = "[sim]";
  update.max_part_length = 30;
  simulator_->push_cm_update(update);
  // The query's answer comes after the pushed update, so once it returns the new part length is in
  // force.
  ASSERT_GE(Sms_KYSms(), 0);
  char fixed_line[] = "01012345678";
  // 181 characters at 18 each need an eleventh part; 180 fill ten exactly. The whole text is
  // refused rather than cut to ten parts.
  EXPECT_EQ(Sms_Send(fixed_line, std::string(181, 'a').c_str(), nullptr), SMS_INVALID);
  EXPECT_EQ(simulator_->submits().size(), 1u);
  EXPECT_EQ(Sms_Send(fixed_line, std::string(180, 'a').c_str(), nullptr), 10);
  ASSERT_EQ(simulator_->submits().size(), 2u);
  EXPECT_EQ(last_submit().back().text, std::string(18, 'a') + "[sim]");

  Sms_DisConnect();
  char plus[] = "+8613800138000";
  EXPECT_EQ(Sms_Send(plus, "x", nullptr), SMS_NOT_LOGGED_IN);
  // The login check comes before the number is touched, so here the "+86" is still in place.
  EXPECT_STREQ(plus, "+8613800138000");
  EXPECT_EQ(simulator_->submits().size(), 2u);
}

// The mode character decides how a word matches. With '0' the word must appear unbroken, so
// "ca-sh" passes. With '1' it is enough that both of its characters occur, in either order and
// with other text between them, but one alone does not count. A match does not stop the send; it
// sets the flag on the item.
TEST_F(MessageOps, FilterWordFlagInBothModes) {
  const std::string gbk_word = "\xB0\xA1\xB0\xA2";  // two GBK characters
  simulator_->set_filter_words({{"cash", '0'}, {gbk_word, '1'}});
  struct Case {
    const char* name;
    std::string text;
    uint32_t flag;
  };
  const Case cases[] = {
      {"contiguous word", "free cash", 1},
      {"word split", "ca-sh", 0},
      {"both characters, apart and reversed", "\xE5\x95\x8A x \xE9\x98\xBF", 1},
      {"one of them", "\xE9\x98\xBF", 0},
  };
  log_in();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char number[] = "13800138000";
    ASSERT_EQ(Sms_Send(number, c.text.c_str(), nullptr), 1);
    EXPECT_EQ(last_submit().at(0).filter_word_flag, c.flag);
  }
}

TEST_F(MessageOps, SubmitEchoGivesCountFirstIdAndRecordResults) {
  simulator_->set_blocked_numbers({"13900139000"});
  // Ids are counted from here through the whole test: the two refused parts take 5000 and 5001, so
  // the batch of four gets 5002 to 5005. Refused and blocked items use up an id as well.
  simulator_->set_next_message_id(5000);
  // The service refuses items to 15..., and marks those to 150... as "8".
  simulator_->set_submit_status(
      [](const SubmittedItem& item) { return item.number.rfind("15", 0) == 0 ? 2u : 0u; });
  simulator_->set_submit_echo_number([](const SubmittedItem& item) {
    return item.number.rfind("150", 0) == 0 ? "8" + item.number : item.number;
  });
  log_in();

  char number[] = "15800000000";
  int32_t first_id = -7;
  // 71 characters make two parts, both refused by the status function. The call did get its
  // answer, so the result is a count of 0 and not an error, and the id is set to 0.
  EXPECT_EQ(Sms_Send(number, repeat("a", 71).c_str(), &first_id), 0) << "two refused parts";
  EXPECT_EQ(first_id, 0);

  SmsRecord records[4] = {};
  put(records[0].number, "+8613800138000");
  put(records[0].text, "first");
  put(records[1].number, "13900139000");  // blocked: sent as "9"
  put(records[1].text, "blocked");
  put(records[2].number, "15000000000");        // refused and marked "8"
  // The text fills its field to the last byte, so the library has to stop at the field's width and
  // not look for a terminator.
  put(records[2].text, std::string(168, 'z'));  // full field, no terminator
  put(records[3].number, "13800138001");
  put(records[3].text, repeat(kChineseHost, 56));  // 168 bytes: 56 characters
  // Preset to a value none of the records should end with, so each result below must come from the
  // call.
  for (auto& record : records) record.result = 99;
  // The return value counts items the service accepted, not records with a good result. The
  // blocked record went out as "9" and was accepted, so it counts although its own result is -5;
  // only the refused one is missing from the 3.
  EXPECT_EQ(Sms_SendEx(records, 4, 1), 3);
  EXPECT_EQ(records[0].result, 5002);
  EXPECT_EQ(records[1].result, -5);
  EXPECT_EQ(records[2].result, -4);
  EXPECT_EQ(records[3].result, 5005);
  EXPECT_STREQ(records[0].number, "+8613800138000") << "the caller's record keeps its number";
  auto items = last_submit();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].number, "13800138000");
  EXPECT_EQ(items[1].number, "9");
  // In a batch each record gives one item, so 168 characters are cut to 70 here where a single
  // send would split them.
  EXPECT_EQ(items[2].text, std::string(70, 'z') + "[sim]") << "only the first part goes";
  EXPECT_EQ(items[3].text, repeat(kChineseWire, 56) + "[sim]");

  // All records blocked: every item still goes out, each result -5.
  SmsRecord2 blocked[3] = {};
  for (auto& record : blocked) {
    put(record.extension, "12");
    put(record.number, "13900139000");
    put(record.text, "x");
  }
  EXPECT_EQ(Sms_SendEx2(blocked, 3, 1), 3);
  for (auto& record : blocked) EXPECT_EQ(record.result, -5);
  items = last_submit();
  ASSERT_EQ(items.size(), 3u);
  for (auto& item : items) {
    EXPECT_EQ(item.number, "9");
    EXPECT_EQ(item.sender_extension, "12");
  }

  // Without waiting: the count at once, results stay 0; only the first
  // part of a long text goes.
  SmsRecord3 later[2] = {};
  put(later[0].number, "13800138000");
  put(later[0].text, std::string(100, 'b'));
  put(later[0].send_time, "2026-01-02 03:04:05");
  put(later[1].number, "13800138000");
  // Preset to something other than 0, to show that the call clears the results even when it does
  // not wait.
  later[0].result = later[1].result = 42;
  size_t before = simulator_->submits().size();
  EXPECT_EQ(Sms_SendEx3(later, 2, 0), 2);
  EXPECT_EQ(later[0].result, 0);
  EXPECT_EQ(later[1].result, 0);
  // The call may return before the service has seen the request, so the test waits for it to
  // arrive before reading the items.
  ASSERT_TRUE(simulator_->wait_for_submits(before + 1, kRealLimit));
  items = last_submit();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].text, std::string(70, 'b') + "[sim]");
  EXPECT_EQ(items[0].time, (sms_sim::TimeRecord{2026, 1, 0, 2, 3, 4, 5, 0}));
  // An empty text in a batch still gives an item, holding just the caption, while a single send of
  // an empty text gives none.
  EXPECT_EQ(items[1].text, "[sim]");

  EXPECT_EQ(Sms_SendEx(records, 0, 1), -5);
  EXPECT_EQ(Sms_SendEx(nullptr, 1, 1), -5);
  // The array has four records, so a count this large must be refused before the records are read.
  EXPECT_EQ(Sms_SendEx(records, SMS_MAX_BATCH + 1, 1), -5);
}

TEST_F(MessageOps, EchoOfTheCountAloneCountsEveryItemAccepted) {
  // A service that echoes only the item count: the items it leaves out
  // read as zeros, that is accepted, with message id 0.
  simulator_->set_responder(sms_sim::command::kSubmit, [](const sms_sim::Received& request) {
    sms_sim::Bytes count(request.body.begin(), request.body.begin() + 4);
    return std::vector<sms_sim::Outgoing>{{sms_sim::command::kSubmit, count}};
  });
  log_in();
  char number[] = "13800138000";
  int32_t first_id = -7;
  EXPECT_EQ(Sms_Send(number, std::string(71, 'a').c_str(), &first_id), 2);
  EXPECT_EQ(first_id, 0);
  SmsRecord records[3] = {};
  for (auto& record : records) {
    put(record.number, "13800138000");
    put(record.text, "x");
    record.result = 99;
  }
  EXPECT_EQ(Sms_SendEx(records, 3, 1), 3);
  for (auto& record : records) EXPECT_EQ(record.result, 0);
}

// One answer covers the whole batch, so it grows with the count: with 5,000 items it passes
// 1,048,576 bytes once each takes 210. The first and last results show that the answer was read to
// its end.
TEST_F(LargeBatch, EchoLargerThanOneMebibyteIsRead) {
  log_in();
  std::vector<SmsRecord> records(5000);
  for (size_t i = 0; i < records.size(); ++i) {
    put(records[i].number, "13800138000");
    put(records[i].text, "n" + std::to_string(i));
  }
  EXPECT_EQ(Sms_SendEx(records.data(), static_cast<int32_t>(records.size()), 1), 5000);
  EXPECT_EQ(records.front().result, 1001);
  EXPECT_EQ(records.back().result, 1001 + 4999);
}

// Requests take turns, so a call that gave up without ending its turn would hold up the next one.
// Each kind of request is made to time out in the same session, while the ones muted earlier stay
// muted, and a final send shows the connection is still usable.
TEST_F(MessageOps, NoReplyTimesOutAndGivesTheTurnBack) {
  log_in(kShortTimeoutSeconds);
  simulator_->mute(sms_sim::command::kSubmit);
  char number[] = "13800138000";
  uint32_t start = platform::tick_ms();
  EXPECT_EQ(Sms_Send(number, "x", nullptr), SMS_TIMEOUT);
  // The lower bound shows that the call waited its full 2 s on the library's clock and did not
  // fail early for another reason.
  EXPECT_GE(platform::ticks_since(start), kShortTimeoutSeconds * 1000);
  SmsRecord record{};
  put(record.number, "13800138000");
  EXPECT_EQ(Sms_SendEx(&record, 1, 1), SMS_TIMEOUT);
  simulator_->mute(sms_sim::command::kStatusQuery);
  EXPECT_EQ(Sms_Status(1001), SMS_TIMEOUT);
  simulator_->mute(sms_sim::command::kAvailableMessages);
  EXPECT_EQ(Sms_KYSms(), SMS_TIMEOUT);
  simulator_->mute(sms_sim::command::kCancel);
  EXPECT_EQ(Sms_CancelSms(1001), SMS_TIMEOUT);
  simulator_->mute(sms_sim::command::kPasswordChange);
  EXPECT_EQ(Sms_ChangePasswd("secret", "new"), SMS_TIMEOUT);
  // The turn was given back every time: the next send goes through.
  simulator_->mute(sms_sim::command::kSubmit, false);
  EXPECT_EQ(Sms_Send(number, "y", nullptr), 1);
}

TEST_F(MessageOps, StatusAvailableCountAndCancelResults) {
  log_in();
  struct StatusCase {
    sms_sim::StatusReply reply;
    // The status counts only when the first field is 1: {1, 7} gives 7, but {0, 7} and {2, 7} both
    // give 0. A negative status such as -9 is not passed on; the caller sees -3.
    int32_t expected;
  } const statuses[] = {{{1, 7}, 7}, {{1, 0}, 0}, {{1, -9}, -3}, {{0, 7}, 0}, {{2, 7}, 0}};
  for (const StatusCase& c : statuses) {
    simulator_->set_message_status([&c](uint32_t) { return c.reply; });
    EXPECT_EQ(Sms_Status(1234), c.expected) << c.reply.found << "/" << c.reply.status;
  }
  struct AvailableCase {
    int32_t a, b, expected;
  } const available[] = {{100, -100, 100}, {100, 20, 20}, {5, 20, 5}, {-1, -100, -1}};
  for (const AvailableCase& c : available) {
    simulator_->set_available_messages(c.a, c.b);
    EXPECT_EQ(Sms_KYSms(), c.expected) << c.a << "/" << c.b;
  }
  struct CancelCase {
    sms_sim::CancelReply reply;
    int32_t expected;
  } const cancels[] = {{{1, 1001}, 1}, {{1, 1000}, -5}, {{1, -2}, -3},
                       {{1, -3}, -4},  {{0, 5000}, -5}, {{-1, 5000}, -5}};
  for (const CancelCase& c : cancels) {
    simulator_->set_cancel_reply(c.reply);
    EXPECT_EQ(Sms_CancelSms(1001), c.expected) << c.reply.x << "/" << c.reply.y;
  }
  // The service's own model: an id it assigned is cancelled once.
  simulator_->set_cancel_reply(std::nullopt);
  char number[] = "13800138000";
  int32_t id = 0;
  ASSERT_EQ(Sms_Send(number, "x", &id), 1);
  EXPECT_EQ(Sms_CancelSms(id), 1);
  EXPECT_EQ(Sms_CancelSms(id), -5);

  Sms_DisConnect();
  EXPECT_EQ(Sms_Status(1), SMS_NOT_LOGGED_IN);
  EXPECT_EQ(Sms_KYSms(), SMS_NOT_LOGGED_IN);
  EXPECT_EQ(Sms_CancelSms(1), SMS_NOT_LOGGED_IN);
  EXPECT_EQ(Sms_ChangePasswd("secret", "x"), SMS_NOT_LOGGED_IN);
}

// The library keeps the password in force and compares the old one with it before asking the
// service. It must take over the new one only after the service accepts, or the next change would
// be checked against the wrong password.
TEST_F(MessageOps, PasswordInForceChangesWhenTheServiceAccepts) {
  log_in();
  simulator_->set_password_change_result(1);
  EXPECT_EQ(Sms_ChangePasswd("secret", "newpass"), -4);
  EXPECT_EQ(simulator_->current_password(), "secret");
  EXPECT_EQ(Sms_ChangePasswd("wrong", "newpass"), -3);
  EXPECT_EQ(Sms_ChangePasswd("secret", std::string(25, 'p').c_str()), -4);
  // Only the first attempt reached the service. The wrong old password and the new one of 25
  // characters were turned down by the library itself, so the second -4 has a different origin
  // from the first.
  EXPECT_EQ(simulator_->count(sms_sim::command::kPasswordChange), 1u);

  simulator_->set_password_change_result(0);
  EXPECT_EQ(Sms_ChangePasswd("secret", "newpass"), 1);
  EXPECT_EQ(simulator_->current_password(), "newpass");
  // The old password is now the new one.
  EXPECT_EQ(Sms_ChangePasswd("secret", "third"), -3);
  EXPECT_EQ(Sms_ChangePasswd("newpass", "third"), 1);
  EXPECT_EQ(simulator_->current_password(), "third");
  // The service expects it at the next login.
  Sms_DisConnect();
  // The old password is refused by the service here, which shows that the change took effect there
  // and not just in the library.
  EXPECT_EQ(Sms_Connect(simulator_->address().c_str(), kAccount, "demo", "secret", kTimeoutSeconds,
                        nullptr),
            SMS_LOGIN_REFUSED);
  log_in(kTimeoutSeconds, "third");
  EXPECT_EQ(Sms_ChangePasswd("third", "fourth"), 1);
}

TEST_F(MessageOps, CaptionMaximumAndAccountFlags) {
  LoginBehaviour login;
  login.login_id = kLoginId;
  // Both bits are set now and cleared for the second login below, so the two flag functions are
  // seen to return 1 and 0.
  login.account_flags = 0x08 | 0x40;
  login.cm_record.text = repeat("\xB0\xA1", 16);  // 32 GBK bytes, no terminator
  login.cm_record.in_front = 1;
  login.cm_record.max_part_length = 40;
  simulator_->set_login(login);
  log_in();
  EXPECT_EQ(Sms_isAword(), 1);
  EXPECT_EQ(Sms_isRTX(), 1);
  EXPECT_EQ(Sms_GetMaxLen(), 40);
  Guarded<32> caption;
  EXPECT_EQ(Sms_GetCM(caption.data()), 1);
  EXPECT_TRUE(caption.intact());
  // Each character grows from two bytes to three. Ten take 30 of the 31 bytes before the
  // terminator; an eleventh would need 33, and it is left out whole rather than cut in the middle.
  EXPECT_EQ(caption.text(), repeat("\xE5\x95\x8A", 10)) << "16 characters, 10 fit in 31 bytes";

  // An update within 30 to 70 replaces the record; one outside is ignored.
  sms_sim::CmUpdate update;
  update.text = "[new]";
  update.in_front = 0;
  update.max_part_length = 30;
  simulator_->push_cm_update(update);
  // 71 is one above the range. If this update were taken, the caption would read "[bad]" and the
  // maximum 71 in the checks below.
  update.max_part_length = 71;
  update.text = "[bad]";
  simulator_->push_cm_update(update);
  ASSERT_GE(Sms_KYSms(), 0);  // both updates were handled before its reply
  EXPECT_EQ(Sms_GetMaxLen(), 30);
  EXPECT_EQ(Sms_GetCM(caption.data()), 1);
  EXPECT_EQ(caption.text(), "[new]");
  char number[] = "13800138000";
  // 31 characters are one more than the new maximum, so the update changes how texts are split as
  // well as what Sms_GetMaxLen reports.
  EXPECT_EQ(Sms_Send(number, std::string(31, 'a').c_str(), nullptr), 2);
  EXPECT_EQ(last_submit().at(0).text, std::string(30, 'a') + "[new]");

  update.text = "";
  update.max_part_length = 70;
  simulator_->push_cm_update(update);
  ASSERT_GE(Sms_KYSms(), 0);
  // An empty caption is told by the result 0, and the buffer is still written, so the earlier
  // "[new]" is gone.
  EXPECT_EQ(Sms_GetCM(caption.data()), 0);
  EXPECT_EQ(caption.text(), "");

  // The new flags are delivered with a login, so the test has to disconnect and log in again to
  // see them.
  login.account_flags = 0;
  simulator_->set_login(login);
  Sms_DisConnect();
  EXPECT_EQ(Sms_GetCM(caption.data()), SMS_NOT_LOGGED_IN);
  EXPECT_EQ(Sms_GetMaxLen(), SMS_NOT_LOGGED_IN);
  log_in();
  EXPECT_EQ(Sms_isAword(), 0);
  EXPECT_EQ(Sms_isRTX(), 0);
  // The value comes back as it was given, even outside the settings 0 to 2 used elsewhere;
  // TearDown puts it back to 0.
  EXPECT_EQ(Sms_SetCMLocation(7), 7);
}

// The fixed date has one-digit parts, so the expected "2024.02.29 13:05:09" also checks the
// padding with zeros.
InboundMessage inbound(const std::string& sender, const std::string& text) {
  InboundMessage message;
  message.sender = sender;
  message.second_number = "106";
  message.text = text;
  message.year = 2024;
  message.month = 2;
  message.day = 29;
  message.hour = 13;
  message.minute = 5;
  message.second = 9;
  return message;
}

TEST_F(MessageOps, InboundQueueThroughTheHostBuffers) {
  Guarded<32> sender, second, third, time;
  Guarded<256> text;
  EXPECT_EQ(Sms_Get(sender.data(), text.data(), time.data()), -1) << "empty, no login needed";

  // Queued before the login, so these arrive through the fetch that follows it. The one with an
  // empty sender is dropped on arrival, which is why the first Sms_Get reports 2 left and not 3.
  simulator_->queue_inbound({inbound("13900139000", "hello"), inbound("", "skipped"),
                             inbound("13900139001", repeat(kChineseWire, 90)),
                             inbound("13900139002", "third")});
  log_in();
  EXPECT_EQ(Sms_Get(sender.data(), text.data(), time.data()), 2);
  EXPECT_EQ(sender.text(), "13900139000");
  EXPECT_EQ(text.text(), "hello");
  EXPECT_EQ(time.text(), "2024.02.29 13:05:09");
  // 180 GBK bytes are 270 bytes of UTF-8: 85 whole characters fit.
  EXPECT_EQ(Sms_Get2(sender.data(), second.data(), text.data(), time.data()), 1);
  EXPECT_EQ(second.text(), "106");
  EXPECT_EQ(text.text(), repeat(kChineseHost, 85));
  EXPECT_EQ(Sms_Get(sender.data(), text.data(), time.data()), 0);
  EXPECT_EQ(Sms_Get(sender.data(), text.data(), time.data()), -1);

  // Long form, pushed by the service, with full-width fields.
  InboundMessage full = inbound(std::string(24, '1'), repeat(kChineseWire, 116));
  full.second_number = std::string(24, '2');
  full.third_text = repeat("\xB0\xA1", 12);
  simulator_->push_inbound({full}, InboundForm::kLong);
  ASSERT_GE(Sms_KYSms(), 0);
  EXPECT_EQ(Sms_Get3(sender.data(), second.data(), third.data(), text.data(), time.data()), 0);
  EXPECT_EQ(sender.text(), std::string(24, '1'));
  EXPECT_EQ(second.text(), std::string(24, '2'));
  EXPECT_EQ(third.text(), repeat("\xE5\x95\x8A", 10));
  EXPECT_EQ(text.text(), repeat(kChineseHost, 85));
  for (auto* buffer : {&sender, &second, &third, &time}) EXPECT_TRUE(buffer->intact());
  EXPECT_TRUE(text.intact());

  // 1,025 messages without fetching: 1,024 kept, the last in the place of
  // the first and fetched first. The queue survives Sms_DisConnect.
  std::vector<InboundMessage> many;
  for (int i = 1; i <= 1025; ++i) many.push_back(inbound("139", std::to_string(i)));
  // The two pushes use different forms, 600 messages short and 425 long, and both go into the same
  // queue.
  simulator_->push_inbound({many.begin(), many.begin() + 600}, InboundForm::kShort);
  simulator_->push_inbound({many.begin() + 600, many.end()}, InboundForm::kLong);
  ASSERT_GE(Sms_KYSms(), 0);
  Sms_DisConnect();
  EXPECT_EQ(Sms_Get(sender.data(), text.data(), time.data()), 1023);
  // The 1,025th message took the slot of the first, where reading was to begin, so it comes out
  // ahead of "2" and message "1" is lost.
  EXPECT_EQ(text.text(), "1025");
  EXPECT_EQ(Sms_Get(sender.data(), text.data(), time.data()), 1022);
  EXPECT_EQ(text.text(), "2");
}

// Counts notifications; optionally does more from within the callback.
struct Notifications {
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  int32_t last_queued = -1;
  std::function<void()> also;

  static void callback(void* context, int32_t queued) {
    auto* self = static_cast<Notifications*>(context);
    // Runs before the count goes up and outside the lock. A test that has waited for the call can
    // therefore rely on this extra work being finished, and may read what it wrote. The function
    // must be set or cleared while no callback can be running.
    if (self->also) self->also();
    std::lock_guard<std::mutex> lock(self->mutex);
    ++self->calls;
    self->last_queued = queued;
    self->changed.notify_all();
  }
  bool wait_for_calls(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    // The condition looks at the count, so a notification that came before the wait began is not
    // missed.
    return changed.wait_for(lock, kRealLimit, [&] { return calls >= count; });
  }
};

TEST_F(MessageOps, NotificationTellsHowManyWait) {
  Notifications notes;
  // Installed before the login, so that no message can arrive without being reported.
  Sms_SetNotify(Notifications::callback, &notes);
  log_in();
  simulator_->push_inbound({inbound("13900139000", "a"), inbound("13900139000", "b")},
                           InboundForm::kShort);
  ASSERT_TRUE(notes.wait_for_calls(1));
  {
    std::lock_guard<std::mutex> lock(notes.mutex);
    EXPECT_GE(notes.last_queued, 1);
  }
  // A reply with nothing stored (only an empty sender) tells nothing.
  simulator_->push_inbound({inbound("", "x")}, InboundForm::kShort);
  // Waits until the push has been dealt with; without it the check for no second call could pass
  // simply because the message had not come yet.
  ASSERT_GE(Sms_KYSms(), 0);
  Sms_SetNotify(nullptr, nullptr);
  int calls;
  {
    std::lock_guard<std::mutex> lock(notes.mutex);
    calls = notes.calls;
  }
  // Two messages in one push give one call, and it tells the number waiting, 2, rather than being
  // made once for each message.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(notes.last_queued, 2);
}

TEST_F(MessageOps, CallbackMaySendFetchAndDisconnect) {
  Notifications notes;
  std::atomic<int32_t> sent{-9}, fetched{-9};
  std::string fetched_text;
  // The send inside waits for the service's answer, so the thread that reads answers must stay
  // free while the callback runs, or the send could not return 1. The disconnect must likewise not
  // wait for the callback that is making it.
  notes.also = [&] {
    char sender[32], text[256], time[32];
    fetched = Sms_Get(sender, text, time);
    fetched_text = text;
    char number[] = "13800138000";
    sent = Sms_Send(number, "got it", nullptr);
    Sms_DisConnect();
  };
  Sms_SetNotify(Notifications::callback, &notes);
  log_in();
  simulator_->push_inbound({inbound("13900139000", "ping")}, InboundForm::kShort);
  ASSERT_TRUE(notes.wait_for_calls(1));
  EXPECT_EQ(fetched.load(), 0);
  EXPECT_EQ(fetched_text, "ping");
  EXPECT_EQ(sent.load(), 1);
  EXPECT_EQ(last_submit().at(0).text, "got it[sim]");
  char number[] = "13800138000";
  // The disconnect made within the callback holds for the host's other threads too.
  EXPECT_EQ(Sms_Send(number, "x", nullptr), SMS_NOT_LOGGED_IN);
  // Logging in again works, and the callback still runs.
  notes.also = nullptr;
  log_in();
  simulator_->push_inbound({inbound("13900139000", "again")}, InboundForm::kShort);
  // The count carries on from the first notification, so 2 means one more call after the new
  // login.
  EXPECT_TRUE(notes.wait_for_calls(2));
}

// Each thread has its own list of ids and shares just the atomic failure count, so the lists need
// no lock and are read after both joins. If answers were handed to the wrong caller, the counts
// would still be right; only matching id against text shows the mix-up.
TEST_F(MessageOps, TwoHostThreadsSendAtOnce) {
  log_in();
  constexpr int kPerThread = 40;
  std::vector<int32_t> ids[2];
  std::atomic<int> failures{0};
  auto sender = [&](int which) {
    for (int i = 0; i < kPerThread; ++i) {
      char number[] = "13800138000";
      int32_t id = 0;
      std::string text = "t" + std::to_string(which) + "-" + std::to_string(i);
      if (Sms_Send(number, text.c_str(), &id) != 1) ++failures;
      // Stored even when the send failed, so that position i in the list still belongs to text
      // number i.
      ids[which].push_back(id);
      // Every tenth send is followed by a status query, four in each thread, so that requests of
      // different kinds meet on the connection.
      if (i % 10 == 0 && Sms_Status(id) < 0) ++failures;
    }
  };
  std::thread a(sender, 0), b(sender, 1);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  // Each send got the id the service gave its own item.
  std::map<uint32_t, std::string> text_of_id;
  for (const auto& batch : simulator_->submits())
    for (const auto& item : batch.items) text_of_id[item.message_id] = item.text;
  for (int which : {0, 1}) {
    ASSERT_EQ(ids[which].size(), static_cast<size_t>(kPerThread));
    // An id the service did not assign finds an empty string in the map and fails the comparison,
    // just as an id of the other thread's item does.
    for (int i = 0; i < kPerThread; ++i)
      EXPECT_EQ(text_of_id[static_cast<uint32_t>(ids[which][i])],
                "t" + std::to_string(which) + "-" + std::to_string(i) + "[sim]");
  }
}

}  // namespace
