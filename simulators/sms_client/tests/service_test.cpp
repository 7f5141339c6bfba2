// The simulated service over a loopback connection: what it answers to each
// request, and what its test API changes in the answers.
#include <gtest/gtest.h>

#include "raw_client.h"
#include "sms_simulator.h"
#include "wire/commands.h"

namespace sms_sim_test {
namespace {

using namespace std::chrono_literals;
using sms_sim::Bytes;
namespace command = sms_sim::command;

constexpr uint32_t kAccount = 12345;
constexpr uint32_t kLoginId = 0x1234;
// Passwords enciphered under the user name "demo" (derive_cipher_vectors.py
// of the client's tests, an implementation independent of both codes).
constexpr const char* kSecretHex = "5532557DF8B1259B";                     // "secret"
constexpr const char* k12345678Hex = "265E35403F825C64";                   // "12345678"
// The first 16 digits equal those of k12345678Hex, so telling the two passwords apart requires
// comparing the whole cipher text or the deciphered password.
constexpr const char* k123456789Hex = "265E35403F825C64B434D969F8136877";  // "123456789"

class SimService : public ::testing::Test {
 protected:
  void SetUp() override {
    simulator_ = start_simulator();
    // A fatal failure in SetUp makes the framework skip the test body, so the tests can use both
    // pointers without checking them.
    ASSERT_TRUE(simulator_);
    client_ = std::make_unique<RawClient>(simulator_->address());
    ASSERT_TRUE(client_->connected());
  }

  // The client of these tests is a correct one, except where a test sends
  // a malformed message on purpose and says how many.
  void TearDown() override {
    if (!simulator_) return;
    std::string log;
    for (const std::string& line : simulator_->violation_log()) log += line + "\n";
    EXPECT_EQ(simulator_->violations(), deliberate_violations_) << log;
  }

  // The result byte of a login reply.
  int login(const char* password_hex) {
    auto reply = client_->exchange(command::kLogin, login_request("demo", password_hex, kAccount));
    // -1 lies outside the range of a result byte, so a missing reply cannot pass for a result
    // code.
    if (!reply) return -1;
    EXPECT_EQ(reply->header.command, command::kLogin);
    return reply->body.at(0);
  }

  int change_password(const char* new_password_hex) {
    // Sends kLoginId whether or not the test has logged in; only the new password travels in the
    // request, not the old one.
    auto reply = client_->exchange(command::kPasswordChange,
                                   password_change_request(kLoginId, "demo", new_password_hex));
    if (!reply) return -1;
    EXPECT_EQ(reply->header.command, command::kPasswordChange);
    return reply->body.at(0);
  }

