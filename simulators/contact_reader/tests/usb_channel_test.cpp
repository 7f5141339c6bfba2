// The in-process USB reader channel: what a host's open finds once the
// factory is installed, the reply to each frame, the record of the waits the
// host hands over, replies later than the wait, and the device again once
// the factory is gone.
#include "corvil_sim/usb_channel.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "command_frames.h"
#include "corvil_sim/cards/card_registry.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "platform/usb_channel.h"

namespace corvil_sim {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::command_frame;
using testing::reply_frame;

size_t reply_length(const uint8_t* bytes, size_t count) {
  return count < 4 ? 0 : (size_t{bytes[2]} << 8 | bytes[3]) + 5;
}

struct InstalledChannel {
  InstalledChannel() {
    platform::set_usb_channel_factory([this] { return make_usb_channel(reader, receives); });
  }
  ~InstalledChannel() { platform::set_usb_channel_factory(nullptr); }
  // One request and the receive after it, as the library makes them.
  Bytes exchange(platform::UsbChannel& usb, const Bytes& frame, uint32_t wait_ms) {
    EXPECT_TRUE(usb.send(frame.data(), frame.size()));
    Bytes reply(256);
    const long got = usb.receive(reply.data(), reply.size(), wait_ms, reply_length);
    reply.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return reply;
  }

  Reader reader;
  std::shared_ptr<UsbReceiveLog> receives = std::make_shared<UsbReceiveLog>();
};

TEST(InProcessUsbChannel, AnswersEachFrameAndRecordsTheWait) {
  platform::ScaledClock fast(200);
  platform::ScopedClock scoped(fast);
  InstalledChannel installed;
  auto card = make_card("card1604b");
  installed.reader.insert_card(card);
  auto usb = platform::open_usb_reader();
  ASSERT_TRUE(usb);

  const Bytes read = command_frame(0x61, {0x73, 0x0B, 0, 0, 0, 0, 2});
  const Bytes write = command_frame(0x60, {0x73, 0x0B, 1, 0, 100, 0x00});
  EXPECT_EQ(installed.exchange(*usb, read, 4000), reply_frame(0, {0x72, 0x55}));
  EXPECT_EQ(installed.exchange(*usb, write, 8000), reply_frame(kStatusCodeNeeded));
  EXPECT_EQ(installed.receives->take(), (std::vector<UsbReceive>{{read, 4000}, {write, 8000}}));

  // A reply later than the wait is lost: 4000 ticks are 20 real ms here.
  card->delay_replies(1, 30);
  EXPECT_TRUE(installed.exchange(*usb, read, 4000).empty());
  card->delay_replies(1, 30);
  EXPECT_EQ(installed.exchange(*usb, read, 8000), reply_frame(0, {0x72, 0x55}));
  // A second receive has no reply due and records no command.
  Bytes none(8);
  EXPECT_EQ(usb->receive(none.data(), none.size(), 4000, reply_length), 0);
  EXPECT_EQ(installed.receives->take(),
            (std::vector<UsbReceive>{{read, 4000}, {read, 8000}, {{}, 4000}}));

  // A capacity short of the frame gets what fits.
  Bytes head(3);
  ASSERT_TRUE(usb->send(read.data(), read.size()));
  EXPECT_EQ(usb->receive(head.data(), head.size(), 4000, reply_length), 3);
  EXPECT_EQ(head, (Bytes{0x55, 0x00, 0x00}));
  EXPECT_EQ(installed.reader.violations(), 0u);

  // A request that is no command frame is the host's violation.
  const Bytes broken = {0xAA, 0x61, 0x00, 0x07, 0x73};
  EXPECT_EQ(installed.exchange(*usb, broken, 4000), reply_frame(0x8B));
  EXPECT_EQ(installed.reader.violations(), 1u);
}

// The SSF1101's data message goes as one send of its own; a whole page read
// comes back as one 1,029-byte reply.
TEST(InProcessUsbChannel, RawDataMessageAndAWholeFlashPage) {
  InstalledChannel installed;
  auto card = make_card_model("ssf1101");
  installed.reader.insert_card(card);
  auto usb = platform::open_usb_reader();
  ASSERT_TRUE(usb);
  Bytes page(1024);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(0xAA ^ i);
  EXPECT_EQ(installed.exchange(*usb, testing::card_read(0x60, 0x6F, 9, 0, 1024), 4000),
            reply_frame(0));
  Bytes message = {0x66};
  message.insert(message.end(), page.begin(), page.end());
  message.push_back(testing::xor_of(message));
  EXPECT_EQ(installed.exchange(*usb, message, 4000), reply_frame(0));

  ASSERT_TRUE(usb->send(testing::card_read(0x61, 0x6F, 9, 0, 1024).data(), 12));
  Bytes reply(1500);
  ASSERT_EQ(usb->receive(reply.data(), reply.size(), 4000, reply_length), 1029);
  reply.resize(1029);
  EXPECT_EQ(reply, reply_frame(0, page));
  EXPECT_EQ(installed.reader.violations(), 0u) << installed.reader.last_violation();
}

TEST(InProcessUsbChannel, RestartAfterTheReplyAndTheDeviceWithoutFactory) {
  {
    InstalledChannel installed;
    auto usb = platform::open_usb_reader();
    ASSERT_TRUE(usb);
    // 0xB1 answers at the old speed, then restarts with the new byte.
    EXPECT_EQ(installed.exchange(*usb, testing::write_config(0x09), 4000), reply_frame(0));
    EXPECT_EQ(installed.reader.baud(), 115200u);
  }
  // No factory: the device of CORVIL_USB_DEVICE, here none.
  const char* saved = getenv("CORVIL_USB_DEVICE");
  const std::string kept = saved ? saved : "";
  unsetenv("CORVIL_USB_DEVICE");
  platform::OpenFailure failure;
  EXPECT_FALSE(platform::open_usb_reader(failure));
  EXPECT_NE(failure.reason.find("CORVIL_USB_DEVICE"), std::string::npos) << failure.reason;
  if (saved) setenv("CORVIL_USB_DEVICE", kept.c_str(), 1);
  // A factory that makes nothing says so.
  platform::set_usb_channel_factory([] { return std::unique_ptr<platform::UsbChannel>(); });
  EXPECT_FALSE(platform::open_usb_reader(failure));
  EXPECT_FALSE(failure.reason.empty());
  platform::set_usb_channel_factory(nullptr);
}

}  // namespace
}  // namespace corvil_sim
