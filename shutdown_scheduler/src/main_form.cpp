// The handlers of the main form.
#include "main_form.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <cmath>

#include "app_clock.h"
#include "day_time.h"
#include "form_timer.h"
#include "password_guard.h"
#include "settings_store.h"
#include "ui_texts.h"
#include "user_dialogs.h"

namespace velmora {
namespace {

// Characters 12 to 19 of the shutdown text: "HH:MM:SS".
constexpr int kTimeOfDayOffset = 11;
constexpr int kTimeOfDayLength = 8;

// A stored time is a time of day: a finite fraction in [0, 1). Eight bytes
// that are no such number are as unreadable as a value of the wrong kind.
StoredTime read_time_of_day(const SettingsKey& key) {
  StoredTime stored = key.read_time();
  bool time_of_day = std::isfinite(stored.value) && stored.value >= 0.0 && stored.value < 1.0;
  if (stored.state == StoredTimeState::valid && !time_of_day)
    stored.state = StoredTimeState::malformed;
  return stored;
}

QString two_digits(int value) {
  return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

TfMain::TfMain(const FormServices& services, QWidget* parent)
    : QWidget(parent), services_(services) {
  build_form();
  connect_handlers();
  FormCreate();
}

ShutdownMode TfMain::mode() const {
  return static_cast<ShutdownMode>(rgModeItems->checkedId());
}

QString TfMain::mode_word() const {
  switch (mode()) {
    case ShutdownMode::power_off:
      return texts::kModePowerOff;
    case ShutdownMode::log_off:
      return texts::kModeLogOff;
    case ShutdownMode::restart:
      return texts::kModeRestart;
  }
  return {};
}

void TfMain::set_now_text(const QString& text) {
  lNowTime->setText(text);
  lNowTime->adjustSize();
}

void TfMain::set_shutdown_text(const QString& text) {
  lShutDownTime->setText(text);
  lShutDownTime->adjustSize();
}

int TfMain::bar_sum() const {
  return TrackBar1->value() + TrackBar2->value() + TrackBar3->value();
}

void TfMain::set_bar(QSlider* bar, double position) {
  // Clamped as a double first: a far-off moment must not overflow the int.
  double clamped = std::clamp(position, double(bar->minimum()), double(bar->maximum()));
  bar->setValue(static_cast<int>(clamped));  // runs TrackBarChange when it moves
}

void TfMain::FormCreate() {
  QString now = format_moment(to_day_number(services_.clock.now()));
  set_now_text(now);
  if (bar_sum() == 0) set_shutdown_text(now);
}

void TfMain::FormShow() {
  Timer1->set_enabled(false);
  std::optional<SettingsKey> key = services_.settings.open();
  if (!key) return;
  StoredTime stored = read_time_of_day(*key);
  time_unset_ = stored.state == StoredTimeState::malformed;
  if (time_unset_) {
    // Nothing is scheduled from it: the shutdown time is now until the
    // operator sets one, which OK writes over it (see bOKClick).
    set_now_text(format_moment(to_day_number(services_.clock.now())));
    for (QSlider* bar : {TrackBar1, TrackBar2, TrackBar3}) set_bar(bar, 0);
    set_shutdown_text(lNowTime->text());
    TrayIcon1->setToolTip(texts::kProgramTitle);
    report_unreadable_time();
    return;
  }
  if (stored.state == StoredTimeState::valid) {
    QDateTime now_time = services_.clock.now();
    DayNumber now = to_day_number(now_time);
    // Compared by whole seconds: a stored time equal to the current second
    // stays today. The second is taken from the clock in whole milliseconds;
    // flooring the day fraction instead can land one second early on a full
    // second and keep a time just passed for today.
    qint64 whole_second_ms = now_time.toLocalTime().time().msecsSinceStartOfDay() / 1000 * 1000;
    DayNumber now_second = whole_second_ms / kMsPerDay;
    DayNumber time = stored.value;
    if (now_second > time) time += 1.0;
    set_shutdown_text(format_moment(whole_days(now) + time));
  }
  Timer2Timer();
}

// A modal box opened from showEvent would come before the window is on
// screen (the window is mapped only after that event), so it is opened from
// the event loop, once. A form that went away meanwhile says it when shown.
void TfMain::report_unreadable_time() {
  if (unreadable_report_due_) return;
  unreadable_report_due_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        unreadable_report_due_ = false;
        if (!isVisible() || in_tray_) return;
        services_.dialogs.error(texts::kBadTimeValue + QLatin1Char('\n') + texts::kSetTheTimeAgain);
      },
      Qt::QueuedConnection);
}

void TfMain::FormHide() {
  Timer1->set_enabled(true);
}

void TfMain::TrackBarChange(QSlider* moved) {
  std::optional<DayNumber> now = parse_moment(lNowTime->text());
  if (now) {
    set_shutdown_text(format_moment(*now + TrackBar1->value() / kHoursPerDay +
                                    TrackBar2->value() / kMinutesPerDay +
                                    TrackBar3->value() / kSecondsPerDay));
  }
  QLabel* value_label = moved == TrackBar1 ? lH : moved == TrackBar2 ? lM : lS;
  value_label->setText(QString::number(moved->value()));
}

void TfMain::Timer2Timer() {
  QDateTime now_time = services_.clock.now();
  DayNumber now = to_day_number(now_time);
  set_now_text(format_moment(now));
  if (nothing_scheduled()) {  // no moment to count down to
    set_shutdown_text(lNowTime->text());
    TrayIcon1->setToolTip(texts::kProgramTitle);
    return;
  }
  std::optional<DayNumber> shutdown = parse_moment(lShutDownTime->text());
  if (!shutdown) return;
  double span = *shutdown - now;
  double hours = kHoursPerDay * span;
  set_bar(TrackBar1, std::trunc(hours));
  double minutes = (hours - TrackBar1->value()) * 60.0;
  set_bar(TrackBar2, std::trunc(minutes));
  set_bar(TrackBar3, std::trunc((minutes - TrackBar2->value()) * 60.0) + 1.0);

  ClockParts left = clock_parts_of_span(span);
  TrayIcon1->setToolTip(texts::kTimeLeft + QString::number(left.hours) + texts::kTipHours +
                        two_digits(left.minutes) + texts::kTipMinutes + two_digits(left.seconds) +
                        texts::kTipSeconds);
}

void TfMain::Timer1Timer() {
  DayNumber now = to_day_number(services_.clock.now());
  std::optional<DayNumber> shutdown = parse_moment(lShutDownTime->text());
  if (shutdown && now > *shutdown && !nothing_scheduled()) {
    shutdown_started_ = true;
    exit_allowed_ = true;
    nbMain->setCurrentIndex(kPageEnd);
    TrayIcon1Click();
  }
  QString now_text = format_moment(now);
  set_now_text(now_text);
  if (bar_sum() == 0) set_shutdown_text(now_text);
  follow_tray();
}

void TfMain::nbMainPageChanged() {
  if (shutdown_started_ && nbMain->currentIndex() == kPageEnd) Timer3->set_enabled(true);
}

void TfMain::Timer3Timer() {
  int step = pbEnd->value();
  if (step >= kFarewellSteps) {
    Timer3->set_enabled(false);
    services_.actions.close_host_windows({texts::kHostWindowMain, texts::kHostWindowProduction});
    // Linux needs no privilege to be switched on here: logind decides
    // whether this user may end the session.
    services_.actions.end_session(mode());
    close();
    return;
  }
  lEnd->setText(QString::number(kFarewellSteps - step) + texts::kFarewellMiddle + mode_word());
  pbEnd->setValue(step + 1);
  pbEnd->repaint();
  emit farewell_step(step + 1);
}

void TfMain::bOKClick() {
  if (nothing_scheduled()) {
    // Storing this very second would start the farewell at once.
    services_.dialogs.notice(texts::kChooseATime, texts::kNoticeCaption);
    return;
  }
  std::optional<SettingsKey> key = services_.settings.open();
  if (!key) {
    report_settings_not_written(texts::kTimeNotStored);
    return;
  }
  std::optional<DayNumber> chosen =
      parse_time_of_day(QStringView(lShutDownTime->text()).mid(kTimeOfDayOffset, kTimeOfDayLength));
  if (!chosen) return;
  StoredTime stored = read_time_of_day(*key);
  // A value that cannot be read was reported when the form was shown. It is
  // replaced as a missing one would be written: refusing it again on every
  // OK would leave no way to set a time short of editing the file.
  if (stored.state != StoredTimeState::valid) {
    if (store_time(*key, *chosen)) hide_main_form();
    return;
  }
  if (stored.value == *chosen) {
    hide_main_form();
    return;
  }
  QString password = key->read_password();
  if (!password.isEmpty()) {
    QString entered;
    if (!services_.dialogs.input_query(texts::kPasswordCaption, texts::kPasswordLabel, entered)) {
      show_main_form();
      return;
    }
    if (!services_.passwords.matches(password, entered)) {
      show_main_form();
      services_.dialogs.notice(texts::kWrongPassword, texts::kNoticeCaption);
      return;
    }
  }
  if (store_time(*key, *chosen)) hide_main_form();
}

bool TfMain::store_time(SettingsKey& key, DayNumber time_of_day) {
  if (key.write_time(time_of_day)) {
    time_unset_ = false;
    return true;
  }
  report_settings_not_written(texts::kTimeNotStored);
  return false;
}

void TfMain::report_settings_not_written(const QString& what_was_lost) {
  services_.dialogs.error(texts::kSettingsNotWritable.arg(services_.settings.file_name()) +
                          QLatin1Char('\n') + what_was_lost);
}

void TfMain::bExitClick() {
  exit_allowed_ = true;
  close();
}

void TfMain::N1Click() {
  show_main_form();
}

void TfMain::N2Click() {
  bExitClick();
}

void TfMain::Button1Click() {
  close();
}

void TfMain::TrayIcon1Click() {
  show_main_form();
}

void TfMain::Image3MouseDown(Qt::MouseButton button, Qt::MouseButtons buttons,
                             Qt::KeyboardModifiers modifiers, bool double_click) {
  bool gesture = double_click && button == Qt::LeftButton && buttons == Qt::LeftButton &&
                 modifiers == Qt::ControlModifier;
  if (!gesture) return;
  std::optional<SettingsKey> key = services_.settings.open();
  if (!key) {
    // Asking for a password that cannot be kept would let the user believe
    // the time is guarded.
    report_settings_not_written(texts::kPasswordNotStored);
    return;
  }
  QString entered;
  if (!services_.dialogs.input_query(texts::kPasswordCaption, texts::kPasswordLabel, entered)) {
    return;
  }
  QString value;
  if (!entered.isEmpty()) {
    std::optional<QString> digest = services_.passwords.digest(entered);
    if (!digest) {
      services_.dialogs.error(texts::kDigestFailed);
      return;
    }
    value = *digest;
  }
  if (!key->write_password(value)) {
    report_settings_not_written(texts::kPasswordNotStored);
    return;
  }
  services_.dialogs.notice(texts::kRememberPassword, texts::kNoticeCaption);
}

void TfMain::set_window_state_quietly(Qt::WindowStates state) {
  changing_state_ = true;
  setWindowState(state);
  changing_state_ = false;
}

void TfMain::show_main_form() {
  in_tray_ = false;
  bool already_visible = isVisible();
  if (windowState() & Qt::WindowMinimized) {
    set_window_state_quietly(windowState() & ~Qt::WindowMinimized);
  }
  if (already_visible) {
    FormShow();  // showing a shown form still reloads the stored time
  } else {
    show();  // showEvent runs FormShow
  }
  raise();
  activateWindow();
  emit placed(Placement::shown);
}

bool TfMain::tray_shows_icon() const {
  bool tray = !services_.tray_available || services_.tray_available();
  return tray && TrayIcon1->isVisible();
}

void TfMain::hide_main_form() {
  in_tray_ = true;
  if (tray_shows_icon()) {
    hide();  // hideEvent runs FormHide
    emit placed(Placement::tray);
    return;
  }
  set_window_state_quietly(windowState() | Qt::WindowMinimized);
  FormHide();
  emit placed(Placement::task_bar);
}

// While the form waits for the moment, a tray that went away must not leave
// it unreachable, and one that appeared takes it off the task bar.
void TfMain::follow_tray() {
  if (!in_tray_) return;
  bool tray = tray_shows_icon();
  std::optional<Placement> moved;
  changing_state_ = true;
  if (!tray && !isVisible()) {
    showMinimized();
    moved = Placement::task_bar;
  } else if (tray && isVisible() && (windowState() & Qt::WindowMinimized)) {
    hide();
    moved = Placement::tray;
  }
  changing_state_ = false;
  if (moved) emit placed(*moved);
}

void TfMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Moving between tray and task bar is no showing of the form.
  if (!event->spontaneous() && !changing_state_) FormShow();
}