  std::unique_ptr<sms_sim::Simulator> simulator_;
  std::unique_ptr<RawClient> client_;
  size_t deliberate_violations_ = 0;
};

TEST_F(SimService, LoginLearnsThePasswordUntilOneIsSetAndThenChecksIt) {
  auto reply = client_->exchange(command::kLogin, login_request("demo", kSecretHex, kAccount));
  ASSERT_TRUE(reply);
  // 252 bytes of login reply plus the 108-byte CM record, whose text starts at 252 and whose
  // maximum part length is at 252 + 36.
  EXPECT_EQ(reply->body.size(), 360u);
  EXPECT_EQ(reply->body[0], 0);
  // The login id is given twice, in the body and in the message header, and the two must agree.
  EXPECT_EQ(le32(reply->body, 12), kLoginId);
  EXPECT_EQ(reply->header.login_id, kLoginId);
  EXPECT_EQ(text_at(reply->body, 252, 32), "[sim]");
  EXPECT_EQ(le32(reply->body, 252 + 36), 70u);
  EXPECT_EQ(simulator_->current_password(), "secret");
  EXPECT_EQ(login(k12345678Hex), 0);  // not checked yet: learned again
  EXPECT_EQ(simulator_->current_password(), "12345678");

  // Setting a password ends the learning: from here a different one is refused with code 1, and so
  // is an empty one.
  simulator_->set_password("secret");
  EXPECT_EQ(login(k12345678Hex), 1);
  EXPECT_EQ(login(""), 1);
  EXPECT_EQ(login(kSecretHex), 0);

  sms_sim::LoginBehaviour behaviour;
  // Replaces the refusal code but leaves the password check in force, so the right password is
  // still accepted below.
  behaviour.wrong_password_code = 6;
  behaviour.with_cm_record = false;
  simulator_->set_login(behaviour);
  EXPECT_EQ(login(k12345678Hex), 6);
  auto accepted = client_->exchange(command::kLogin, login_request("demo", kSecretHex, kAccount));
  ASSERT_TRUE(accepted);
  // Without the CM record the reply ends at byte 252.
  EXPECT_EQ(accepted->body.size(), 252u);
}

TEST_F(SimService, PasswordChangeAcceptedMovesTheLoginToTheNewPassword) {
  struct Step {
    const char* what;
    int change_result;      // the result byte the service gives
    const char* change_to;  // enciphered new password
    int expected_reply;
    const char* expected_password;
  };
  const Step steps[] = {
      {"accepted", 0, k12345678Hex, 0, "12345678"},
      {"refused", 4, k123456789Hex, 4, "12345678"},
      {"malformed cipher text", 0, "265E35403F825C6", 1, "12345678"},
      {"accepted again", 0, k123456789Hex, 0, "123456789"},
  };
  ASSERT_EQ(login(kSecretHex), 0);
  for (const Step& step : steps) {
    simulator_->set_password_change_result(static_cast<uint8_t>(step.change_result));
    EXPECT_EQ(change_password(step.change_to), step.expected_reply) << step.what;
    EXPECT_EQ(simulator_->current_password(), step.expected_password) << step.what;
  }
  EXPECT_EQ(login(kSecretHex), 1);
  EXPECT_EQ(login(k12345678Hex), 1);
  EXPECT_EQ(login(k123456789Hex), 0);
  deliberate_violations_ = 1;  // the malformed cipher text
}

TEST_F(SimService, SubmitEchoesEveryItemWithIncreasingIds) {
  ASSERT_EQ(login(kSecretHex), 0);
  // rfind with position 0 tests for a prefix: "15900159000" gets status 5, the other two numbers
  // get 0.
  simulator_->set_submit_status(
      [](const sms_sim::SubmittedItem& item) { return item.number.rfind("15", 0) == 0 ? 5u : 0u; });
  auto first = client_->exchange(
      command::kSubmit,
      submit_batch({{"13800138000", "one"}, {"9", "blocked"}, {"15900159000", "x"}}));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->header.command, command::kSubmit);
  EXPECT_EQ(first->header.login_id, kLoginId);
  // The reply has the layout of the request, a count and 332 bytes per item, with status and
  // message id filled in.
  ASSERT_EQ(first->body.size(), 4u + 3 * 332);
  EXPECT_EQ(le32(first->body, 0), 3u);
  struct Echo {
    uint32_t status, id;
    const char* number;
    const char* text;
  };
  // An item with a non-zero status still takes an id: the third one gets 1003.
  const Echo echoes[] = {
      {0, 1001, "13800138000", "one"}, {0, 1002, "9", "blocked"}, {5, 1003, "15900159000", "x"}};
  for (size_t i = 0; i < 3; ++i) {
    // Offsets within an item: status at 0, message id at 12, account at 16, number at 88 and text
    // at 120. For the second item, at is 336, so its id is read from byte 348.
    size_t at = 4 + i * 332;
    EXPECT_EQ(le32(first->body, at), echoes[i].status) << i;
    EXPECT_EQ(le32(first->body, at + 4), 1u) << i;
    EXPECT_EQ(le32(first->body, at + 12), echoes[i].id) << i;
    EXPECT_EQ(le32(first->body, at + 16), kAccount) << i;
    EXPECT_EQ(text_at(first->body, at + 56, 32), "SDK") << i;
    EXPECT_EQ(text_at(first->body, at + 88, 32), echoes[i].number) << i;
    EXPECT_EQ(text_at(first->body, at + 120, 180), echoes[i].text) << i;
  }

