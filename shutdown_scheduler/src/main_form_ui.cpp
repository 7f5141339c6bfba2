// Construction of the main form: every control with its name, place and text.
#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QSystemTrayIcon>

#include "form_timer.h"
#include "main_form.h"
#include "pictures.h"
#include "ui_texts.h"

namespace velmora {
namespace {

// Lays out a fixed-size window at absolute pixel positions: build_form makes both pages, the
// timers and the tray icon, and connect_handlers then wires their signals to the slots of TfMain.
// The constructor runs them in that order, because connecting needs the pointers build_form fills
// in, and because values set while building must not reach the handlers. The small helpers create,
// name and place one control each and return it, so that a caller can keep the pointer.
constexpr int kClientWidth = 388;
constexpr int kClientHeight = 332;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kValueLabelWidth = 14;
constexpr int kLabelHeight = 15;
const QColor kNavy(0, 0, 128);
const QColor kMaroon(128, 0, 0);

template <typename W>
W* named(W* widget, const char* name) {
  widget->setObjectName(QLatin1String(name));
  return widget;
}

QLabel* caption_label(QWidget* parent, const char* name, const QString& text, int x, int y) {
  auto* label = named(new QLabel(text, parent), name);
  label->move(x, y);
  label->adjustSize();
  return label;
}

// Changes a copy of the widget's palette, so the roles other than WindowText stay as they were.
void set_text_color(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  widget->setPalette(palette);
}

// Both ends of the range count, so the bar has maximum + 1 positions. It starts at 0, and
// FormCreate relies on that: only with a bar sum of 0 does it fill in the shutdown text.
QSlider* track_bar(QWidget* parent, const char* name, int y, int maximum) {
  auto* bar = named(new QSlider(Qt::Horizontal, parent), name);
  bar->setGeometry(54, y, 314, 45);
  bar->setRange(0, maximum);
  bar->setPageStep(1);
  bar->setSingleStep(1);
  bar->setTickPosition(QSlider::TicksAbove);
  bar->setTickInterval(1);
  return bar;
}

QLabel* value_label(QWidget* parent, const char* name, int y) {
  // The text must match the slider's starting value, since valueChanged stays silent until the
  // slider moves.
  auto* label = named(new QLabel(QStringLiteral("0"), parent), name);
  label->setGeometry(13, y, kValueLabelWidth, kLabelHeight);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  set_text_color(label, kNavy);
  return label;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, int x, int y) {
  auto* b = named(new QPushButton(text, parent), name);
  b->setGeometry(x, y, kButtonWidth, kButtonHeight);
  return b;
}

}  // namespace

void TfMain::build_form() {
  setObjectName(QStringLiteral("fMain"));
  setWindowTitle(texts::kProgramTitle);
  // CustomizeWindowHint drops the default decorations, so just the listed ones are requested and
  // there is no maximize button. Minimizing arrives in changeEvent and closing in closeEvent.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  setFont(form_font());
  setWindowIcon(make_tray_icon());

  nbMain = named(new QStackedWidget(this), "nbMain");
  nbMain->setGeometry(0, 0, kClientWidth, kClientHeight);
  // The order of adding sets the page indexes: the first must be kPageDefault (0), the second
  // kPageEnd (1). The stack also takes ownership of the pages, which are created without a parent.
  nbMain->addWidget(build_default_page());
  nbMain->addWidget(build_end_page());
  nbMain->setCurrentIndex(kPageDefault);

  Timer1 = new FormTimer(QStringLiteral("Timer1"), services_.tick_ms, true, this);
  Timer2 = new FormTimer(QStringLiteral("Timer2"), services_.tick_ms, true, this);
  // Timer3 drives the farewell countdown and is switched on by nbMainPageChanged, once the
  // shutdown has started and the end page is current.
  Timer3 = new FormTimer(QStringLiteral("Timer3"), services_.tick_ms, false, this);
  build_tray();

  if (QScreen* screen = this->screen()) {
    QRect area = screen->availableGeometry();
    // Half the client size is taken off the centre: an area of 1920 x 1040 at the origin has its
    // centre at (959, 519), which puts the form at (765, 353).
    move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
  }
}

QWidget* TfMain::build_default_page() {
  auto* page = named(new QWidget, "Default");

  Panel1 = named(new QWidget(page), "Panel1");
  Panel1->setGeometry(0, 0, kClientWidth, 44);
  // A plain child widget does not paint its own background, so without this the white palette
  // would have no effect.
  Panel1->setAutoFillBackground(true);
  QPalette white = Panel1->palette();
  white.setColor(QPalette::Window, Qt::white);
  Panel1->setPalette(white);
  Image3 = named(new QLabel(Panel1), "Image3");
  Image3->setGeometry(7, 1, kLogoWidth, kLogoHeight);
  Image3->setPixmap(make_logo());
  // QLabel has no click signal, so eventFilter picks the mouse presses out and passes them to
  // Image3MouseDown.
  Image3->installEventFilter(this);

  auto* bevel = named(new QFrame(page), "Bevel1");
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  bevel->setGeometry(0, 44, kClientWidth, 2);

  caption_label(page, "lNow", texts::kNowCaption, 70, 52);
  // Created empty; set_now_text sizes the label again with each new text, so the later change of
  // font does no harm.
  lNowTime = caption_label(page, "lNowTime", QString(), 157, 50);
  lNowTime->setFont(fixed_font());
  caption_label(page, "lShutDown", texts::kShutDownCaption, 70, 74);
  lShutDownTime = caption_label(page, "lShutDownTime", QString(), 157, 72);
  lShutDownTime->setFont(fixed_font());
  set_text_color(lShutDownTime, kMaroon);

  lH = value_label(page, "lH", 101);
  set_text_color(caption_label(page, "Label2", texts::kHours, 30, 103), kNavy);
  TrackBar1 = track_bar(page, "TrackBar1", 89, 24);
  lM = value_label(page, "lM", 147);
  set_text_color(caption_label(page, "Label3", texts::kMinutes, 30, 149), kNavy);
  TrackBar2 = track_bar(page, "TrackBar2", 135, 60);
  lS = value_label(page, "lS", 194);
  set_text_color(caption_label(page, "Label4", texts::kSeconds, 30, 196), kNavy);
  // 60 has to be reachable: Timer2Timer adds 1 to the truncated seconds, so 59.4 seconds left sets
  // this bar to 60.
  TrackBar3 = track_bar(page, "TrackBar3", 181, 60);

  rgMode = named(new QGroupBox(texts::kModeCaption, page), "rgMode");
  rgMode->setGeometry(40, 232, 317, 46);
  auto* columns = new QHBoxLayout(rgMode);
  columns->setContentsMargins(8, 2, 8, 2);
  rgModeItems = new QButtonGroup(rgMode);
  const QString items[] = {texts::kModePowerOff, texts::kModeLogOff, texts::kModeRestart};
  for (int index = 0; index < 3; ++index) {
    auto* item = new QRadioButton(items[index], rgMode);
    item->setObjectName(QStringLiteral("rgModeItem%1").arg(index));
    // The id is what mode() casts to ShutdownMode, so the order of items must follow the values of
    // that enum.
    rgModeItems->addButton(item, index);
    columns->addWidget(item, 1);
  }
  // With no button checked, checkedId() would be -1, which is no mode.
  rgModeItems->button(static_cast<int>(ShutdownMode::power_off))->setChecked(true);

  bOK = button(page, "bOK", texts::kOk, 89, 293);
  // Qt lets Enter press the default button only in a QDialog; here keyPressEvent does it, and
  // picks the button by page.
  bOK->setDefault(true);
  bExit = button(page, "bExit", texts::kExit, 225, 293);
  return page;
}

QWidget* TfMain::build_end_page() {
  auto* page = named(new QWidget, "End");
  Image1 = named(new QLabel(page), "Image1");
  Image1->setGeometry(0, 0, kFarewellWidth, kFarewellHeight);
  Image1->setPixmap(QPixmap::fromImage(QImage::fromData(make_farewell_jpeg(), "JPG")));

  lEnd = named(new QLabel(texts::kProgramTitle, page), "lEnd");
  lEnd->setGeometry(8, 251, 369, 16);
  lEnd->setAlignment(Qt::AlignCenter);
  lEnd->setFont(song_font_px(14));

  pbEnd = named(new QProgressBar(page), "pbEnd");
  pbEnd->setGeometry(8, 273, 369, 16);
  pbEnd->setRange(0, kFarewellSteps);
  // The bar's value is also the step counter of Timer3Timer. A new bar stands at -1, which would
  // start the countdown at 16 instead of 15. From 0, fifteen ticks fill the bar and the sixteenth
  // ends the session.
  pbEnd->setValue(0);
  pbEnd->setTextVisible(false);

  Button1 = button(page, "Button1", texts::kFarewellExit, 152, 297);
  Button1->setDefault(true);
  return page;
}

void TfMain::build_tray() {
  // The form must own the menu, because setContextMenu does not take ownership.
  PopupMenu1 = named(new QMenu(this), "PopupMenu1");
  N1 = named(PopupMenu1->addAction(texts::kMenuSetTime), "N1");
  N2 = named(PopupMenu1->addAction(texts::kMenuExit), "N2");
  PopupMenu1->setDefaultAction(N1);

  TrayIcon1 = named(new QSystemTrayIcon(make_tray_icon(), this), "TrayIcon1");
  TrayIcon1->setToolTip(texts::kProgramTitle);
  TrayIcon1->setContextMenu(PopupMenu1);
  // tray_shows_icon tests the icon's visibility; were it not shown, hide_main_form would minimize
  // the form instead of hiding it.
  TrayIcon1->show();
}

void TfMain::connect_handlers() {
  for (QSlider* bar : {TrackBar1, TrackBar2, TrackBar3}) {
    // valueChanged carries just the number, so the lambda captures the bar to tell TrackBarChange
    // which label to update. Moves made by set_bar arrive here too, so Timer2Timer can also
    // rewrite the shutdown text.
    connect(bar, &QSlider::valueChanged, this, [this, bar] { TrackBarChange(bar); });
  }
  connect(Timer1, &FormTimer::timeout, this, &TfMain::Timer1Timer);
  connect(Timer2, &FormTimer::timeout, this, &TfMain::Timer2Timer);
  connect(Timer3, &FormTimer::timeout, this, &TfMain::Timer3Timer);
  connect(nbMain, &QStackedWidget::currentChanged, this, &TfMain::nbMainPageChanged);
  connect(bOK, &QPushButton::clicked, this, &TfMain::bOKClick);
  connect(bExit, &QPushButton::clicked, this, &TfMain::bExitClick);
  connect(Button1, &QPushButton::clicked, this, &TfMain::Button1Click);
  connect(N1, &QAction::triggered, this, &TfMain::N1Click);
  connect(N2, &QAction::triggered, this, &TfMain::N2Click);
  connect(TrayIcon1, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            // Other reasons are ignored, so opening the context menu does not bring up the form as
            // well.
            if (reason == QSystemTrayIcon::Trigger) TrayIcon1Click();
          });
}

}  // namespace velmora
