// The simulator serves for as long as a host runs in bounded memory: its
// records keep the latest entries, and a client that stops reading is
// disconnected instead of having its replies piled up.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "raw_client.h"
#include "service_model.h"
#include "sms_simulator.h"
#include "wire/commands.h"

namespace sms_sim_test {
namespace {

using namespace std::chrono_literals;
using sms_sim::Bytes;
using sms_sim::Simulator;
namespace command = sms_sim::command;

TEST(SimRecord, KeepsTheLatestMessagesAndCountsThemAll) {
  auto simulator = start_simulator();
  ASSERT_TRUE(simulator);
  RawClient client(simulator->address());
  ASSERT_TRUE(client.connected());
  const size_t sent = Simulator::kReceivedRecord + 100;
  Bytes stream;
  for (uint32_t i = 1; i <= sent; ++i) {
    Bytes one =
        sms_sim::encode_message({command::kKeepAlive, {uint8_t(i), uint8_t(i >> 8), 0, 0}}, 0x1234);
    stream.insert(stream.end(), one.begin(), one.end());
  }
  simulator->mute(command::kKeepAlive);  // the client does not read
  client.send_raw(stream);
  ASSERT_TRUE(simulator->wait_for_count(command::kKeepAlive, sent, 20s));

  auto record = simulator->received();
  ASSERT_EQ(record.size(), Simulator::kReceivedRecord);
  EXPECT_EQ(record.front().sequence, sent - Simulator::kReceivedRecord + 1);
  EXPECT_EQ(record.back().sequence, sent);
  EXPECT_EQ(record.back().body, (Bytes{uint8_t(sent), uint8_t(sent >> 8), 0, 0}));
  EXPECT_EQ(simulator->count(command::kKeepAlive), sent);
  EXPECT_EQ(simulator->received_total(), sent);
  auto latest = simulator->received_after(sent - 2);
  ASSERT_EQ(latest.size(), 2u);
  EXPECT_EQ(latest[0].sequence, sent - 1);
  // Asking for what is older than the record gives the record.
  EXPECT_EQ(simulator->received_after(0).size(), Simulator::kReceivedRecord);

  simulator->clear_received();
  EXPECT_TRUE(simulator->received().empty());
  EXPECT_EQ(simulator->count(command::kKeepAlive), 0u);
  EXPECT_EQ(simulator->violations(), 0u);
}

TEST(SimRecord, SubmitBatchesAreKeptToTheLatestWhileEveryIdStaysKnown) {
  sms_sim::ServiceModel model;
  const size_t batches = sms_sim::ServiceModel::kSubmitRecord + 5;
  sms_sim::Received submit;
  submit.header.command = command::kSubmit;
  submit.body = submit_batch({{"13800138000", "x"}});
  for (size_t i = 0; i < batches; ++i) ASSERT_EQ(model.answer(submit).size(), 1u);
  ASSERT_EQ(model.submits.size(), sms_sim::ServiceModel::kSubmitRecord);
  EXPECT_EQ(model.submits.front().sequence, 6u);
  EXPECT_EQ(model.submits.back().items.at(0).message_id, 1001 + batches - 1);

  // Status and cancel still know the first id given out and the last.
  sms_sim::Received status;
  status.header.command = command::kStatusQuery;
  for (uint32_t id : {1001u, uint32_t(1001 + batches - 1)}) {
    status.body = status_request(1, id);
    auto reply = model.answer(status);
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(le32(reply[0].body, 0), 1u) << id;
  }
  status.body = status_request(1, uint32_t(1001 + batches));
  EXPECT_EQ(le32(model.answer(status).at(0).body, 0), 0u);
}

// A client that never reads while the service pushes: once more than the
// output limit waits beyond what the sockets hold, the client is dropped
// and the simulator reports it.
TEST(SimRecord, AClientThatDoesNotReadIsDisconnected) {
  auto simulator = start_simulator();
  ASSERT_TRUE(simulator);
  RawClient client(simulator->address());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(simulator->wait_for_connections(1, 5s));
  const Bytes piece(256 * 1024, 0x5A);
  for (int i = 0; i < 256 && simulator->open_connections() > 0; ++i) simulator->push_raw(piece);
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (simulator->open_connections() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(simulator->open_connections(), 0);
  ASSERT_EQ(simulator->violations(), 1u);
  EXPECT_NE(simulator->violation_log().at(0).find("does not read"), std::string::npos)
      << simulator->violation_log().at(0);
}

}  // namespace
}  // namespace sms_sim_test
