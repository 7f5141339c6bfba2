// The parallel-port (nibble and byte mode) and USB transports, against the
// register-level parallel simulation and the USB channel simulation.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>

#include "corvil.h"
#include "corvil_sim/links.h"
#include "corvil_sim/reader.h"
#include "link_state.h"
#include "platform/clock.h"
#include "platform/parallel_port.h"

namespace {

constexpr int16_t kLptBase = 0x378;

class ParallelReader : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("CORVIL_USB_DEVICE");
    platform::set_parallel_port_factory([this](uint16_t base) {
      bases_seen_.push_back(base);
      return corvil_sim::make_parallel_port(reader_);
    });
  }
  void TearDown() override { platform::set_parallel_port_factory(nullptr); }

  platform::ScaledClock clock_{10};
  platform::ScopedClock use_clock_{clock_};
  corvil_sim::Reader reader_;
  std::vector<uint16_t> bases_seen_;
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
  void TearDown() override { unsetenv("CORVIL_USB_DEVICE"); }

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

}  // namespace
