// The parallel-port (nibble and byte mode) and USB transports, against the
// register-level parallel simulation and the USB channel simulation.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "corvil.h"
#include "corvil_sim/links.h"
#include "corvil_sim/reader.h"
#include "link.h"
#include "link_state.h"
#include "platform/clock.h"
#include "platform/parallel_port.h"

namespace {

constexpr int16_t kLptBase = 0x378;

// The simulated port, counting how many are held (a ppdev port is claimed
// for as long as its object lives). The count outlives the fixture: a port
// left open by one test is only dropped by the next parallel open.
class HeldPort final : public platform::ParallelPort {
 public:
  HeldPort(std::unique_ptr<platform::ParallelPort> port, std::shared_ptr<int> held)
      : port_(std::move(port)), held_(std::move(held)) {
    ++*held_;
  }
  ~HeldPort() override { --*held_; }
  void write_data(uint8_t value) override { port_->write_data(value); }
  uint8_t read_data() override { return port_->read_data(); }
  uint8_t read_status() override { return port_->read_status(); }
  void write_control(uint8_t value) override { port_->write_control(value); }
  void pause_between_polls() override { port_->pause_between_polls(); }

 private:
  std::unique_ptr<platform::ParallelPort> port_;
  std::shared_ptr<int> held_;
};

class ParallelReader : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("CORVIL_USB_DEVICE");
    platform::set_parallel_port_factory([this](uint16_t base) {
      bases_seen_.push_back(base);
      return std::make_unique<HeldPort>(corvil_sim::make_parallel_port(reader_), ports_held_);
    });
  }
  void TearDown() override {
    platform::set_parallel_port_factory(nullptr);
    EXPECT_EQ(reader_.violations(), 0u) << reader_.last_violation();
  }

  platform::ScaledClock clock_{10};
  platform::ScopedClock use_clock_{clock_};
  corvil_sim::Reader reader_;
  std::vector<uint16_t> bases_seen_;
  std::shared_ptr<int> ports_held_ = std::make_shared<int>(0);
};

TEST_F(ParallelReader, NibbleModeReaderOpensAndServes) {
  int32_t h = ic_init(kLptBase, 0);
  ASSERT_EQ(h, 6666);
  EXPECT_EQ(bases_seen_, std::vector<uint16_t>{kLptBase});
  unsigned char text[10] = {};
  EXPECT_EQ(srd_ver(h, 10, text), 0);
  EXPECT_EQ(0, memcmp(text, corvil_sim::kBasicVersion, 10));
  std::vector<uint8_t> data(200);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(255 - i);
  ASSERT_EQ(swr_eeprom(h, 10, 200, data.data()), 0);
  std::vector<uint8_t> back(200);
  ASSERT_EQ(srd_eeprom(h, 10, 200, back.data()), 0);
  EXPECT_EQ(back, data);
  EXPECT_EQ(ic_exit(h), 0);
}

TEST_F(ParallelReader, ByteModeReaderOpensAndServes) {
  reader_.set_eeprom(0x180, {0xF4});
  int32_t h = ic_init(kLptBase, 1);
  ASSERT_EQ(h, 8888);
  int32_t value = 0;
  ASSERT_EQ(val_set(h, -77), 0);
  ASSERT_EQ(val_read(h, &value), 0);
  EXPECT_EQ(value, -77);
}

TEST_F(ParallelReader, FaultsGiveTheLinkCodes) {
  ASSERT_EQ(ic_init(kLptBase, 0), 6666);
  int16_t state;
  reader_.inject({.bad_bcc_replies = 1});
  EXPECT_EQ(get_status0(6666, &state), -138);
  reader_.inject({.silent_replies = 1});
  EXPECT_EQ(get_status0(6666, &state), -132);
  reader_.inject({.forced_status_replies = 1, .forced_status = 0x55});
  EXPECT_EQ(get_status0(6666, &state), -0x55);
  EXPECT_EQ(get_status0(6666, &state), 0);
}

TEST_F(ParallelReader, HostInTheWrongModeIsRefusedAtOpen) {
  // The reader answers in nibble mode; a byte-mode host reads the idle data
  // lines as its start byte, then falls back on the status probe.
  EXPECT_EQ(ic_init(kLptBase, 1), -136);
}

TEST_F(ParallelReader, ExtendedNibbleReaderIsRecognised) {
  corvil::link().ext_reader = false;
  reader_.set_version("SRD1-PARALLEL ");
  ASSERT_EQ(ic_init(kLptBase, 0), 6666);
  EXPECT_TRUE(corvil::link().ext_reader);
}

