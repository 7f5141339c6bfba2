// velmora: shuts the computer down at a stored time of day.
//
//   velmora                 acts for real (logind on the system bus, X11 windows)
//   velmora --dry-run       touches nothing; prints what it would do and ends
//
// Options for trying it out or recording it (the demo uses them):
//   --schedule-in N         move the seconds bar to N once shown (N = 0 to 60), as a user would
//   --press-ok              press OK once shown, so the program goes to the tray
//   --tick-ms N             timer period in ms instead of 1000 (with --dry-run only)
//   --screenshot-dir DIR    save page0.png once shown and farewell.png during the countdown
#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDir>
#include <QPixmap>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "app_clock.h"
#include "desktop_actions.h"
#include "input_query.h"
#include "main_form.h"
#include "password_guard.h"
#include "settings_store.h"
#include "user_dialogs.h"

namespace {

constexpr int kDefaultTickMs = 1000;
constexpr int kFarewellShotStep = 5;
constexpr int kMaxScheduleSeconds = 60;

struct Options {
  bool dry_run = false;
  bool press_ok = false;
  int schedule_in_s = -1;  // -1: leave the bars alone
  int tick_ms = kDefaultTickMs;
  QString screenshot_dir;
};

bool parse_options(const QApplication& app, Options& options) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Shuts the computer down at a stored time."));
  parser.addHelpOption();
  QCommandLineOption dry_run(QStringLiteral("dry-run"),
                             QStringLiteral("Touch nothing; print what would be done."));
  QCommandLineOption press_ok(QStringLiteral("press-ok"),
                              QStringLiteral("Press OK once shown (go to the tray)."));
  QCommandLineOption schedule(QStringLiteral("schedule-in"),
                              QStringLiteral("Move the seconds bar to this value once shown."),
                              QStringLiteral("seconds"));
  QCommandLineOption tick(QStringLiteral("tick-ms"),
                          QStringLiteral("Timer period in ms (dry run only)."),
                          QStringLiteral("ms"));
  QCommandLineOption shots(QStringLiteral("screenshot-dir"),
                           QStringLiteral("Save screenshots of both pages here."),
                           QStringLiteral("dir"));
  parser.addOptions({dry_run, press_ok, schedule, tick, shots});
  parser.process(app);
  options.dry_run = parser.isSet(dry_run);
  options.press_ok = parser.isSet(press_ok);
  options.screenshot_dir = parser.value(shots);
  if (parser.isSet(schedule)) {
    bool ok = false;
    options.schedule_in_s = parser.value(schedule).toInt(&ok);
    if (!ok || options.schedule_in_s < 0 || options.schedule_in_s > kMaxScheduleSeconds) {
      std::fprintf(stderr, "velmora: --schedule-in needs a number from 0 to 60\n");
      return false;
    }
  }
  if (parser.isSet(tick)) {
    bool ok = false;
    int value = parser.value(tick).toInt(&ok);
    if (!ok || value <= 0 || !options.dry_run) {
      std::fprintf(stderr, "velmora: --tick-ms needs a positive number and --dry-run\n");
      return false;
    }
    options.tick_ms = value;
  }
  return true;
}

void save_screenshot(QWidget& form, const QString& dir, const QString& name) {
  QDir().mkpath(dir);
  QString path = QDir(dir).filePath(name);
  if (!form.grab().save(path, "PNG")) {
    std::fprintf(stderr, "velmora: cannot save %s\n", qPrintable(path));
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QLatin1String(velmora::kApplication));
  QApplication::setOrganizationName(QLatin1String(velmora::kOrganisation));
  // The form hides to the tray; the program ends only through program_end.
  QApplication::setQuitOnLastWindowClosed(false);

  Options options;
  if (!parse_options(app, options)) return 2;

  QTextStream out(stdout);
  std::unique_ptr<velmora::SystemActions> actions;
  if (options.dry_run) {
    actions = std::make_unique<velmora::DryRunActions>(out);
  } else {
    actions = std::make_unique<velmora::DesktopActions>(QDBusConnection::systemBus());
  }

  velmora::SystemAppClock clock;
  velmora::SettingsStore settings;
  velmora::PasswordGuard passwords;
  velmora::TfMyInputQuery query;
  velmora::WidgetDialogs dialogs(query, nullptr);
  velmora::FormServices services{clock,          settings,
                                 dialogs,        *actions,
                                 passwords,      QSystemTrayIcon::isSystemTrayAvailable(),
                                 options.tick_ms};
  velmora::TfMain form(services);
  QObject::connect(&form, &velmora::TfMain::program_end, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);

  if (!options.screenshot_dir.isEmpty()) {
    QObject::connect(&form, &velmora::TfMain::farewell_step, &form, [&](int step) {
      if (step == kFarewellShotStep) {
        save_screenshot(form, options.screenshot_dir, QStringLiteral("farewell.png"));
      }
    });
  }
  form.show();
  QTimer::singleShot(options.tick_ms / 2, &form, [&] {
    if (options.schedule_in_s >= 0) {
      form.findChild<QSlider*>(QStringLiteral("TrackBar1"))->setValue(0);
      form.findChild<QSlider*>(QStringLiteral("TrackBar2"))->setValue(0);
      form.findChild<QSlider*>(QStringLiteral("TrackBar3"))->setValue(options.schedule_in_s);
    }
    if (!options.screenshot_dir.isEmpty()) {
      save_screenshot(form, options.screenshot_dir, QStringLiteral("page0.png"));
    }
    if (options.press_ok) form.bOKClick();
  });
  return app.exec();
}
