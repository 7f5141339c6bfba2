#include "qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace velmora {

QString qt_translations_folder() {
  return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

QTranslator* install_qt_translations(QCoreApplication& app, const QLocale& locale,
                                     const QString& folder) {
  auto* translator = new QTranslator(&app);
  // Looks for qtbase_zh_CN, then qtbase_zh, ... for each of the locale's UI languages.
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  return translator;
}

}  // namespace velmora
