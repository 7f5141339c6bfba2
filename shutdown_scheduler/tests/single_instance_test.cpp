// One scheduler per session: the election between starts, in-process.
#include "single_instance.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace velmora {
namespace {

using Claim = SingleInstance::Claim;

TEST(SingleInstance, SecondStartRaisesTheFirstAndOtherKeysAreApart) {
  QTemporaryDir runtime;
  SingleInstance first(runtime.path(), QStringLiteral("settings-a\n:0"));
  QSignalSpy raised(&first, &SingleInstance::raise_requested);
  ASSERT_EQ(first.claim(), Claim::first);

  SingleInstance second(runtime.path(), QStringLiteral("settings-a\n:0"));
  EXPECT_EQ(second.claim(), Claim::already_running);
  ASSERT_TRUE(raised.wait(5000));
  EXPECT_EQ(raised.count(), 1);

  // Another session, or another user's settings file: an instance of its own.
  SingleInstance other_session(runtime.path(), QStringLiteral("settings-a\n:1"));
  EXPECT_EQ(other_session.claim(), Claim::first);
  SingleInstance other_settings(runtime.path(), QStringLiteral("settings-b\n:0"));
  EXPECT_EQ(other_settings.claim(), Claim::first);
  EXPECT_EQ(raised.count(), 1);
}

TEST(SingleInstance, NameLeftByARunThatEndedIsTakenOver) {
  QTemporaryDir runtime;
  const QString key = QStringLiteral("settings\n:0");
  {
    SingleInstance ended(runtime.path(), key);
    ASSERT_EQ(ended.claim(), Claim::first);
  }
  SingleInstance probe(runtime.path(), key);
  // A crash leaves the socket file behind; a plain file stands in for it.
  QFile left_over(probe.socket_path());
  ASSERT_TRUE(left_over.open(QIODevice::WriteOnly));
  left_over.close();
  EXPECT_EQ(probe.claim(), Claim::first);
  SingleInstance next(runtime.path(), key);
  EXPECT_EQ(next.claim(), Claim::already_running);
}

TEST(SingleInstance, KeyNamesTheSettingsFileAndTheSession) {
  qputenv("XDG_SESSION_ID", "7");
  EXPECT_EQ(instance_key(QStringLiteral("/home/a/.config/Brenmoor/Menvara.ini")),
            QStringLiteral("/home/a/.config/Brenmoor/Menvara.ini\n7"));
  qunsetenv("XDG_SESSION_ID");
  EXPECT_FALSE(instance_key(QStringLiteral("x")).contains(QLatin1Char('7')));
}

}  // namespace
}  // namespace velmora
