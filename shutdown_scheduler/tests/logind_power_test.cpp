// The real D-Bus path of the power actions, against the fake logind on a
// private bus.
#include "logind_power.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDBusConnection>

#include "private_bus.h"
#include "qt_printers.h"

namespace velmora {
namespace {

// Gives each test its own bus. SetUp stops a test early when the daemon is not running, as there
// would be no address to connect to.
class LogindPowerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(bus_.address().isEmpty()) << "dbus-daemon did not start"; }
  // Qt keeps connections by name, and connecting again under a known name returns the old one.
  // Dropping it lets the next test reach its own bus.
  void TearDown() override { QDBusConnection::disconnectFromBus(connection_name_); }

  QDBusConnection connect_private_bus() {
    return QDBusConnection::connectToBus(bus_.address(), connection_name_);
  }

  testing::PrivateBus bus_;
  QString connection_name_ =
      QStringLiteral("velmora-test-%1").arg(::testing::UnitTest::GetInstance()->random_seed());
};

TEST_F(LogindPowerTest, EachModeMakesItsLogindCall) {
  struct Case {
    ShutdownMode mode;
    QStringList calls;
  };
  const Case cases[] = {
      {ShutdownMode::power_off, {QStringLiteral("PowerOff interactive=False")}},
      {ShutdownMode::restart, {QStringLiteral("Reboot interactive=False")}},
      {ShutdownMode::log_off,
       {QStringLiteral("GetSessionByPID %1").arg(getpid()),
        QStringLiteral("Terminate /org/freedesktop/login1/session/_3142")}},
  };
  ASSERT_TRUE(bus_.start_fake_logind());
  LogindPower power(connect_private_bus());
  // The fake's record is never cleared between cases, so the expected list grows with it: one call
  // after power off, two after restart, four after log off, which first looks up the session of
  // this process.
  QStringList expected;
  for (const Case& c : cases) {
    EXPECT_EQ(power.perform(c.mode), QString()) << static_cast<int>(c.mode);
    expected += c.calls;
    EXPECT_EQ(bus_.recorded_calls(), expected);
  }
}

TEST_F(LogindPowerTest, MissingServiceOrBusIsReportedNotHidden) {
  // The bus runs here but the fake logind was not started, so the call itself fails and perform()
  // returns the error text instead of an empty string.
  LogindPower without_service(connect_private_bus());
  EXPECT_TRUE(without_service.perform(ShutdownMode::power_off)
                  .startsWith(QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")));
  LogindPower without_bus(QDBusConnection::connectToBus(
      QStringLiteral("unix:path=/nonexistent/velmora-no-bus"), QStringLiteral("velmora-no-bus")));
  EXPECT_FALSE(without_bus.perform(ShutdownMode::restart).isEmpty());
  QDBusConnection::disconnectFromBus(QStringLiteral("velmora-no-bus"));
}

}  // namespace
}  // namespace velmora
