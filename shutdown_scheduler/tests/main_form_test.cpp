// The main form driven as a user and its timers would drive it, with a clock
// set by hand and timers that tick only when the test says so.
#include "main_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <functional>

#include "fakes.h"
#include "form_timer.h"
#include "password_guard.h"
#include "qt_printers.h"
#include "scoped_time_zone.h"
#include "settings_store.h"

namespace velmora {
namespace {

using testing::FakeClock;
using testing::FakeDialogs;
using testing::PromptAnswer;
using testing::RecordingActions;

const QString kPasswordPrompt = QStringLiteral("输入密码|请输入您的密码：|");
const QString kWrongPasswordNotice = QStringLiteral("提示信息|密码输入错误!");
const QString kUnreadableTime = QStringLiteral(
    "保存的关机时间无法读取，现在没有安排关机。\n请用滑块设置多久之后关机，再按“确定”保存。");
const QString kChooseATime =
    QStringLiteral("还没有设置关机时间：请先用滑块设置多久之后关机，再按“确定”。");

// Holds the form together with the fakes it is given. Tests set up the stored values first, call
// start(), and then move the clock and call the timer handlers by hand.
class MainFormTest : public ::testing::Test {
 protected:
  // A quarter second past the full second, as a real timer tick would be.
  const QDateTime kStart{QDate(2026, 3, 10), QTime(10, 0, 0, 250)};
  MainFormTest() : clock_(kStart) {}

  // May be called repeatedly in one test: each call replaces the form and its spy, while the
  // clock, settings and dialogs carry over. The tray is passed as a callback that reads tray_, so
  // a test can change the answer while the form is running.
  void start(bool tray_available = true) {
    tray_ = tray_available;
    FormServices services{clock_, store_, dialogs_, actions_, passwords_, [this] { return tray_; },
                          0};
    form_ = std::make_unique<TfMain>(services);
    // Created before the form is shown, so an end signal sent during showing would be counted too.
    end_spy_ = std::make_unique<QSignalSpy>(form_.get(), &TfMain::program_end);
    form_->show();
  }

