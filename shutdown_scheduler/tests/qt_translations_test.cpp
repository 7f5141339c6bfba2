// Qt's own button texts follow the user's language; the program's do not.
#include "qt_translations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include "qt_printers.h"

namespace velmora {
namespace {

TEST(QtTranslations, StandardButtonsReadInTheDesktopsLanguage) {
  struct Case {
    const char* locale;
    bool catalogue;
    const char* ok;
    const char* cancel;
  };
  // The two Chinese rows differ in the OK text, 确定 against 確定, so a lookup by language alone would
  // fail one of them.
  const Case cases[] = {
      {"zh_CN", true, "确定", "取消"},
      {"zh_TW", true, "確定", "取消"},
      {"de_DE", true, "OK", "Abbrechen"},
      {"C", false, "OK", "Cancel"},  // no catalogue: Qt's own English
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    QTranslator* translator =
        install_qt_translations(*qApp, QLocale(QString::fromLatin1(c.locale)));
    // A null result is the expected answer when no catalogue is found, not an error.
    EXPECT_EQ(translator != nullptr, c.catalogue);
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示信息"),
                    QStringLiteral("密码输入错误!"), QMessageBox::Ok | QMessageBox::Cancel);
    // Button texts may carry an ampersand that marks the shortcut key; it is removed so that only
    // the words are compared.
    EXPECT_EQ(box.button(QMessageBox::Ok)->text().remove(QLatin1Char('&')),
              QString::fromUtf8(c.ok));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')),
              QString::fromUtf8(c.cancel));
    EXPECT_EQ(box.text(), "密码输入错误!");
    if (translator) {
      // The translator belongs to the caller here. Left installed, the German one could still
      // answer in the "C" case that follows it.
      QCoreApplication::removeTranslator(translator);
      delete translator;
    }
  }
}

}  // namespace
}  // namespace velmora
