// The main form of the scheduler: page 0 sets the shutdown time and mode,
// page 1 is the farewell countdown. The handlers keep the names by which the
// form's behaviour is known (FormShow, Timer2Timer, bOKClick, ...), so the
// code reads against the description of the program.
#pragma once

#include <QWidget>
#include <functional>

#include "day_time.h"
#include "system_actions.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSlider;
class QStackedWidget;
class QSystemTrayIcon;
class QAction;

namespace velmora {

class AppClock;
class FormTimer;
class PasswordGuard;
class SettingsKey;
class SettingsStore;
class UserDialogs;

inline constexpr int kFarewellSteps = 15;

enum class Placement { shown, tray, task_bar };
inline constexpr int kPageDefault = 0;
inline constexpr int kPageEnd = 1;

struct FormServices {
  AppClock& clock;
  const SettingsStore& settings;
  UserDialogs& dialogs;
  SystemActions& actions;
  const PasswordGuard& passwords;
  // Whether a notification area is there to show the icon, asked each time
  // the form hides (and while it waits hidden), since a tray may appear or go
  // away at any time. Without one, "hiding to the tray" minimizes instead, so
  // that the program stays reachable from the task bar. Empty: always there.
  std::function<bool()> tray_available;
  // Period of the three timers; 0 = they never fire by themselves (tests).
  int tick_ms = 1000;
};

class TfMain : public QWidget {
  Q_OBJECT

 public:
  explicit TfMain(const FormServices& services, QWidget* parent = nullptr);

  bool exit_allowed() const { return exit_allowed_; }
  bool shutdown_started() const { return shutdown_started_; }
  // Hidden to the tray (or, without a tray, minimized in its place).
  bool in_tray() const { return in_tray_; }
  ShutdownMode mode() const;

 signals:
  // The form closed with exit allowed: the program ends.
  void program_end();
  // The farewell countdown moved to this step (1 to 15).
  void farewell_step(int step);
  // Where the form went: shown, hidden to the tray icon, or minimized to the
  // task bar for want of a tray.
  void placed(velmora::Placement placement);

 public slots:
  void FormCreate();
  void FormShow();
  void FormHide();
  void TrackBarChange(QSlider* moved);
  void Timer1Timer();
  void Timer2Timer();
  void Timer3Timer();
  void nbMainPageChanged();
  void bOKClick();
  void bExitClick();
  void N1Click();
  void N2Click();
  void Button1Click();
  void TrayIcon1Click();
  // Whether the form may close; otherwise it goes to the tray.
  bool FormCloseQuery();
  // Minimizing the window acts as OK.
  void ApplicationEvents1Minimize();
  // A mouse-down (press or the second press of a double click) on the logo.
  void Image3MouseDown(Qt::MouseButton button, Qt::MouseButtons buttons,
                       Qt::KeyboardModifiers modifiers, bool double_click);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Built in main_form_ui.cpp.
  void build_form();
  QWidget* build_default_page();
  QWidget* build_end_page();
  void build_tray();
  void connect_handlers();

  void show_main_form();
  void hide_main_form();
  bool tray_shows_icon() const;
  void follow_tray();
  // Writes the new time; on failure says so and returns false.
  bool store_time(SettingsKey& key, DayNumber time_of_day);
  void report_settings_not_written(const QString& what_was_lost);
  void set_window_state_quietly(Qt::WindowStates state);
  void set_bar(QSlider* bar, double position);
  int bar_sum() const;
  QString mode_word() const;
  void set_now_text(const QString& text);
  void set_shutdown_text(const QString& text);
  // The stored time was unreadable and the operator has set none since.
  bool nothing_scheduled() const { return time_unset_ && bar_sum() == 0; }
  // Says the stored time is unreadable once the form is on screen, over it.
  void report_unreadable_time();

  FormServices services_;
  bool exit_allowed_ = false;
  bool shutdown_started_ = false;
  bool in_tray_ = false;
  bool changing_state_ = false;
  // Set when the stored time cannot be read: the shutdown time keeps to now
  // and no moment passes, so that OK with the bars at 0 does not shut down
  // at once; cleared when a time is stored or the stored one reads again.
  bool time_unset_ = false;
  bool unreadable_report_due_ = false;

  QStackedWidget* nbMain = nullptr;
  QWidget* Panel1 = nullptr;
  QLabel* Image3 = nullptr;
  QLabel* lNowTime = nullptr;
  QLabel* lShutDownTime = nullptr;
  QLabel* lH = nullptr;
  QLabel* lM = nullptr;
  QLabel* lS = nullptr;
  QSlider* TrackBar1 = nullptr;
  QSlider* TrackBar2 = nullptr;
  QSlider* TrackBar3 = nullptr;
  QGroupBox* rgMode = nullptr;
  QButtonGroup* rgModeItems = nullptr;
  QPushButton* bOK = nullptr;
  QPushButton* bExit = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* lEnd = nullptr;
  QProgressBar* pbEnd = nullptr;
  QPushButton* Button1 = nullptr;
  FormTimer* Timer1 = nullptr;
  FormTimer* Timer2 = nullptr;
  FormTimer* Timer3 = nullptr;
  QSystemTrayIcon* TrayIcon1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* N1 = nullptr;
  QAction* N2 = nullptr;
};

}  // namespace velmora