TEST_F(ParallelReader, Init45SettlesOnAWorkingMode) {
  int32_t h = Init_45(kLptBase);
  ASSERT_TRUE(h == 6666 || h == 8888) << h;
  EXPECT_EQ(h == 8888, reader_.byte_mode());
  unsigned char text[10];
  EXPECT_EQ(srd_ver(h, 10, text), 0);
  auto frames = reader_.received_frames();
  ASSERT_FALSE(frames.empty());
  const uint8_t v = h == 8888 ? 0xF0 : 0x0F;
  EXPECT_EQ(frames.front()[1], 0xB1);
  EXPECT_EQ(frames.front()[9] == 0xF0 || frames.front()[9] == 0x0F, true);
  EXPECT_EQ(frames[frames.size() - 2][9], v);  // the mode that succeeded was asked last
}

TEST_F(ParallelReader, ChkBaudTellsTheParallelMode) {
  EXPECT_EQ(chk_baud(kLptBase), 0);
  reader_.set_eeprom(0x180, {0xF4});
  EXPECT_EQ(chk_baud(kLptBase), 1);
}

TEST_F(ParallelReader, ClosingOrFailingToOpenGivesThePortBack) {
  ASSERT_EQ(ic_init(kLptBase, 0), 6666);
  EXPECT_EQ(*ports_held_, 1);
  EXPECT_EQ(ic_exit(6666), 0);
  EXPECT_EQ(*ports_held_, 0) << "ic_exit kept the port claimed";

  EXPECT_EQ(ic_init(kLptBase, 1), -136);  // the reader answers in nibble mode
  EXPECT_EQ(*ports_held_, 0) << "a failed open kept the port claimed";

  EXPECT_EQ(chk_baud(kLptBase), 0);
  EXPECT_EQ(*ports_held_, 0) << "chk_baud kept the port claimed";

  {
    platform::ScaledClock faster(100);
    platform::ScopedClock use(faster);
    reader_.inject({.silent_replies = 100});
    EXPECT_EQ(Init_45(kLptBase), -136);
  }
  EXPECT_EQ(*ports_held_, 0) << "a failed Init_45 kept the port claimed";
}

TEST_F(ParallelReader, NoReaderOnThePortTimesOut) {
  platform::set_parallel_port_factory(nullptr);
  setenv("PARPORT_278", "/dev/corvil-no-such-parport", 1);
  // Without a port the bus floats high: every handshake runs out.
  EXPECT_EQ(ic_init(0x278, 0), -136);
}

class UsbReader : public ::testing::Test {
 protected:
  void SetUp() override {
    link_ = std::make_unique<corvil_sim::UsbLink>(reader_);
    setenv("CORVIL_USB_DEVICE", link_->device_path().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("CORVIL_USB_DEVICE");
    EXPECT_EQ(reader_.violations(), 0u) << reader_.last_violation();
  }

  platform::ScaledClock clock_{10};
  platform::ScopedClock use_clock_{clock_};
  corvil_sim::Reader reader_;
  std::unique_ptr<corvil_sim::UsbLink> link_;
};

TEST_F(UsbReader, FoundWhateverPortIsGiven) {
  setenv("COM1", "/dev/corvil-no-such-port", 1);
  int32_t h = ic_init(0, 9600);
  ASSERT_GT(h, 0);
  EXPECT_TRUE(reader_.received_frames().empty());  // no version probe over USB
  unsigned char serial[16];
  const unsigned char mine[16] = "USB-READER-0001";
  ASSERT_EQ(swr_snr(h, 16, mine), 0);
  ASSERT_EQ(srd_snr(h, 16, serial), 0);
  EXPECT_EQ(0, memcmp(serial, mine, 16));
  EXPECT_EQ(ic_exit(h), 0);
  int16_t state;
  EXPECT_EQ(get_status0(h, &state), -104);  // the device was closed
}

TEST_F(UsbReader, FaultsGiveTheLinkCodes) {
  int32_t h = ic_init(0, 9600);
  ASSERT_GT(h, 0);
  int16_t state;
  struct Case {
    corvil_sim::Faults fault;
    int16_t expected;
  } cases[] = {
      {{.silent_replies = 1}, -142},  // nothing came: the cleared buffer has no start byte
      {{.wrong_start_replies = 1}, -142},
      {{.bad_bcc_replies = 1}, -138},
      {{.truncated_replies = 1}, -132},
      {{.forced_status_replies = 1, .forced_status = 0x86}, 0},
      {{.oversized_replies = 1, .oversized_length = 400}, -139},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    reader_.inject(cases[i].fault);
    EXPECT_EQ(get_status0(h, &state), cases[i].expected) << "case " << i;
    EXPECT_EQ(get_status0(h, &state), 0) << "after case " << i;
  }
  EXPECT_EQ(get_status0(h + 4, &state), -104);  // not the USB handle
}

// How many of this process's descriptors refer to `path`.
int descriptors_open_on(const std::string& path) {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(entry.path(), link_ec) == path) ++count;
  }
  return count;
}

