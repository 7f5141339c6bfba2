// The velmora executable itself, run in dry-run mode (the test program's
// environment points every bus address at nothing, and the child inherits it).
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "qt_printers.h"

namespace velmora {
namespace {

constexpr int kRunLimitMs = 30000;  // generous: the machine may be busy

struct ProgramRun {
  int exit_code = -1;
  QString output;
};

ProgramRun run_velmora(const QStringList& arguments, const QString& config_home) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home);
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.remove(QStringLiteral("DISPLAY"));
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QStringLiteral(VELMORA_PROGRAM), arguments);
  if (!process.waitForFinished(kRunLimitMs)) {
    process.kill();
    process.waitForFinished(kRunLimitMs);
    return {-1, QString::fromUtf8(process.readAll())};
  }
  return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

TEST(Program, DryRunGoesThroughTheFarewellAndOnlyReports) {
  struct Case {
    QStringList arguments;
    int exit_code;
    const char* output;
  };
  const Case cases[] = {
      {{"--dry-run", "--press-ok", "--tick-ms", "20"}, 0, "would power off now"},
      {{"--tick-ms", "20", "--press-ok"}, 2, "--tick-ms needs a positive number and --dry-run"},
      {{"--dry-run", "--schedule-in", "61"}, 2, "--schedule-in needs a number from 0 to 60"},
  };
  for (const Case& c : cases) {
    QTemporaryDir config_home;
    ProgramRun run = run_velmora(c.arguments, config_home.path());
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String(c.output))) << run.output.toStdString();
    if (c.exit_code == 0) {
      EXPECT_TRUE(run.output.contains(QLatin1String("no X11 display, skipped")));
      EXPECT_TRUE(QFile::exists(config_home.filePath(QStringLiteral("Brenmoor/Menvara.ini"))));
    }
  }
}

}  // namespace
}  // namespace velmora
