// The menu entry and the autostart entry as a Chinese desktop lists them,
// and as the desktop's own checker reads them.
#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "qt_printers.h"

namespace velmora {
namespace {

const char* const kEntries[] = {"velmora.desktop", "velmora-autostart.desktop"};

QString entry_path(const char* name) {
  return QStringLiteral(VELMORA_DATA_DIR "/") + QLatin1String(name);
}

// The keys of the [Desktop Entry] group.
QMap<QString, QString> desktop_entry(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
  QMap<QString, QString> keys;
  bool in_group = false;
  for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
    if (line.startsWith(QLatin1Char('['))) {
      in_group = line == QLatin1String("[Desktop Entry]");
    } else if (in_group && line.contains(QLatin1Char('='))) {
      qsizetype equals = line.indexOf(QLatin1Char('='));
      keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
  }
  return keys;
}

TEST(DesktopEntries, ChineseDesktopsShowTheProgramsChineseTitleAndComment) {
  for (const char* name : kEntries) {
    SCOPED_TRACE(name);
    QMap<QString, QString> keys = desktop_entry(entry_path(name));
    EXPECT_EQ(keys.value(QStringLiteral("Name[zh_CN]")), QStringLiteral("自动关机监控程序"));
    QString comment = keys.value(QStringLiteral("Comment[zh_CN]"));
    EXPECT_FALSE(comment.isEmpty());
    EXPECT_FALSE(comment.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
        << comment.toStdString();
    EXPECT_EQ(keys.value(QStringLiteral("Name")), QStringLiteral("Velmora"));
  }
}

TEST(DesktopEntries, PassTheDesktopFileChecker) {
  QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
  if (validator.isEmpty()) GTEST_SKIP() << "desktop-file-validate is not installed";
  for (const char* name : kEntries) {
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(validator, {entry_path(name)});
    ASSERT_TRUE(check.waitForFinished(30000)) << name;
    QString said = QString::fromUtf8(check.readAll());
    EXPECT_EQ(check.exitCode(), 0) << name << ": " << said.toStdString();
    EXPECT_EQ(said, QString()) << name;  // not even a hint or a warning
  }
}

}  // namespace
}  // namespace velmora
