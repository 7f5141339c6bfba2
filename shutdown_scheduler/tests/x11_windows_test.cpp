// Closing host windows by exact title on a real (virtual) X server.
#include <gtest/gtest.h>

#include "host_windows.h"
#include "linux_x11_windows.h"
#include "platform/clock.h"
#include "xvfb_server.h"

namespace velmora {
namespace {

using testing::HostWindows;
using testing::HostWindowSetup;

const std::vector<std::string> kHostTitles = {"ostlen", "Menvara制作管理"};

// One Xvfb serves the whole suite. Windows and root properties live on that shared server, so each
// test has to clear away what it puts there.
class X11WindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new testing::XvfbServer; }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // Without an Xvfb the tests are skipped, not failed.
    if (server_->display_name().empty()) GTEST_SKIP() << "Xvfb did not start";
  }
  const std::string& display() const { return server_->display_name(); }

  static testing::XvfbServer* server_;
};

testing::XvfbServer* X11WindowsTest::server_ = nullptr;

TEST_F(X11WindowsTest, ClosesExactlyTheWindowsWithTheTitles) {
  struct Case {
    HostWindowSetup setup;
    bool closes;
  };
  const std::vector<Case> cases = {
      {{"ostlen"}, true},
      {{"Menvara制作管理"}, true},
      {{"ostlen", false}, true},                            // title only in WM_NAME
      {{"Menvara制作管理", true, true, true, true}, true},  // inside a frame
      {{"ostlen "}, false},
      {{"Ostlen"}, false},
      {{"Menvara制作管理 - 1"}, false},
      {{"ostlen", true, false}, false},  // does not take part in WM_DELETE_WINDOW
  };
  std::vector<HostWindowSetup> setups;
  // The order is kept, so window i of the host is case i of the table; the check of the closed
  // windows below relies on it.
  for (const Case& c : cases) setups.push_back(c.setup);
  HostWindows host(display(), setups);
  ASSERT_TRUE(host.ok());

  // The limit is far off: the closer returns as soon as the windows are gone.
  WindowCloseReport report = X11WindowCloser(display(), 20000).close_windows_titled(kHostTitles);
  EXPECT_TRUE(report.display_available);
  // The first four cases and the last one carry a wanted title, which makes five found. The last
  // does not take part in WM_DELETE_WINDOW, so only four are asked.
  EXPECT_EQ(report.found, 5);
  EXPECT_EQ(report.asked, 4);
  EXPECT_EQ(report.gone, 4);
  std::set<size_t> closed = host.closed();
  for (size_t i = 0; i < cases.size(); ++i) {
    // Checks both directions: a window that should close and did not fails, and so does one closed
    // by mistake.
    EXPECT_EQ(closed.count(i) == 1, cases[i].closes) << "\"" << cases[i].setup.title << "\" #" << i;
  }
}

TEST_F(X11WindowsTest, WindowThatStaysOpenDoesNotHoldTheCloserPastItsLimit) {
  HostWindowSetup stays{"ostlen"};
  // The window still gets the request but ignores it, so it counts as asked and never as gone.
  stays.honours_delete = false;
  HostWindows host(display(), {stays});
  ASSERT_TRUE(host.ok());
  // Two limits are at work: the closer gives up after 200 ms, and this one of 10000 ms only
  // catches a closer that keeps waiting. The wide gap keeps a slow machine from failing the test.
  platform::Deadline generous(10000);
  WindowCloseReport report = X11WindowCloser(display(), 200).close_windows_titled(kHostTitles);
  EXPECT_FALSE(generous.expired());
  EXPECT_EQ(report.asked, 1);
  EXPECT_EQ(report.gone, 0);
}

TEST_F(X11WindowsTest, WindowManagersClientListIsUsedWhenPresent) {
  HostWindows host(display(), {{"ostlen"}, {"ostlen"}});
  ASSERT_TRUE(host.ok());
  // Both windows have the wanted title but only number 1 is listed, so a count of 1 instead of 2
  // shows that the list was used.
  host.publish_client_list({1});
  WindowCloseReport report = X11WindowCloser(display()).close_windows_titled(kHostTitles);
  // Withdrawn before the checks, so that later tests on the shared server do not search an
  // outdated list.
  host.withdraw_client_list();
  EXPECT_EQ(report.found, 1);
  EXPECT_EQ(host.closed(), std::set<size_t>{1});
}

TEST_F(X11WindowsTest, FindingOnlyCountsAndMissingWindowsOrDisplaysAreSkipped) {
  HostWindows host(display(), {{"ostlen"}});
  ASSERT_TRUE(host.ok());
  WindowCloseReport found = X11WindowCloser(display()).find_windows_titled(kHostTitles);
  EXPECT_EQ(found.found, 1);
  // Finding must not send a close request, and the window must still be open afterwards.
  EXPECT_EQ(found.asked, 0);
  EXPECT_TRUE(host.closed().empty());

  WindowCloseReport none = X11WindowCloser(display()).close_windows_titled({"no such title"});
  EXPECT_TRUE(none.display_available);
  EXPECT_EQ(none.found, 0);

  // An unreachable display is told apart from a display without matches, which reports itself
  // available with zero found.
  WindowCloseReport no_display = X11WindowCloser(":65000").close_windows_titled(kHostTitles);
  EXPECT_FALSE(no_display.display_available);
}

}  // namespace
}  // namespace velmora
