// Qt's own texts (the standard buttons of message boxes, the context menus
// of edits) in the user's language, so that a Chinese desktop reads 确定
// beside the program's Chinese texts rather than "OK". The program's own
// texts are written in the source and are not translated.
#pragma once

#include <QLocale>
#include <QString>

class QCoreApplication;
class QTranslator;

namespace velmora {

// Where Qt's translation catalogues are installed (qtbase_<locale>.qm).
QString qt_translations_folder();

// Installs Qt's catalogue for `locale` from `folder` on `app` (which owns
// it). Null when there is none for that language (Qt keeps its English texts).
QTranslator* install_qt_translations(QCoreApplication& app, const QLocale& locale,
                                     const QString& folder = qt_translations_folder());

}  // namespace velmora