  // Changes the number sent back in the reply; the record keeps it in echoed_number, next to the
  // submitted number.
  simulator_->set_submit_echo_number(
      [](const sms_sim::SubmittedItem& item) { return "8" + item.number; });
  auto second = client_->exchange(command::kSubmit, submit_batch({{"13800138000", "two"}}));
  ASSERT_TRUE(second);
  // Ids run on across batches: 1001 to 1003 went to the first, so this item gets 1004.
  EXPECT_EQ(le32(second->body, 4 + 12), 1004u);
  EXPECT_EQ(text_at(second->body, 4 + 88, 32), "813800138000");
  // An empty batch is valid. It is answered with a zero count and recorded as a batch without
  // items.
  auto empty = client_->exchange(command::kSubmit, submit_batch({}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->body, (Bytes{0, 0, 0, 0}));

  ASSERT_TRUE(simulator_->wait_for_submits(3, 1s));
  auto batches = simulator_->submits();
  // Must hold before the batches are indexed below.
  ASSERT_EQ(batches.size(), 3u);
  ASSERT_EQ(batches[0].items.size(), 3u);
  EXPECT_TRUE(batches[0].answered);
  EXPECT_EQ(batches[0].connection, 1);
  EXPECT_EQ(batches[0].items[1].number, "9");
  EXPECT_EQ(batches[0].items[2].status, 5u);
  EXPECT_EQ(batches[0].items[2].message_id, 1003u);
  EXPECT_EQ(batches[1].items[0].echoed_number, "813800138000");
  EXPECT_TRUE(batches[2].items.empty());
}

TEST_F(SimService, SubmitsAreRecordedEvenWhenNotAnsweredAndMalformedOnesAreNotAnswered) {
  Bytes malformed = submit_batch({{"13800138000", "x"}});
  malformed[0] = 2;  // announces two items, carries one
  client_->send(command::kSubmit, malformed);
  deliberate_violations_ = 1;
  simulator_->mute(command::kSubmit);
  client_->send(command::kSubmit, submit_batch({{"13800138000", "muted"}}));
  ASSERT_TRUE(simulator_->wait_for_count(command::kSubmit, 2, 5s));
  EXPECT_FALSE(client_->receive(100ms));
  auto batches = simulator_->submits();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_FALSE(batches[0].answered);
  EXPECT_EQ(batches[0].items.at(0).text, "muted");
  EXPECT_EQ(batches[0].items.at(0).message_id, 0u);

  simulator_->mute(command::kSubmit, false);
  auto answered = client_->exchange(command::kSubmit, submit_batch({{"13800138000", "now"}}));
  ASSERT_TRUE(answered);
  EXPECT_EQ(le32(answered->body, 4 + 12), 1001u);  // the unanswered batch took no id
}

TEST_F(SimService, InboundFetchHandsOutTheQueueOnce) {
  // The values are sender, second number, third text, text and then the date and time from year to
  // second. The second message leaves its time at the defaults.
  simulator_->queue_inbound({{"13900139000", "106", "", "first", 2026, 1, 2, 3, 4, 5},
                             {"13900139001", "", "", "second"}});
  EXPECT_EQ(simulator_->queued_inbound(), 2u);
  auto fetched = client_->exchange(command::kInboundFetch, account_pair(kAccount, kLoginId));
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->header.command, command::kInboundFetch);
  // A count and 232 bytes per message: sender at 4, second number at 20, text at 36 and the time
  // at 216.
  ASSERT_EQ(fetched->body.size(), 4u + 2 * 232);
  EXPECT_EQ(le32(fetched->body, 0), 2u);
  EXPECT_EQ(text_at(fetched->body, 4 + 4, 16), "13900139000");
  EXPECT_EQ(text_at(fetched->body, 4 + 20, 16), "106");
  EXPECT_EQ(text_at(fetched->body, 4 + 36, 180), "first");
  // Year and month are 16-bit values side by side, so one 32-bit read holds the year in its low
  // half and the month in its high half: 2026 + 65536 = 67562.
  EXPECT_EQ(le32(fetched->body, 4 + 216), 2026u | 1u << 16);
  // The second message starts at 4 + 232 = 236.
  EXPECT_EQ(text_at(fetched->body, 236 + 36, 180), "second");
  EXPECT_EQ(simulator_->queued_inbound(), 0u);

