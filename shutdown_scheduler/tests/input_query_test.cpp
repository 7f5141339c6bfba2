/*
 * Drives one password dialog through accepted, cancelled and empty input, and checks both what it
 * displays and what it hands back. The answer has to be queued before prompt() is called, because
 * prompt() returns only after a button is pressed.
 */
#include "input_query.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "qt_printers.h"

namespace velmora {
namespace {

struct Seen {
  QString title;
  QString label;
  QString shown;
};

// Types into the open dialog, notes what it shows, then presses a button.
void answer_later(TfMyInputQuery& dialog, const char* typed, const char* button, Seen& seen) {
  // Runs once the prompt's event loop turns. The dialog and seen are captured by reference, so
  // both must outlive the prompt.
  QTimer::singleShot(0, &dialog, [&dialog, typed, button, &seen] {
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("eInput"));
    // Puts the cursor after the preset text without selecting it, so typing appends.
    edit->end(false);
    QTest::keyClicks(edit, QString::fromUtf8(typed));
    seen = {dialog.windowTitle(), dialog.findChild<QLabel*>(QStringLiteral("lInput"))->text(),
            edit->displayText()};
    dialog.findChild<QPushButton*>(QLatin1String(button))->click();
  });
}

TEST(InputQuery, PromptShowsStarsAndPassesTheTextBack) {
  struct Case {
    const char* typed;
    const char* button;
    bool result;
  };
  const Case cases[] = {{"abc", "OKBtn", true}, {"xyz", "CancelBtn", false}, {"", "OKBtn", true}};
  TfMyInputQuery dialog;
  for (const Case& c : cases) {
    Seen seen;
    answer_later(dialog, c.typed, c.button, seen);
    QString text = QStringLiteral("pre");
    bool result =
        dialog.prompt(QStringLiteral("输入密码"), QStringLiteral("请输入您的密码："), text);
    EXPECT_EQ(result, c.result) << c.button;
    // The text comes back even on Cancel: the second case gives "prexyz" with a false result.
    EXPECT_EQ(text, QStringLiteral("pre") + QString::fromUtf8(c.typed));
    EXPECT_EQ(seen.title, QStringLiteral("输入密码"));
    EXPECT_EQ(seen.label, QStringLiteral("请输入您的密码："));
    EXPECT_EQ(seen.shown, QString(text.size(), QLatin1Char('*')));
  }
}

}  // namespace
}  // namespace velmora
