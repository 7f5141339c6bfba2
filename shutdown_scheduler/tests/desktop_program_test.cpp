// The velmora program on a private X server, as a user meets it: with a
// notification area, without one, with one that comes and goes while the
// program waits, and started twice. The program runs in dry-run mode with
// fast ticks, scheduled a minute ahead so that no farewell starts; with
// VELMORA_DEBUG it says on standard error where its window went.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>

#include "x11_top_windows.h"
#include "xvfb_server.h"

namespace velmora {
namespace {

constexpr int kWaitMs = 20000;  // generous: the machine may be busy
constexpr int kSettleMs = 300;
const std::string kFormTitle = "自动关机监控程序";
const char kToTray[] = "velmora: window hidden to the tray icon";
const char kToTaskBar[] = "velmora: window minimized to the task bar";
const char kShown[] = "velmora: window shown";

// A started program whose output is read as it comes.
class Started {
 public:
  Started(const QString& program, const QStringList& arguments,
          const QProcessEnvironment& environment) {
    process_.setProcessEnvironment(environment);
    process_.start(program, arguments);
  }
  ~Started() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(kWaitMs)) process_.kill();
    process_.waitForFinished(kWaitMs);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  // Waits until `text` has appeared `times` times on the channel.
  bool wait_for(const char* text, QProcess::ProcessChannel channel, int times = 1) {
    QDeadlineTimer deadline(kWaitMs);
    for (;;) {
      read_all();
      QByteArray& seen = channel == QProcess::StandardOutput ? out_ : err_;
      if (seen.count(text) >= times) return true;
      if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) return false;
      process_.setReadChannel(channel);  // the channel waitForReadyRead waits on
      process_.waitForReadyRead(int(deadline.remainingTime()));
    }
  }
  bool wait_for_line(const char* text, int times = 1) {
    return wait_for(text, QProcess::StandardError, times);
  }
  void stop() {
    process_.terminate();
    process_.waitForFinished(kWaitMs);
  }
  QProcess& process() { return process_; }
  QString errors() {
    read_all();
    return QString::fromUtf8(err_);
  }
  QByteArray output() {
    read_all();
    return out_;
  }

 private:
  void read_all() {
    out_ += process_.readAllStandardOutput();
    err_ += process_.readAllStandardError();
  }
  QProcess process_;
  QByteArray out_;
  QByteArray err_;
};

class DesktopProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (xvfb_.display_name().empty()) GTEST_SKIP() << "Xvfb did not start";
    environment_ = QProcessEnvironment::systemEnvironment();
    environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment_.insert(QStringLiteral("DISPLAY"), QString::fromStdString(xvfb_.display_name()));
    environment_.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
    environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    environment_.insert(QStringLiteral("VELMORA_DEBUG"), QStringLiteral("1"));
  }

  std::unique_ptr<Started> start_velmora() {
    return std::make_unique<Started>(
        QStringLiteral(VELMORA_PROGRAM),
        QStringList{"--dry-run", "--schedule-in", "60", "--press-ok", "--tick-ms", "50"},
        environment_);
  }
  std::unique_ptr<Started> start_tray() {
    auto tray =
        std::make_unique<Started>(QStringLiteral(VELMORA_TEST_TRAY), QStringList{}, environment_);
    EXPECT_TRUE(tray->wait_for("ready", QProcess::StandardOutput));
    return tray;
  }
  std::optional<bool> form_mapped() const {
    return testing::top_window_mapped(xvfb_.display_name(), kFormTitle);
  }

  testing::XvfbServer xvfb_;
  QTemporaryDir config_;
  QTemporaryDir runtime_;
  QProcessEnvironment environment_;
};

TEST_F(DesktopProgramTest, TrayIsAskedForAtHidingAndFollowedWhileWaiting) {
  auto velmora = start_velmora();
  ASSERT_TRUE(velmora->wait_for_line(kToTaskBar)) << velmora->errors().toStdString();
  EXPECT_EQ(form_mapped(), true) << "without a tray the window stays on the screen";

  auto tray = start_tray();
  ASSERT_TRUE(velmora->wait_for_line(kToTray)) << velmora->errors().toStdString();
  EXPECT_TRUE(tray->wait_for("docked", QProcess::StandardOutput));
  EXPECT_EQ(form_mapped(), false);

  tray->stop();  // the tray goes away: the program must stay reachable
  ASSERT_TRUE(velmora->wait_for_line(kToTaskBar, 2)) << velmora->errors().toStdString();
  EXPECT_EQ(form_mapped(), true);
  EXPECT_EQ(velmora->process().state(), QProcess::Running);
}

TEST_F(DesktopProgramTest, SecondStartBringsTheFirstForwardAndEnds) {
  auto tray = start_tray();
  auto first = start_velmora();
  ASSERT_TRUE(first->wait_for_line(kToTray)) << first->errors().toStdString();
  EXPECT_EQ(form_mapped(), false);

  Started second(QStringLiteral(VELMORA_PROGRAM), {"--dry-run", "--press-ok"}, environment_);
  ASSERT_TRUE(second.process().waitForFinished(kWaitMs));
  EXPECT_EQ(second.process().exitCode(), 0);
  EXPECT_EQ(second.output(),
            "velmora: already running in this session; its window was brought forward\n");
  ASSERT_TRUE(first->wait_for_line(kShown)) << first->errors().toStdString();
  EXPECT_EQ(form_mapped(), true);
  EXPECT_TRUE(tray->wait_for("docked", QProcess::StandardOutput));
  // The second start ended before making an icon; a second one would be in by now.
  tray->process().waitForReadyRead(kSettleMs);
  EXPECT_EQ(tray->output().count("docked"), 1) << "one icon, one schedule";
}

}  // namespace
}  // namespace velmora
