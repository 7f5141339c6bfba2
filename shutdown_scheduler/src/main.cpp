// velmora: shuts the computer down at a stored time of day.
//
//   velmora                 acts for real (logind on the system bus, X11 windows)
//   velmora --dry-run       touches nothing; prints what it would do and ends
//   velmora --help | --version   work without a display
//
// One instance per user session: a second start brings the first one's
// window forward and ends.
//
// Options for trying it out or recording it (the demo uses them):
//   --schedule-in N         move the seconds bar to N once shown (N = 0 to 60), as a user would
//   --press-ok              press OK once shown, so the program goes to the tray
//   --tick-ms N             timer period in ms instead of 1000 (with --dry-run only)
//   --screenshot-dir DIR    save page0.png once shown, desktop.png (the whole screen)
//                           after --press-ok, and farewell.png during the countdown
#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "app_clock.h"
#include "desktop_actions.h"
#include "display_check.h"
#include "main_form.h"
#include "password_guard.h"
#include "program_window.h"
#include "qt_translations.h"
#include "settings_store.h"
#include "single_instance.h"

namespace {

constexpr int kDefaultTickMs = 1000;
constexpr int kFarewellShotStep = 5;
constexpr int kMaxScheduleSeconds = 60;
// Time for a tray to take the icon in and draw it before the screen is saved.
constexpr int kDesktopShotDelayMs = 700;
constexpr int kExitNoDisplay = 3;
constexpr char kProgramName[] = "velmora";

struct Options {
  bool dry_run = false;
  bool press_ok = false;
  int schedule_in_s = -1;  // -1: leave the bars alone
  int tick_ms = kDefaultTickMs;
  QString screenshot_dir;
};

bool parse_options(const QCoreApplication& app, Options& options) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Shuts the computer down at a stored time. One instance per session: a "
                     "second start brings the running one's window forward."));
  parser.addHelpOption();
  parser.addVersionOption();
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
                           QStringLiteral("Save screenshots of both pages (and of the whole "
                                          "screen after --press-ok) here."),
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

void save_picture(const QPixmap& picture, const QString& dir, const QString& name) {
  QDir().mkpath(dir);
  QString path = QDir(dir).filePath(name);
  if (picture.isNull() || !picture.save(path, "PNG")) {
    std::fprintf(stderr, "velmora: cannot save %s\n", qPrintable(path));
  }
}

void save_screenshot(QWidget& form, const QString& dir, const QString& name) {
  save_picture(form.grab(), dir, name);
}

// The whole screen: where the form went (tray icon, or the minimized window).
void save_desktop_shot(const QString& dir) {
  QScreen* screen = QGuiApplication::primaryScreen();
  save_picture(screen ? screen->grabWindow(0) : QPixmap(), dir, QStringLiteral("desktop.png"));
}

void name_application() {
  QCoreApplication::setApplicationName(QLatin1String(kProgramName));
  QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
  QCoreApplication::setOrganizationName(QLatin1String(velmora::kOrganisation));
}

bool debug_enabled() {
  QByteArray value = qgetenv("VELMORA_DEBUG");
  return !value.isEmpty() && value != "0";
}

bool asks_only_for_text(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const QByteArray argument(argv[i]);
    if (argument == "-h" || argument == "--help" || argument == "--help-all" || argument == "-v" ||
        argument == "--version") {
      return true;
    }
  }
  return false;
}

// Without a display: --help and --version still answer, wrong options are
// still named, and a start says in one line what is missing.
int run_without_display(int argc, char** argv, const QString& problem) {
  QCoreApplication app(argc, argv);
  name_application();
  Options options;
  if (!parse_options(app, options)) return 2;  // --help and --version end in there
  std::fprintf(stderr, "velmora: %s\n", qPrintable(problem));
  return kExitNoDisplay;
}

}  // namespace

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QString problem = velmora::display_problem(arguments);
  if (!problem.isEmpty() || asks_only_for_text(argc, argv)) {
    if (problem.isEmpty()) problem = QStringLiteral("no display");  // not reached: text only
    return run_without_display(argc, argv, problem);
  }

  QApplication app(argc, argv);
  name_application();
  // The form hides to the tray; the program ends only through program_end.
  QApplication::setQuitOnLastWindowClosed(false);
  velmora::install_qt_translations(app, QLocale::system());

  Options options;
  if (!parse_options(app, options)) return 2;

  velmora::SettingsStore settings;
  velmora::SingleInstance instance(velmora::instance_key(settings.file_name()));
  if (instance.claim() == velmora::SingleInstance::Claim::already_running) {
    std::printf("velmora: already running in this session; its window was brought forward\n");
    return 0;
  }

  QTextStream out(stdout);
  std::unique_ptr<velmora::SystemActions> actions;
  if (options.dry_run) {
    actions = std::make_unique<velmora::DryRunActions>(out);
  } else {
    actions = std::make_unique<velmora::DesktopActions>(QDBusConnection::systemBus());
  }

  velmora::SystemAppClock clock;
  velmora::PasswordGuard passwords;
  velmora::ProgramWindow window(clock, settings, *actions, passwords,
                                &QSystemTrayIcon::isSystemTrayAvailable, options.tick_ms);
  velmora::TfMain& form = window.form();
  QObject::connect(&form, &velmora::TfMain::program_end, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  QObject::connect(&instance, &velmora::SingleInstance::raise_requested, &form,
                   &velmora::TfMain::TrayIcon1Click);
  if (debug_enabled()) {
    QObject::connect(&form, &velmora::TfMain::placed, [](velmora::Placement placement) {
      const char* where = placement == velmora::Placement::tray       ? "hidden to the tray icon"
                          : placement == velmora::Placement::task_bar ? "minimized to the task bar"
                                                                      : "shown";
      std::fprintf(stderr, "velmora: window %s\n", where);
    });
  }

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
    if (options.press_ok) {
      form.bOKClick();
      if (!options.screenshot_dir.isEmpty()) {
        QTimer::singleShot(kDesktopShotDelayMs, &form,
                           [&] { save_desktop_shot(options.screenshot_dir); });
      }
    }
  });
  return app.exec();
}
