// The program's two backends end to end: real X11 windows on a private Xvfb
// and the fake logind on a private bus, driven through the farewell of the
// main form; and the dry run, which must leave both alone.
#include "desktop_actions.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include "fakes.h"
#include "host_windows.h"
#include "main_form.h"
#include "password_guard.h"
#include "private_bus.h"
#include "qt_printers.h"
#include "settings_store.h"
#include "xvfb_server.h"

namespace velmora {
namespace {

// Gives each test its own X server and message bus, so recorded calls and closed windows come from
// that test alone. Without Xvfb the tests are skipped, while a fake logind that does not start is
// a failure.
class DesktopActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (xvfb_.display_name().empty()) GTEST_SKIP() << "Xvfb did not start";
    ASSERT_TRUE(bus_.start_fake_logind());
  }
  // Qt keeps connections by name, and connectToBus() would return the existing one; dropping it
  // lets the next test reach its own new bus under the same name.
  void TearDown() override { QDBusConnection::disconnectFromBus(kConnection); }

  const QString kConnection = QStringLiteral("velmora-desktop-test");
  testing::XvfbServer xvfb_;
  testing::PrivateBus bus_;
};

// Drives the form by calling its timer handlers directly, with a fake clock, so the farewell takes
// no real time. The third window's title merely begins like a host title and must stay open, which
// checks that titles are matched in full.
TEST_F(DesktopActionsTest, FarewellClosesTheHostWindowsThenRestartsThroughLogind) {
  testing::HostWindows host(xvfb_.display_name(),
                            {{"ostlen"}, {"Menvara制作管理"}, {"Menvara制作管理 (2)"}});
  ASSERT_TRUE(host.ok());
  DesktopActions actions(QDBusConnection::connectToBus(bus_.address(), kConnection),
                         xvfb_.display_name());
  QTemporaryDir dir;
  SettingsStore store(dir.filePath(QStringLiteral("Menvara.ini")));
  testing::FakeClock clock(QDateTime(QDate(2026, 3, 10), QTime(22, 0, 0, 500)));
  testing::FakeDialogs dialogs;
  PasswordGuard passwords(DigestCost::minimal());
  TfMain form({clock, store, dialogs, actions, passwords, {}, 0});  // {}: a tray is there
  form.show();
  // The third radio button is index 2, ShutdownMode::restart, hence the Reboot call expected at
  // the end.
  form.findChild<QRadioButton*>(QStringLiteral("rgModeItem2"))->click();
  form.findChild<QPushButton*>(QStringLiteral("bOK"))->click();
  // Two seconds on the fake clock bring the scheduled time, and the next Timer1Timer() starts the
  // farewell.
  clock.advance_ms(2000);
  form.Timer1Timer();
  ASSERT_TRUE(form.shutdown_started());
  // The first kFarewellSteps ticks must leave the windows and logind alone; the action comes with
  // the tick after them.
  for (int tick = 0; tick < kFarewellSteps; ++tick) form.Timer3Timer();
  EXPECT_TRUE(host.closed().empty());
  EXPECT_TRUE(bus_.recorded_calls().isEmpty());

  form.Timer3Timer();
  // The numbers are positions in the window list above: both exact titles closed, "(2)" not.
  EXPECT_EQ(host.closed(), (std::set<size_t>{0, 1}));
  EXPECT_EQ(bus_.recorded_calls(), QStringList{QStringLiteral("Reboot interactive=False")});
}

TEST_F(DesktopActionsTest, DryRunOnlyReports) {
  testing::HostWindows host(xvfb_.display_name(), {{"ostlen"}, {"Menvara制作管理"}});
  ASSERT_TRUE(host.ok());
  QString report;
  QTextStream out(&report);
  // Gets a display but no bus connection: it looks for the windows to count them, and the checks
  // below confirm that none was closed and no logind call was made.
  DryRunActions actions(out, xvfb_.display_name());
  actions.close_host_windows({QStringLiteral("ostlen"), QStringLiteral("Menvara制作管理")});
  actions.end_session(ShutdownMode::log_off);
  EXPECT_TRUE(report.contains(QStringLiteral("2 found"))) << report.toStdString();
  EXPECT_TRUE(report.contains(QStringLiteral("would log off"))) << report.toStdString();
  EXPECT_TRUE(host.closed().empty());
  EXPECT_TRUE(bus_.recorded_calls().isEmpty());
}

}  // namespace
}  // namespace velmora
