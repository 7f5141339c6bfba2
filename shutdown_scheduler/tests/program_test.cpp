// The velmora executable itself, run in dry-run mode (the test program's
// environment points every bus address at nothing, and the child inherits it).
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "qt_printers.h"

namespace velmora {
namespace {

constexpr int kRunLimitMs = 30000;  // generous: the machine may be busy

// The -1 stands for a run that never finished, so it cannot be mistaken for an exit code the tests
// expect.
struct ProgramRun {
  int exit_code = -1;
  QString output;
};

// Variables set for the run (an empty value removes the variable).
using Variables = std::vector<std::pair<const char*, const char*>>;

// Runs the program to its end with its own configuration folder and a controlled display
// environment. Leaving out the last argument selects the offscreen platform; passing an empty list
// leaves no platform chosen at all.
ProgramRun run_velmora(const QStringList& arguments, const QString& config_home,
                       const Variables& variables = {{"QT_QPA_PLATFORM", "offscreen"}}) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home);
  // The display variables of the surrounding desktop are dropped before the case's own are added,
  // so the result does not depend on where the tests run.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    environment.remove(QLatin1String(name));
  }
  for (const auto& [name, value] : variables) {
    // An empty value inserts nothing, so a name removed above stays unset.
    if (*value) environment.insert(QLatin1String(name), QString::fromUtf8(value));
  }
  process.setProcessEnvironment(environment);
  // Messages on standard output and standard error end up in one string, so the tests need not
  // know which one was used.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QStringLiteral(VELMORA_PROGRAM), arguments);
  if (!process.waitForFinished(kRunLimitMs)) {
    // A run past the limit is killed and waited for, then reported as -1 with whatever it had
    // printed.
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
  // The second case has a valid tick of 20 but lacks --dry-run; in the third, 61 is one past the
  // upper limit. Both are usage errors with exit code 2.
  const Case cases[] = {
      {{"--dry-run", "--press-ok", "--tick-ms", "20"}, 0, "would power off now"},
      {{"--tick-ms", "20", "--press-ok"}, 2, "--tick-ms needs a positive number and --dry-run"},
      {{"--dry-run", "--schedule-in", "61"}, 2, "--schedule-in needs a number from 0 to 60"},
  };
  for (const Case& c : cases) {
    // A new folder for each case means an ini file found there was made by this very run.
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

TEST(Program, WithoutADisplayTextsStillAnswerAndAStartSaysWhatIsMissing) {
  struct Case {
    QStringList arguments;
    Variables variables;
    int exit_code;
    const char* output;  // the whole output when it ends in a line end, else a part of it
  };
  // Exit code 3 means no usable display, and --dry-run does not lift that need. Help, version and
  // argument errors must come before the display check: the last case has no display either, yet
  // ends with 2.
  const Case cases[] = {
      {{},
       {},
       3,
       "velmora: no display to show the window on: DISPLAY is not set (run velmora inside the "
       "desktop session, or set DISPLAY, e.g. DISPLAY=:0)\n"},
      {{"--dry-run"},
       {{"DISPLAY", ":4242"}},
       3,
       "velmora: cannot open the X display \":4242\" named by DISPLAY (is its X server running, "
       "and may this user connect to it?)\n"},
      {{},
       {{"QT_QPA_PLATFORM", "wayland"}},
       3,
       "velmora: no display to show the window on: WAYLAND_DISPLAY is not set"},
      {{"--help"}, {}, 0, "--schedule-in <seconds>"},
      {{"--version"}, {}, 0, "velmora " VELMORA_TEST_VERSION "\n"},
      {{"--no-such-option"}, {}, 1, "Unknown option 'no-such-option'."},
      {{"--dry-run", "--schedule-in", "61"}, {}, 2, "--schedule-in needs a number from 0 to 60"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
    QTemporaryDir config_home;
    ProgramRun run = run_velmora(c.arguments, config_home.path(), c.variables);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output.toStdString();
    // The version text ends in a line end, so nothing else may be printed with it; the help text
    // is only searched for its fragment.
    QString expected = QString::fromUtf8(c.output);
    if (expected.endsWith(QLatin1Char('\n'))) {
      EXPECT_EQ(run.output, expected);
    } else {
      EXPECT_TRUE(run.output.contains(expected)) << run.output.toStdString();
    }
    // Qt's own failure message speaks of platform plugins, so this shows that the program answered
    // before Qt gave up.
    EXPECT_FALSE(run.output.contains(QLatin1String("plugin"))) << run.output.toStdString();
  }
}

}  // namespace
}  // namespace velmora