void TfMain::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) FormHide();
}

bool TfMain::FormCloseQuery() {
  if (!exit_allowed_) {
    hide_main_form();  // the close box only sends the program to the tray
    return false;
  }
  hide();
  return true;
}

void TfMain::ApplicationEvents1Minimize() {
  bOKClick();
}

void TfMain::closeEvent(QCloseEvent* event) {
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  event->accept();
  emit program_end();
}

void TfMain::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || changing_state_) return;
  auto old_state = static_cast<QWindowStateChangeEvent*>(event)->oldState();
  bool minimized_now = windowState() & Qt::WindowMinimized;
  bool was_minimized = old_state & Qt::WindowMinimized;
  if (minimized_now && !was_minimized) {
    ApplicationEvents1Minimize();
  } else if (!minimized_now && was_minimized && in_tray_) {
    TrayIcon1Click();  // restored from the task bar, where it waits without a tray
  }
}

void TfMain::keyPressEvent(QKeyEvent* event) {
  bool on_end_page = nbMain->currentIndex() == kPageEnd;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      // A push button that ignored the key (only the default one takes it
      // itself) is still the one meant; the default button answers only when
      // the focus is on no push button.
      auto* focused = qobject_cast<QPushButton*>(focusWidget());
      if (focused == nullptr || !focused->isVisible() || !focused->isEnabled()) {
        focused = on_end_page ? Button1 : bOK;
      }
      focused->click();
      return;
    }
    case Qt::Key_Escape:
      if (on_end_page) Button1->click();  // the farewell exit is also the cancel button
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

bool TfMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Image3 &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    Image3MouseDown(mouse->button(), mouse->buttons(), mouse->modifiers(),
                    event->type() == QEvent::MouseButtonDblClick);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace velmora