TEST_F(UsbReader, FallingBackToSerialClosesTheEarlierDevice) {
  const int held_by_simulator = descriptors_open_on(link_->device_path());
  int32_t usb = ic_init(0, 9600);
  ASSERT_GT(usb, 0);
  EXPECT_EQ(descriptors_open_on(link_->device_path()), held_by_simulator + 1);

  corvil_sim::Reader serial_reader;
  corvil_sim::SerialLink serial(serial_reader);
  setenv("COM1", serial.device_path().c_str(), 1);
  unsetenv("CORVIL_USB_DEVICE");
  int32_t h = ic_init(0, 9600);
  ASSERT_GT(h, 0);
  EXPECT_NE(h, usb);
  EXPECT_EQ(descriptors_open_on(link_->device_path()), held_by_simulator)
      << "the USB device stayed open";
  EXPECT_EQ(ic_exit(h), 0);
  unsetenv("COM1");
}

// A device at end of file (readable, but every read returns nothing) is
// gone: the receive fails at once instead of reading nothing until the
// 4000 ms wait runs out, and later transfers fail without waiting either.
class UsbDeviceGone : public UsbReader {
 protected:
  platform::ScaledClock slower_{5};  // a spinning wait would take seconds
  platform::ScopedClock use_slower_{slower_};
};

TEST_F(UsbDeviceGone, NullDeviceFailsAtOnce) {
  setenv("CORVIL_USB_DEVICE", "/dev/null", 1);
  int32_t h = ic_init(0, 9600);
  ASSERT_GT(h, 0);
  int16_t state = 0;
  const uint32_t start = platform::tick_ms();
  EXPECT_LT(get_status(h, &state), 0);
  EXPECT_EQ(get_status0(h, &state), CORVIL_E_USB_SEND);
  EXPECT_LT(platform::ticks_since(start), corvil::kUsbReceiveWaitMs);
  EXPECT_EQ(ic_exit(h), 0);
}

TEST_F(UsbDeviceGone, ReaderUnpluggedDuringTheReplyWaitFailsAtOnce) {
  int32_t h = ic_init(0, 9600);
  ASSERT_GT(h, 0);
  reader_.inject({.slow_replies = 1, .first_byte_delay_ms = 60000});
  const corvil::CommandFrame status(0xB9, {0x80, 0, 0, 0, 0});
  ASSERT_EQ(corvil::send_cmd(h, status.data(), status.size()), 0);
  link_.reset();  // unplugged before the reply
  corvil::OwnedReplyArea<160> reply;
  const uint32_t start = platform::tick_ms();
  EXPECT_EQ(corvil::recv_reply(h, reply), CORVIL_E_START_BYTE);
  EXPECT_LT(platform::ticks_since(start), corvil::kUsbReceiveWaitMs);
  int16_t state = 0;
  EXPECT_EQ(get_status0(h, &state), CORVIL_E_USB_SEND);
  EXPECT_EQ(ic_exit(h), 0);
}

TEST(UsbHandles, StayPositiveOverManyOpens) {
  setenv("CORVIL_USB_DEVICE", "/dev/null", 1);
  int32_t previous = 0;
  // More opens than there are steps of 4 between the first handle and
  // INT32_MAX.
  for (int i = 0; i < 20000; ++i) {
    const int32_t h = ic_init(0, 9600);
    ASSERT_GT(h, 0) << "open " << i;
    ASSERT_NE(h, previous) << "open " << i;  // each open gets a handle of its own
    ASSERT_NE(h, 6666);
    ASSERT_NE(h, 8888);
    ASSERT_EQ(ic_exit(h), 0);
    previous = h;
  }
  unsetenv("CORVIL_USB_DEVICE");
}

}  // namespace
