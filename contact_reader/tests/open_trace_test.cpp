// With CORVIL_DEBUG set, a failed open says on standard error which device
// it tried and why: a missing device, one that is no serial port, an unset
// or unopenable USB device, a missing parallel port, a port where no reader
// answers. (A process of its own: the trace switch is read once.)
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "corvil.h"
#include "platform/clock.h"
#include "platform/pseudo_terminal.h"

namespace {

const bool kTraceOn = setenv("CORVIL_DEBUG", "1", 1) == 0;

TEST(OpenTrace, FailedOpenNamesTheDeviceAndWhy) {
  ASSERT_TRUE(kTraceOn);
  platform::ScaledClock fast{50};
  platform::ScopedClock use_fast{fast};
  platform::PseudoTerminal silent;  // a serial line with no reader behind it
  const std::string silent_path = silent.slave_path();

  const struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::string>> environment;  // value "" unsets
    std::function<int32_t()> open;
    int32_t result;
    std::vector<std::string> lines;
  } cases[] = {
      {"missing serial device, no USB device named",
       {{"CORVIL_USB_DEVICE", ""}, {"COM1", "/nonexistent/corvil-tty"}},
       [] { return ic_init(0, 9600); },
       CORVIL_E_PORT,
       {"open USB reader failed: CORVIL_USB_DEVICE is not set",
        "open COM1 (/nonexistent/corvil-tty) failed: No such file or directory"}},
      {"USB device named but missing",
       {{"CORVIL_USB_DEVICE", "/nonexistent/corvil-usb"}, {"COM3", "/nonexistent/corvil-tty"}},
       [] { return ic_init(2, 9600); },
       CORVIL_E_PORT,
       {"open USB reader (/nonexistent/corvil-usb) failed: No such file or directory",
        "open COM3 (/nonexistent/corvil-tty) failed: No such file or directory"}},
      {"not a serial device",
       {{"CORVIL_USB_DEVICE", ""}, {"COM2", "/dev/null"}},
       [] { return auto_init(1, 9600); },
       CORVIL_E_PORT,
       {"open COM2 (/dev/null) failed: not a serial device"}},
      {"no reader on the line",
       {{"CORVIL_USB_DEVICE", ""}, {"COM1", silent_path}},
       [] { return ic_init(0, 9600); },
       CORVIL_E_TIMEOUT,
       {"COM1 (" + silent_path +
        "): asking the reader for its version failed: -132, no reply within the time limit"}},
      {"parallel device missing",
       {{"CORVIL_USB_DEVICE", ""}, {"PARPORT_378", "/nonexistent/parport"}},
       [] { return ic_init(888, 0); },
       CORVIL_E_PORT,
       {"open parallel port 0x378 (/nonexistent/parport) failed: No such file or directory",
        "parallel port 0x378: asking the reader for its version failed: -132"}},
      {"no parallel port at the base",
       {{"PARPORT_3BC", ""}},
       [] { return Init_45(0x3BC); },
       CORVIL_E_PORT,
       {"open parallel port 0x3BC failed: no parallel port has base address 0x3BC",
        "parallel port 0x3BC: finding the parallel mode failed: -132"}},
  };
  for (const Case& c : cases) {
    for (const auto& [name, value] : c.environment) {
      if (value.empty()) {
        unsetenv(name);
      } else {
        setenv(name, value.c_str(), 1);
      }
    }
    testing::internal::CaptureStderr();
    const int32_t result = c.open();
    const std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.result) << c.what;
    for (const std::string& line : c.lines) {
      EXPECT_NE(trace.find("[CORVIL_DEBUG] " + line), std::string::npos)
          << c.what << ": no line \"" << line << "\" in\n"
          << trace;
    }
  }
}

}  // namespace
