/*
 * Checks the settings store against a plain QSettings on the same ini file: one side writes, the
 * other reads. Each fixture test has a temporary folder of its own, and the helpers open the key
 * or the file anew for each step, so no object carries a value from one step to the next. The
 * default path is checked apart, against XDG_CONFIG_HOME.
 */
#include "settings_store.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "qt_printers.h"

namespace velmora {
namespace {

class SettingsStoreTest : public ::testing::Test {
 protected:
  QString ini_path() const { return dir_.filePath(QStringLiteral("Brenmoor/Menvara.ini")); }
  SettingsKey open_key() const {
    std::optional<SettingsKey> key = SettingsStore(ini_path()).open();
    EXPECT_TRUE(key.has_value());
    return std::move(*key);
  }
  // QSettings can be neither copied nor moved; returning the temporary directly builds it in the
  // caller.
  QSettings raw() const { return QSettings(ini_path(), QSettings::IniFormat); }

  QTemporaryDir dir_;
};

TEST_F(SettingsStoreTest, OpeningCreatesTheFolderAndTheTimeIsEightRawBytes) {
  // Nothing has made the subfolder yet, so opening has to create it, and a new file reports the
  // time as missing rather than malformed.
  EXPECT_EQ(open_key().read_time().state, StoredTimeState::missing);
  EXPECT_TRUE(open_key().write_time(0.75));
  ASSERT_TRUE(QFile::exists(ini_path()));
  QVariant value = raw().value(QStringLiteral("VelmoraTime"));
  EXPECT_EQ(value.typeId(), QMetaType::QByteArray);
  // As a double, 0.75 is 0x3FE8000000000000; the bytes are stored lowest first, so e8 3f comes
  // last.
  EXPECT_EQ(value.toByteArray(), QByteArray::fromHex("000000000000e83f"));
  StoredTime time = open_key().read_time();
  EXPECT_EQ(time.state, StoredTimeState::valid);
  EXPECT_EQ(time.value, 0.75);
}

TEST_F(SettingsStoreTest, TimeValuesOfAnotherKindOrLengthAreMalformed) {
  // The first two hold a plausible time in the wrong kind; the other two are byte arrays of 4 and
  // 9 bytes where 8 are needed.
  const QVariant bad_values[] = {QVariant(QStringLiteral("0.5")), QVariant(0.5),
                                 QVariant(QByteArray(4, '\0')), QVariant(QByteArray(9, '\0'))};
  for (const QVariant& bad : bad_values) {
    raw().setValue(QStringLiteral("VelmoraTime"), bad);
    EXPECT_EQ(open_key().read_time().state, StoredTimeState::malformed)
        << bad.toString().toStdString();
  }
}

TEST_F(SettingsStoreTest, PasswordIsOneValueWhateverTheCaseOfItsName) {
  EXPECT_EQ(open_key().read_password(), QString());
  for (const char* stored_name : {"PassWord", "password", "PASSWORD"}) {
    {
      // The inner block destroys this object, which writes its changes out before the store opens
      // the file.
      QSettings settings = raw();
      settings.clear();
      settings.setValue(QLatin1String(stored_name), QStringLiteral("old"));
    }
    EXPECT_EQ(open_key().read_password(), "old") << stored_name;
    // Comma and equals sign have a meaning in ini files, so this text also proves that the value
    // is quoted properly.
    EXPECT_TRUE(open_key().write_password(QStringLiteral("new,with=marks")));
    QStringList keys = raw().childKeys();
    // Writing must replace the old spelling: "PassWord" may not remain beside "Password".
    EXPECT_EQ(keys, QStringList{QStringLiteral("Password")}) << stored_name;
    EXPECT_EQ(open_key().read_password(), "new,with=marks");
  }
}

TEST_F(SettingsStoreTest, KeyThatCannotBeCreatedDoesNotOpen) {
  // A plain file takes the folder's name, so creating the folder fails whatever rights the user
  // has.
  QFile blocker(dir_.filePath(QStringLiteral("not_a_folder")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  SettingsStore store(dir_.filePath(QStringLiteral("not_a_folder/Menvara.ini")));
  EXPECT_FALSE(store.open().has_value());
}

TEST_F(SettingsStoreTest, DefaultStoreIsUnderTheUsersConfigurationFolder) {
  QString config_home = qEnvironmentVariable("XDG_CONFIG_HOME");
  ASSERT_FALSE(config_home.isEmpty());
  EXPECT_EQ(SettingsStore().file_name(), config_home + QStringLiteral("/Brenmoor/Menvara.ini"));
}

}  // namespace
}  // namespace velmora