  // The first fetch emptied the queue, so the second gets a zero count, which is still an answer.
  auto again = client_->exchange(command::kInboundFetch, account_pair(kAccount, kLoginId));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, (Bytes{0, 0, 0, 0}));
}

TEST_F(SimService, PushesGoToTheMostRecentConnection) {
  RawClient newer(simulator_->address());
  // connect() can return before the simulator has accepted the connection. Without this wait the
  // pushes could go to the older client.
  ASSERT_TRUE(simulator_->wait_for_connections(2, 5s));
  simulator_->push_inbound({{"13900139000", "2nd", "3rd", "long one", 2026, 12, 24, 23, 59, 58}},
                           sms_sim::InboundForm::kLong);
  simulator_->push_inbound({{"13900139000", "", "", "short one"}}, sms_sim::InboundForm::kShort);
  // The fields here are text, position flag and maximum part length; the "cm" line command takes
  // the last two the other way round.
  simulator_->push_cm_update({"[new]", 1, 200});

  // The three pushes are read in the order they were made, since they share one TCP stream.
  auto long_form = newer.receive();
  ASSERT_TRUE(long_form);
  EXPECT_EQ(long_form->header.command, command::kInboundLongForm);
  // The long form has 324 bytes per message, with the second number at 28, the text at 52 and the
  // third text at 284.
  ASSERT_EQ(long_form->body.size(), 4u + 324);
  EXPECT_EQ(text_at(long_form->body, 4 + 28, 24), "2nd");
  EXPECT_EQ(text_at(long_form->body, 4 + 52, 232), "long one");
  EXPECT_EQ(text_at(long_form->body, 4 + 284, 24), "3rd");
  // The time starts at 308 and the seconds are at 12 within it. The two bytes after them are zero,
  // so a 32-bit read gives plain 58.
  EXPECT_EQ(le32(long_form->body, 4 + 308 + 12), 58u);
  auto short_form = newer.receive();
  ASSERT_TRUE(short_form);
  // A pushed short form carries the same command as the reply to a fetch, so the command alone
  // does not tell them apart.
  EXPECT_EQ(short_form->header.command, command::kInboundFetch);
  EXPECT_EQ(text_at(short_form->body, 4 + 36, 180), "short one");
  auto cm = newer.receive();
  ASSERT_TRUE(cm);
  EXPECT_EQ(cm->header.command, command::kCmRecordUpdate);
  // The size is that of the CM record at the end of a login reply: 360 - 252 = 108.
  ASSERT_EQ(cm->body.size(), 108u);
  EXPECT_EQ(text_at(cm->body, 0, 32), "[new]");
  EXPECT_EQ(le32(cm->body, 32), 1u);
  EXPECT_EQ(le32(cm->body, 36), 200u);  // out of range, sent as given

  EXPECT_FALSE(client_->receive(100ms));  // the older connection gets nothing
}

TEST_F(SimService, ListsAnswerTheirRequests) {
  // The filter word list is requested with an empty body, the blocked number list further down
  // with an account pair. A list that was not set is answered with a zero count.
  auto empty = client_->exchange(command::kFilterWordList, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->body, (Bytes{0, 0, 0, 0}));

  simulator_->set_filter_words({{"spam", '0'}, {"abc", '1'}});
  simulator_->set_blocked_numbers({"13800138000"});
  auto words = client_->exchange(command::kFilterWordList, {});
  ASSERT_TRUE(words);
  EXPECT_EQ(words->header.command, command::kFilterWordList);
  // 32 bytes per word, with the match mode as a character at byte 30. The second word starts at 4
  // + 32 = 36.
  ASSERT_EQ(words->body.size(), 4u + 64);
  EXPECT_EQ(text_at(words->body, 4, 30), "spam");
  EXPECT_EQ(words->body[4 + 30], '0');
  EXPECT_EQ(text_at(words->body, 36, 30), "abc");
  EXPECT_EQ(words->body[36 + 30], '1');
  auto numbers = client_->exchange(command::kBlockedNumberList, account_pair(kAccount, kLoginId));
  ASSERT_TRUE(numbers);
  EXPECT_EQ(numbers->header.command, command::kBlockedNumberList);
  ASSERT_EQ(numbers->body.size(), 4u + 32);
  EXPECT_EQ(text_at(numbers->body, 4, 32), "13800138000");
}