  // Controls are found by object name, so renaming one in the form breaks these tests. A missing
  // one is reported by name here, before the caller uses the null pointer.
  template <typename T>
  T* child(const char* name) const {
    T* found = form_->findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QString text_of(const char* label) const { return child<QLabel>(label)->text(); }
  FormTimer* timer(const char* name) const { return child<FormTimer>(name); }
  QSlider* bar(const char* name) const { return child<QSlider>(name); }

  void store_time(const char* hh_mm_ss) {
    ASSERT_TRUE(store_.open()->write_time(*parse_time_of_day(QString::fromLatin1(hh_mm_ss))));
  }
  QString stored_time() const {
    StoredTime stored = store_.open()->read_time();
    if (stored.state != StoredTimeState::valid) return QStringLiteral("<none>");
    return format_moment(stored.value).mid(11);
  }
  // With as_digest false the password is written as plain text, the old form of the value that the
  // guard must still accept.
  void store_password(const QString& password, bool as_digest) {
    ASSERT_TRUE(store_.open()->write_password(as_digest ? *passwords_.digest(password) : password));
  }
  // The returned temporary writes its changes to the file when it is destroyed, at the end of the
  // caller's statement, so a store opened afterwards sees them.
  QSettings raw_settings() const { return QSettings(ini_path_, QSettings::IniFormat); }

  // Stored time passed and the form in the tray: the next Timer1 tick starts the farewell.
  void reach_farewell() {
    // Set back on every call, since the farewell test comes here once per mode. From 10:00:00.250
    // the 6000 ms lead to 10:00:06.250, past the stored 10:00:05.
    clock_ = FakeClock(kStart);
    store_time("10:00:05");
    start();
    child<QPushButton>("bOK")->click();
    ASSERT_TRUE(form_->in_tray());
    clock_.advance_ms(6000);
    form_->Timer1Timer();
    ASSERT_TRUE(form_->shutdown_started());
  }

  // The order of these members matters. The path needs the directory and the store needs the path,
  // while the form comes after everything it uses and so is destroyed before it.
  QTemporaryDir dir_;
  QString ini_path_ = dir_.filePath(QStringLiteral("Menvara.ini"));
  SettingsStore store_{ini_path_};
  FakeClock clock_;
  FakeDialogs dialogs_;
  RecordingActions actions_;
  PasswordGuard passwords_{DigestCost::minimal()};
  bool tray_ = true;  // whether a notification area is there, asked when hiding
  std::unique_ptr<TfMain> form_;
  std::unique_ptr<QSignalSpy> end_spy_;
};

TEST_F(MainFormTest, ControlsCarryTheirNamesAndTexts) {
  start();
  EXPECT_EQ(form_->objectName(), "fMain");
  EXPECT_EQ(form_->windowTitle(), "自动关机监控程序");
  EXPECT_EQ(form_->size(), QSize(388, 332));
  EXPECT_EQ(child<QPushButton>("bOK")->text(), "确定(&O)");
  EXPECT_EQ(child<QPushButton>("bExit")->text(), "退出(&E)");
  EXPECT_EQ(child<QPushButton>("Button1")->text(), "退出");
  EXPECT_EQ(child<QLabel>("Image3")->pixmap().size(), QSize(83, 40));
  EXPECT_EQ(child<QLabel>("Image1")->pixmap().size(), QSize(388, 242));
  EXPECT_EQ(bar("TrackBar1")->maximum(), 24);
  EXPECT_EQ(bar("TrackBar3")->maximum(), 60);
  EXPECT_TRUE(child<QRadioButton>("rgModeItem0")->isChecked());
  EXPECT_EQ(form_->mode(), ShutdownMode::power_off);
  // Timer2 refreshes the display while the form is shown; Timer3 drives the farewell countdown and
  // must stay off until then.
  EXPECT_TRUE(timer("Timer2")->enabled());
  EXPECT_FALSE(timer("Timer3")->enabled());
  EXPECT_EQ(child<QSystemTrayIcon>("TrayIcon1")->contextMenu()->defaultAction()->objectName(),
            "N1");
}

TEST_F(MainFormTest, WithBarsAtZeroOkStoresNowAndTheFarewellStartsWithinASecond) {
  start();
  // FormCreate: the shutdown text is the current time while the bars are 0.
  EXPECT_EQ(text_of("lNowTime"), "2026-03-10 10:00:00");
  EXPECT_EQ(stored_time(), "<none>");
  form_->bOKClick();
  EXPECT_TRUE(form_->in_tray());
  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(timer("Timer1")->enabled());
  // The clock stands a quarter second past 10:00:00, so the stored second may be that one or the
  // next. The tick at 10:00:01.250 is past both.
  QString stored = stored_time();
  EXPECT_TRUE(stored == "10:00:00" || stored == "10:00:01") << stored.toStdString();

  clock_.advance_ms(1000);
  form_->Timer1Timer();
  EXPECT_TRUE(form_->shutdown_started());
  EXPECT_TRUE(form_->exit_allowed());
  EXPECT_TRUE(form_->isVisible());
  EXPECT_EQ(child<QStackedWidget>("nbMain")->currentIndex(), kPageEnd);
  EXPECT_TRUE(timer("Timer3")->enabled());
  EXPECT_FALSE(timer("Timer1")->enabled());
}

// A tick before the stored moment must refresh the current time but neither show the form nor
// start the farewell, and the planned moment must stay where it was.
TEST_F(MainFormTest, HiddenFormWaitsWhileTheMomentIsAhead) {
  store_time("12:00:00");
  start();
  form_->bOKClick();
  clock_.advance_ms(60000);
  form_->Timer1Timer();
  EXPECT_FALSE(form_->shutdown_started());
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(text_of("lNowTime"), "2026-03-10 10:01:00");
  EXPECT_EQ(text_of("lShutDownTime"), "2026-03-10 12:00:00");
}

TEST_F(MainFormTest, ShutdownInsideTheHourSkippedByTheClockChangeStillHappens) {
  // In Berlin 02:30 does not exist on 2026-03-29: the clocks go from 02:00 to 03:00.
  testing::ScopedTimeZone berlin("Europe/Berlin");
  // Built after the zone is set, so that this local time is read as Berlin time.
  clock_ = FakeClock(QDateTime(QDate(2026, 3, 28), QTime(23, 0, 0, 250)));
  store_time("02:30:00");
  start();
  EXPECT_EQ(text_of("lShutDownTime"), "2026-03-29 02:30:00");
  child<QPushButton>("bOK")->click();
  ASSERT_TRUE(form_->in_tray());
  clock_.advance_ms(3 * 3600 * 1000);  // the clock reads 03:00:00, just past the skip
  form_->Timer1Timer();
  EXPECT_TRUE(form_->shutdown_started());
}

// A stored time has no date, so showing the form has to pick today or tomorrow. Milliseconds do
// not count: at 10:00:00.250 a stored 10:00:00 is still today.
TEST_F(MainFormTest, ShowingSchedulesTheNextOccurrenceOfTheStoredTime) {
  struct Case {
    const char* stored;
    const char* date;
    const char* time;  // null: not checked (the seconds bar rounds up)
    QTime now = QTime(10, 0, 0, 250);
  };
  const Case cases[] = {
      {"09:00:00", "2026-03-11", "09:00:00"},  // earlier today: tomorrow
      {"12:00:00", "2026-03-10", "12:00:00"},  // later today
      {"10:00:00", "2026-03-10", nullptr},     // the current second stays today
      // On the full second: a second ago is tomorrow, this second is today.
      {"09:59:59", "2026-03-11", nullptr, QTime(10, 0, 0)},
      {"10:00:00", "2026-03-10", nullptr, QTime(10, 0, 0)},
  };
  for (const Case& c : cases) {
    // A new clock and a new form for each row, so no row depends on the moment chosen in the one
    // before.
    clock_ = FakeClock(QDateTime(kStart.date(), c.now));
    store_time(c.stored);
    start();
    QString shown = text_of("lShutDownTime");
    EXPECT_EQ(shown.left(10), QLatin1String(c.date)) << c.stored;
    if (c.time) {
      EXPECT_EQ(shown.mid(11), QLatin1String(c.time)) << c.stored;
    }
  }
}

TEST_F(MainFormTest, Timer2SetsTheBarsAndTheTooltipFromTheTimeLeft) {
  store_time("12:00:00");
  start();
  // From 10:00:00.250 to 12:00:00 there are 1 h 59 min 59.75 s. The seconds bar rounds up to 60,
  // so that the clock plus the bars does not fall short of 12:00:00, while the tooltip cuts down
  // to 59.
  EXPECT_EQ(bar("TrackBar1")->value(), 1);
  EXPECT_EQ(bar("TrackBar2")->value(), 59);
  EXPECT_EQ(bar("TrackBar3")->value(), 60);
  EXPECT_EQ(text_of("lH"), "1");
  EXPECT_EQ(text_of("lM"), "59");
  EXPECT_EQ(text_of("lS"), "60");
  EXPECT_EQ(text_of("lShutDownTime"), "2026-03-10 12:00:00");
  auto* tray = child<QSystemTrayIcon>("TrayIcon1");
  EXPECT_EQ(tray->toolTip(), "距自动关机还剩：1小时59分59秒");
  // Moves the clock to 11:59:50.250, which leaves 9.75 s and so 09 in the tooltip.
  clock_.advance_ms(3600 * 1000 + 59 * 60 * 1000 + 50 * 1000);
  form_->Timer2Timer();
  EXPECT_EQ(tray->toolTip(), "距自动关机还剩：0小时00分09秒");
  EXPECT_EQ(text_of("lShutDownTime"), "2026-03-10 12:00:00");
}

// The password protects a change of the time, not the OK button: hiding with the stored time
// untouched must stay free of prompts.
TEST_F(MainFormTest, OkWithoutAChangeDoesNotAskForThePassword) {
  store_time("12:00:00");
  store_password(QStringLiteral("secret"), true);
  start();
  child<QPushButton>("bOK")->click();
  EXPECT_TRUE(dialogs_.prompts.isEmpty());
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(stored_time(), "12:00:00");
}

TEST_F(MainFormTest, ChangingTheTimeNeedsThePassword) {
  struct Case {
    const char* name;
    bool stored_as_digest;
    PromptAnswer answer;
    bool accepted;
    bool wrong_password_notice;
  };
  const Case cases[] = {
      {"right", true, {true, "secret"}, true, false},
      {"right, old plain value", false, {true, "secret"}, true, false},
      {"wrong case", true, {true, "Secret"}, false, true},
      {"wrong, old plain value", false, {true, "secreT"}, false, true},
      {"cancelled", true, {false, "secret"}, false, false},
  };
  for (const Case& c : cases) {
    // Clears the prompts, notices and any unused answer of the previous row, which would otherwise
    // be counted here.
    dialogs_ = FakeDialogs();
    store_time("12:00:00");
    store_password(QStringLiteral("secret"), c.stored_as_digest);
    start();
    // One hour more on the first bar: 10:00:00.250 plus 2 h 59 min 60 s shows as 13:00:00.
    bar("TrackBar1")->setValue(2);
    ASSERT_EQ(text_of("lShutDownTime"), "2026-03-10 13:00:00") << c.name;
    dialogs_.answers.push_back(c.answer);
    child<QPushButton>("bOK")->click();

    EXPECT_EQ(dialogs_.prompts, QStringList{kPasswordPrompt}) << c.name;
    EXPECT_EQ(stored_time(), c.accepted ? "13:00:00" : "12:00:00") << c.name;
    EXPECT_EQ(form_->isVisible(), !c.accepted) << c.name;
    // Cancelling is no wrong password: the change is refused in both cases, but the notice appears
    // just for a wrong entry.
    EXPECT_EQ(dialogs_.notices.contains(kWrongPasswordNotice), c.wrong_password_notice) << c.name;
    if (!c.accepted) {  // the display went back to the stored time
      EXPECT_EQ(text_of("lShutDownTime"), "2026-03-10 12:00:00") << c.name;
      EXPECT_EQ(bar("TrackBar1")->value(), 1) << c.name;
    }
  }
}

TEST_F(MainFormTest, MinimizingActsAsOk) {
  store_time("12:00:00");
  store_password(QStringLiteral("secret"), true);
  start();
  bar("TrackBar1")->setValue(2);
  dialogs_.answers.push_back({true, QStringLiteral("secret")});
  // The window state change has to take the same path as bOK, with the prompt, the saving and then
  // the hiding.
  form_->setWindowState(Qt::WindowMinimized);
  EXPECT_EQ(dialogs_.prompts, QStringList{kPasswordPrompt});
  EXPECT_EQ(stored_time(), "13:00:00");
  EXPECT_TRUE(form_->in_tray());
  EXPECT_FALSE(form_->isVisible());
}

TEST_F(MainFormTest, CloseBoxHidesToTheTrayAndExitEndsWithoutAPassword) {
  store_time("12:00:00");
  store_password(QStringLiteral("secret"), true);
  start();
  form_->close();
  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(form_->in_tray());
  EXPECT_TRUE(timer("Timer1")->enabled());
  EXPECT_EQ(end_spy_->count(), 0);

  child<QAction>("N1")->trigger();  // back from the tray menu
  EXPECT_TRUE(form_->isVisible());
  EXPECT_FALSE(timer("Timer1")->enabled());
  // A changed bar that was never confirmed must not matter on exit: no prompt appears and 12:00:00
  // stays stored.
  bar("TrackBar1")->setValue(5);
  child<QPushButton>("bExit")->click();
  EXPECT_EQ(end_spy_->count(), 1);
  EXPECT_TRUE(dialogs_.prompts.isEmpty());
  EXPECT_TRUE(actions_.calls.isEmpty());
  EXPECT_EQ(stored_time(), "12:00:00");
}

TEST_F(MainFormTest, ReturnPressesTheFocusedButtonElseTheDefaultOne) {
  struct Case {
    const char* name;
    const char* focused;  // nullptr: nothing on the form has focus
    bool ends;            // 退出(E) pressed: the program ends, nothing is scheduled
  };
  const Case cases[] = {
      {"focus on OK", "bOK", false},
      {"focus on Exit", "bExit", true},
      {"focus on a mode item", "rgModeItem1", false},
      {"focus on an hour bar", "TrackBar1", false},
      {"nothing focused", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_time("12:00:00");
    start();
    bar("TrackBar1")->setValue(3);
    if (c.focused) {
      child<QWidget>(c.focused)->setFocus();
    } else if (QWidget* focused = form_->focusWidget()) {
      focused->clearFocus();
    }
    QWidget* target = form_->focusWidget() ? form_->focusWidget() : form_.get();
    ASSERT_EQ(target->objectName(), c.focused ? c.focused : "fMain");
    QTest::keyClick(target, Qt::Key_Return);  // as the key goes: to the focus, then its parents
    EXPECT_EQ(end_spy_->count(), c.ends ? 1 : 0);
    EXPECT_EQ(form_->in_tray(), !c.ends);
    EXPECT_EQ(stored_time(), c.ends ? "12:00:00" : "14:00:00");  // 3 h 59 min 60 s on
    EXPECT_TRUE(actions_.calls.isEmpty());
    form_.reset();
  }
}

// Exit from the menu has to work while the form is hidden, and it ends the program without closing
// host windows or ending the session.
TEST_F(MainFormTest, TrayMenuExitEndsFromTheTray) {
  store_time("12:00:00");
  start();
  form_->close();
  child<QAction>("N2")->trigger();
  EXPECT_TRUE(form_->exit_allowed());
  EXPECT_EQ(end_spy_->count(), 1);
  EXPECT_TRUE(actions_.calls.isEmpty());
}

TEST_F(MainFormTest, WithoutATrayHidingMinimizesAndRestoringShowsTheForm) {
  store_time("12:00:00");
  start(false);
  child<QPushButton>("bOK")->click();
  // in_tray() means that the form is waiting in the background, which also holds when it is merely
  // minimized for want of a tray.
  EXPECT_TRUE(form_->in_tray());
  EXPECT_TRUE(form_->isVisible());  // still reachable from the task bar
  EXPECT_TRUE(form_->windowState() & Qt::WindowMinimized);
  EXPECT_TRUE(timer("Timer1")->enabled());

  // Restoring from the task bar must count as showing the form, or Timer1 would go on waiting
  // behind a visible window.
  form_->setWindowState(Qt::WindowNoState);
  EXPECT_FALSE(form_->in_tray());
  EXPECT_FALSE(timer("Timer1")->enabled());
  EXPECT_EQ(end_spy_->count(), 0);
}

TEST_F(MainFormTest, TrayIsAskedForWhenHidingAndFollowedWhileWaiting) {
  store_time("12:00:00");
  start(false);
  // Connected after start(), so it records the placements from the OK click onwards.
  QSignalSpy placed(form_.get(), &TfMain::placed);
  tray_ = true;  // a tray appeared after the start: hiding uses it
  child<QPushButton>("bOK")->click();
  EXPECT_FALSE(form_->isVisible());

  struct Step {
    bool tray;
    bool visible;
    Placement placed;
  };
  const Step steps[] = {
      {false, true, Placement::task_bar},  // the tray went away: wait on the task bar
      {true, false, Placement::tray},      // it came back: off the task bar again
      {false, true, Placement::task_bar},
  };
  for (const Step& step : steps) {
    tray_ = step.tray;
    clock_.advance_ms(1000);
    // The tick asks for the tray again and moves the waiting form if the answer has changed. The
    // clock is still far from 12:00:00, so no farewell interferes.
    form_->Timer1Timer();
    EXPECT_EQ(form_->isVisible(), step.visible) << step.tray;
    if (step.visible) {
      EXPECT_TRUE(form_->windowState() & Qt::WindowMinimized) << step.tray;
    }
    EXPECT_TRUE(form_->in_tray());
    EXPECT_TRUE(timer("Timer1")->enabled()) << "moving is no showing of the form";
    ASSERT_FALSE(placed.isEmpty());
    // Takes the newest signal, the one sent for this step's move.
    EXPECT_EQ(placed.takeLast().at(0).value<Placement>(), step.placed);
  }
  // Restored from the task bar as the user would: the form is back.
  form_->setWindowState(Qt::WindowNoState);
  EXPECT_FALSE(form_->in_tray());
  EXPECT_FALSE(timer("Timer1")->enabled());
  // Shown, nothing moves it any more.
  tray_ = true;
  // The handler is called by hand although Timer1 is off, to show that a returning tray does not
  // hide a form the user has brought back.
  form_->Timer1Timer();
  EXPECT_TRUE(form_->isVisible());
}

TEST_F(MainFormTest, FarewellCountsFifteenToOneThenActsOnTheSixteenthTick) {
  struct Case {
    ShutdownMode mode;
    const char* word;
  };
  const Case cases[] = {{ShutdownMode::power_off, "关闭电源"},
                        {ShutdownMode::log_off, "注销用户"},
                        {ShutdownMode::restart, "重新启动"}};
  for (const Case& c : cases) {
    actions_ = RecordingActions();
    reach_farewell();
    // The enum value is also the number in the radio button's name and in the recorded "end:"
    // call. The mode is clicked after the farewell has begun, so the form must read it during the
    // countdown.
    int index = static_cast<int>(c.mode);
    child<QRadioButton>(QStringLiteral("rgModeItem%1").arg(index).toLatin1().constData())->click();
    auto* progress = child<QProgressBar>("pbEnd");
    for (int left = 15; left >= 1; --left) {
      form_->Timer3Timer();
      EXPECT_EQ(text_of("lEnd"), QString::number(left) + QStringLiteral("秒之后计算机将自动") +
                                     QString::fromUtf8(c.word));
      // The bar fills as the count falls: 1 at fifteen seconds left, 15 at one second left.
      EXPECT_EQ(progress->value(), 16 - left);
      EXPECT_TRUE(actions_.calls.isEmpty()) << left;
    }
    EXPECT_EQ(end_spy_->count(), 0);
    form_->Timer3Timer();
    // Order matters: the host windows are asked to close before the session ends. The two titles
    // are joined by a bar in the record.
    EXPECT_EQ(actions_.calls, QStringList({QStringLiteral("close:ostlen|Menvara制作管理"),
                                           QStringLiteral("end:%1").arg(index)}));
    EXPECT_FALSE(timer("Timer3")->enabled());
    EXPECT_EQ(end_spy_->count(), 1);
    EXPECT_FALSE(form_->isVisible());
  }
}

TEST_F(MainFormTest, FarewellExitButtonEndsWithoutActing) {
  reach_farewell();
  // One tick first, so that the exit interrupts a countdown that is already running.
  form_->Timer3Timer();
  QTest::keyClick(form_.get(), Qt::Key_Escape);  // Button1 is also the cancel button
  EXPECT_EQ(end_spy_->count(), 1);
  EXPECT_TRUE(actions_.calls.isEmpty());
}

TEST_F(MainFormTest, OnlyCtrlLeftDoubleClickOnTheLogoSetsThePassword) {
  struct Case {
    const char* name;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
    bool double_click;
    bool sets;
  };
  const Case cases[] = {
      {"ctrl + left double click", Qt::LeftButton, Qt::ControlModifier, true, true},
      {"left double click", Qt::LeftButton, Qt::NoModifier, true, false},
      {"ctrl + left click", Qt::LeftButton, Qt::ControlModifier, false, false},
      {"ctrl + shift + left double click", Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier,
       true, false},
      {"ctrl + right double click", Qt::RightButton, Qt::ControlModifier, true, false},
  };
  start();
  auto* logo = child<QLabel>("Image3");
  for (const Case& c : cases) {
    // Put back for every row, so that a password set by the first row cannot pass for one set by a
    // later row.
    store_password(QStringLiteral("old"), true);
    dialogs_ = FakeDialogs();
    // An answer waits in every row. If a wrong gesture did open the prompt, "neu" would be stored
    // and the check below would fail.
    dialogs_.answers.push_back({true, QStringLiteral("neu")});
    if (c.double_click) {
      QTest::mouseDClick(logo, c.button, c.modifiers);
    } else {
      QTest::mouseClick(logo, c.button, c.modifiers);
    }
    QString stored = store_.open()->read_password();
    EXPECT_EQ(passwords_.matches(stored, QStringLiteral("neu")), c.sets) << c.name;
    // A double click also delivers a single press first; exactly one prompt shows that this press
    // does not ask as well.
    EXPECT_EQ(dialogs_.prompts.size(), c.sets ? 1 : 0) << c.name;
    if (c.sets) {
      EXPECT_TRUE(PasswordGuard::is_digest(stored));
      EXPECT_EQ(dialogs_.notices,
                QStringList{QStringLiteral("提示信息|请记住您的新密码，以便修改时间！")});
    }
  }
}

TEST_F(MainFormTest, EmptyNewPasswordRemovesItAndCancelKeepsIt) {
  store_password(QStringLiteral("old"), false);
  start();
  auto gesture = [this] {
    form_->Image3MouseDown(Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier, true);
  };
  // The text of a cancelled prompt must be dropped. The old plain value has to stay as it was, not
  // even turned into a digest.
  dialogs_.answers.push_back({false, QStringLiteral("ignored")});
  gesture();
  EXPECT_EQ(store_.open()->read_password(), "old");
  EXPECT_TRUE(dialogs_.notices.isEmpty());
  // An accepted empty text means no password from now on, and the notice still appears.
  dialogs_.answers.push_back({true, QString()});
  gesture();
  EXPECT_EQ(store_.open()->read_password(), QString());
  EXPECT_EQ(dialogs_.notices.size(), 1);
}

TEST_F(MainFormTest, UnreadableStoredTimeIsReportedOnceAndOkWritesTheNewTimeOverIt) {
  const QVariant bad_values[] = {QVariant(QStringLiteral("12:00:00")),
                                 QVariant(QByteArray(7, '\x01')),
                                 QVariant(QByteArray::fromHex("000000000000f07f"))};  // +inf
  for (const QVariant& bad : bad_values) {
    SCOPED_TRACE(bad.toString().toStdString());
    dialogs_ = FakeDialogs();
    raw_settings().setValue(QStringLiteral("VelmoraTime"), bad);
    store_password(QStringLiteral("secret"), true);
    start();
    QCoreApplication::processEvents();  // told once the form is on screen
    ASSERT_EQ(dialogs_.errors.size(), 1);
    EXPECT_EQ(dialogs_.errors.first(), kUnreadableTime);
    EXPECT_EQ(text_of("lShutDownTime"), "2026-03-10 10:00:00");  // now: nothing scheduled
    EXPECT_EQ(bar("TrackBar3")->value(), 0);

    bar("TrackBar1")->setValue(3);
    form_->bOKClick();
    EXPECT_EQ(dialogs_.errors.size(), 1) << "reported once, not on every OK";
    EXPECT_TRUE(dialogs_.prompts.isEmpty()) << "replaced as a missing value is written";
    EXPECT_EQ(stored_time(), "13:00:00");
    EXPECT_FALSE(form_->isVisible());

    form_->TrayIcon1Click();  // shown again, the mended time is read back
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs_.errors.size(), 1);
    EXPECT_EQ(text_of("lShutDownTime"), "2026-03-10 13:00:00");
  }
}

TEST_F(MainFormTest, UnreadableStoredTimeIsToldOverTheShownFormAndSchedulesNothing) {
  const QVariant bad(QByteArray(7, '\x01'));
  raw_settings().setValue(QStringLiteral("VelmoraTime"), bad);
  QList<bool> form_on_screen;
  dialogs_.on_open = [this, &form_on_screen] {
    form_on_screen << (form_->windowHandle() && form_->windowHandle()->isVisible());
  };
  start();
  QCoreApplication::processEvents();
  EXPECT_EQ(dialogs_.errors, QStringList{kUnreadableTime});
  EXPECT_EQ(form_on_screen, QList<bool>{true}) << "the message comes over the form, not before it";

  // OK with the bars at 0 would store this very second: refused, nothing stored.
  child<QPushButton>("bOK")->click();
  EXPECT_TRUE(form_->isVisible());
  EXPECT_FALSE(form_->in_tray());
  EXPECT_EQ(raw_settings().value(QStringLiteral("VelmoraTime")), bad);
  EXPECT_EQ(dialogs_.notices, QStringList{QStringLiteral("提示信息|") + kChooseATime});
  for (int tick = 0; tick < 3; ++tick) {  // the shutdown time stays on now
    clock_.advance_ms(1000);
    form_->Timer2Timer();
    EXPECT_EQ(text_of("lShutDownTime"), text_of("lNowTime"));
    EXPECT_EQ(bar("TrackBar3")->value(), 0);
  }
  form_->close();  // to the tray, where no moment passes
  ASSERT_TRUE(form_->in_tray());
  for (int tick = 0; tick < 3; ++tick) {
    clock_.advance_ms(1000);
    form_->Timer2Timer();
    form_->Timer1Timer();
  }
  EXPECT_FALSE(form_->shutdown_started());
  EXPECT_TRUE(actions_.calls.isEmpty());

  // Back from the tray: told again, and a time the operator sets is kept.
  form_->TrayIcon1Click();
  QCoreApplication::processEvents();
  EXPECT_EQ(dialogs_.errors.size(), 2);
  ASSERT_EQ(text_of("lNowTime"), "2026-03-10 10:00:06");
  bar("TrackBar3")->setValue(5);
  child<QPushButton>("bOK")->click();
  EXPECT_TRUE(form_->in_tray());
  EXPECT_EQ(stored_time(), "10:00:11");
  clock_.advance_ms(5000);
  form_->Timer1Timer();
  EXPECT_TRUE(form_->shutdown_started());
}

TEST_F(MainFormTest, MessagesOfFailuresAreChinese) {
  struct Case {
    const char* name;
    std::function<void()> cause;
  };
  const Case cases[] = {
      {"unreadable stored time",
       [this] {
         raw_settings().setValue(QStringLiteral("VelmoraTime"), QStringLiteral("12:00:00"));
         start();
         QCoreApplication::processEvents();
       }},
      {"password digest failed",
       [this] {
         passwords_ = PasswordGuard(DigestCost{0, 0});  // below libsodium's least work
         start();
         dialogs_.answers.push_back({true, QStringLiteral("neu")});
         form_->Image3MouseDown(Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier, true);
       }},
  };
  const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
  const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs_ = FakeDialogs();
    raw_settings().clear();
    c.cause();
    ASSERT_EQ(dialogs_.errors.size(), 1);
    for (const QString& line : dialogs_.errors.first().split(QLatin1Char('\n'))) {
      EXPECT_FALSE(line.contains(latin)) << line.toStdString();
      EXPECT_TRUE(line.contains(chinese)) << line.toStdString();
    }
    form_.reset();
  }
}

TEST_F(MainFormTest, SettingsThatCannotBeWrittenAreReported) {
  // A regular file stands where the settings path needs a directory, so creating the settings file
  // below it fails whatever the user's rights are.
  QFile blocker(dir_.filePath(QStringLiteral("file")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  store_ = SettingsStore(dir_.filePath(QStringLiteral("file/Menvara.ini")));
  const QString cannot_write = QStringLiteral("无法写入设置文件 %1。\n")
                                   .arg(dir_.filePath(QStringLiteral("file/Menvara.ini")));
  start();
  EXPECT_EQ(text_of("lShutDownTime"), "2026-03-10 10:00:00");
  EXPECT_TRUE(dialogs_.errors.isEmpty()) << "showing keeps the previous time silently";
  child<QPushButton>("bOK")->click();
  // The form must stay in view when saving fails; hidden, it would wait for a time that was never
  // stored.
  EXPECT_TRUE(form_->isVisible());
  EXPECT_FALSE(form_->in_tray());
  EXPECT_EQ(dialogs_.errors, QStringList{cannot_write + QStringLiteral("关机时间没有保存。")});

  // No answer is queued, and none is needed: the store has to be found unwritable before the
  // prompt opens.
  form_->Image3MouseDown(Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier, true);
  EXPECT_TRUE(dialogs_.prompts.isEmpty()) << "no password is asked for that cannot be kept";
  EXPECT_EQ(dialogs_.errors.size(), 2);
  EXPECT_EQ(dialogs_.errors.last(), cannot_write + QStringLiteral("密码没有保存。"));
}

}  // namespace
}  // namespace velmora
