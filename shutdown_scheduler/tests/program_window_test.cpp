// The real dialogs of the program, opened from the form as the program wires
// them: each must belong to the main form (one task-bar entry, kept over the
// form), and none may open over a minimized form that would hide it.
#include "program_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "fakes.h"
#include "password_guard.h"
#include "qt_printers.h"
#include "settings_store.h"

namespace velmora {
namespace {

using testing::FakeClock;
using testing::RecordingActions;

struct OpenedDialog {
  QString kind;  // the dialog's object name, or its class for a message box
  bool parent_is_form = false;
  bool transient_for_form = false;
  bool form_minimized = false;
};

// Answers every modal dialog as it opens (the password dialog with the given
// text and OK, a message box with OK) and notes how it was opened.
class DialogAnswerer {
 public:
  DialogAnswerer(QWidget& form, QString password) : form_(form), password_(std::move(password)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
    timer_.start();
  }

  QList<OpenedDialog> opened;

 private:
  void answer() {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr || !dialog->isVisible()) return;
    QWindow* window = dialog->windowHandle();
    OpenedDialog seen;
    seen.kind =
        qobject_cast<QMessageBox*>(dialog) ? QStringLiteral("QMessageBox") : dialog->objectName();
    seen.parent_is_form = dialog->parentWidget() == &form_;
    seen.transient_for_form = window && window->transientParent() == form_.windowHandle();
    seen.form_minimized = form_.windowState() & Qt::WindowMinimized;
    opened.push_back(seen);
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
      box->button(QMessageBox::Ok)->click();
    } else {
      dialog->findChild<QLineEdit*>(QStringLiteral("eInput"))->setText(password_);
      dialog->findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
    }
  }

  QWidget& form_;
  QString password_;
  QTimer timer_;
};

TEST(ProgramWindow, EveryDialogBelongsToTheMainForm) {
  struct Case {
    const char* name;
    std::function<void(QSettings&)> stored;  // what the settings file holds
    std::function<void(TfMain&)> act;
    QStringList expected;
  };
  auto slide_and_ok = [](TfMain& form) {
    form.findChild<QSlider*>(QStringLiteral("TrackBar1"))->setValue(2);
    form.findChild<QPushButton*>(QStringLiteral("bOK"))->click();
  };
  auto slide_and_minimize = [](TfMain& form) {
    form.findChild<QSlider*>(QStringLiteral("TrackBar1"))->setValue(2);
    form.setWindowState(Qt::WindowMinimized);
  };
  auto stored_time_and_password = [](QSettings& settings) {
    settings.setValue(QStringLiteral("VelmoraTime"), encode_stored_time(0.5));
    settings.setValue(QStringLiteral("Password"), QStringLiteral("secret"));
  };
  const QString box = QStringLiteral("QMessageBox");
  const QString prompt = QStringLiteral("fMyInputQuery");
  const Case cases[] = {
      {"unreadable stored time",
       [](QSettings& settings) {
         settings.setValue(QStringLiteral("VelmoraTime"), QStringLiteral("12:00:00"));
       },
       [](TfMain& form) {  // OK with the bars at 0 then asks for a time
         form.findChild<QPushButton*>(QStringLiteral("bOK"))->click();
       },
       {box, box}},
      {"wrong password", stored_time_and_password, slide_and_ok, {prompt, box}},
      {"password asked on minimize", stored_time_and_password, slide_and_minimize, {prompt, box}},
      {"new password on the logo",
       [](QSettings&) {},
       [](TfMain& form) {
         form.Image3MouseDown(Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier, true);
       },
       {prompt, box}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    QString ini = dir.filePath(QStringLiteral("Menvara.ini"));
    {
      QSettings settings(ini, QSettings::IniFormat);
      c.stored(settings);
    }
    SettingsStore store(ini);
    FakeClock clock(QDateTime(QDate(2026, 3, 10), QTime(10, 0, 0, 250)));
    RecordingActions actions;
    PasswordGuard passwords(DigestCost::minimal());
    ProgramWindow window(
        clock, store, actions, passwords, [] { return true; }, 0);
    DialogAnswerer answerer(window.form(), QStringLiteral("wrong"));
    window.form().show();
    QCoreApplication::processEvents();
    c.act(window.form());
    QCoreApplication::processEvents();

    QStringList kinds;
    for (const OpenedDialog& dialog : answerer.opened) {
      kinds << dialog.kind;
      EXPECT_TRUE(dialog.parent_is_form) << dialog.kind.toStdString();
      EXPECT_TRUE(dialog.transient_for_form) << dialog.kind.toStdString();
      EXPECT_FALSE(dialog.form_minimized) << dialog.kind.toStdString();
    }
    EXPECT_EQ(kinds, c.expected);
  }
}

}  // namespace
}  // namespace velmora