TEST_F(SimService, StatusCancelAndAvailableCount) {
  // Gives the simulator one known message, id 1001, without a login before it.
  ASSERT_TRUE(client_->exchange(command::kSubmit, submit_batch({{"13800138000", "x"}})));
  // Returns the reply's words at 0 and 12. ASSERT macros need a function returning void, so a
  // missing reply is reported by EXPECT and yields -999, which none of the comparisons expects.
  auto status = [&](uint32_t id) {
    auto reply = client_->exchange(command::kStatusQuery, status_request(kAccount, id));
    EXPECT_TRUE(reply);
    return reply ? std::make_pair(le32(reply->body, 0), static_cast<int32_t>(le32(reply->body, 12)))
                 : std::make_pair(0u, -999);
  };
  // Returns the words at 0 and 4, both signed so that a negative value set by a test survives the
  // comparison.
  auto cancel = [&](uint32_t id) {
    auto reply = client_->exchange(command::kCancel, cancel_request(kAccount, kLoginId, id));
    EXPECT_TRUE(reply);
    return reply ? std::make_pair(static_cast<int32_t>(le32(reply->body, 0)),
                                  static_cast<int32_t>(le32(reply->body, 4)))
                 : std::make_pair(-999, -999);
  };
  EXPECT_EQ(status(1001), std::make_pair(1u, 1));
  // No message has id 77, so both words are zero.
  EXPECT_EQ(status(77), std::make_pair(0u, 0));
  // The function now decides the answer, even for the unknown id 77, which gets -77.
  simulator_->set_message_status([](uint32_t id) {
    return sms_sim::StatusReply{1, -static_cast<int32_t>(id)};
  });
  EXPECT_EQ(status(77), std::make_pair(1u, -77));

  EXPECT_EQ(cancel(1001), std::make_pair(1, 1001));
  EXPECT_EQ(cancel(1001), std::make_pair(0, 0));  // already cancelled
  EXPECT_EQ(cancel(77), std::make_pair(0, 0));
  // A fixed reply takes the place of the lookup, so cancelling the unknown id 77 now gives 1 and
  // -3.
  simulator_->set_cancel_reply(sms_sim::CancelReply{1, -3});
  EXPECT_EQ(cancel(77), std::make_pair(1, -3));

  auto available = client_->exchange(command::kAvailableMessages, account_pair(kAccount, kLoginId));
  ASSERT_TRUE(available);
  // The two counts a fresh simulator reports are 100 at byte 76 and -100 at byte 136; the second
  // has to be read as signed.
  EXPECT_EQ(le32(available->body, 76), 100u);
  EXPECT_EQ(static_cast<int32_t>(le32(available->body, 136)), -100);
  simulator_->set_available_messages(30, 20);
  available = client_->exchange(command::kAvailableMessages, account_pair(kAccount, kLoginId));
  ASSERT_TRUE(available);
  EXPECT_EQ(le32(available->body, 76), 30u);
  EXPECT_EQ(le32(available->body, 136), 20u);
}

TEST_F(SimService, KeepAliveIsEchoedAndAnUndecodableBodyIsNotAnswered) {
  auto echo = client_->exchange(command::kKeepAlive, {0x78, 0x56, 0x34, 0x12});
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->body, (Bytes{0x78, 0x56, 0x34, 0x12}));
  // A compressed keep-alive whose body decompresses to 3 bytes, not the 4
  // its header announces.
  Bytes wire = sms_sim::encode_message({command::kKeepAlive, {1, 2, 3}}, 0);
  wire[16] = 4;
  client_->send_raw(wire);
  deliberate_violations_ = 1;
  ASSERT_TRUE(simulator_->wait_for_count(command::kKeepAlive, 2, 5s));
  EXPECT_FALSE(simulator_->received().back().decoded);
  EXPECT_FALSE(client_->receive(100ms));
}

}  // namespace
}  // namespace sms_sim_test
