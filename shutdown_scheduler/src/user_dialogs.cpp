/*
 * Puts the main form's questions and messages on screen. The prompt goes to the TfMyInputQuery
 * passed in, which is not owned and must outlive this object; message boxes block until dismissed.
 */
#include "user_dialogs.h"

#include <QMessageBox>

#include "input_query.h"
#include "ui_texts.h"

namespace velmora {

WidgetDialogs::WidgetDialogs(TfMyInputQuery& query, QWidget* parent)
    : query_(query), parent_(parent) {}

bool WidgetDialogs::input_query(const QString& caption, const QString& label, QString& text) {
  return query_.prompt(caption, label, text);
}

void WidgetDialogs::notice(const QString& text, const QString& caption) {
  QMessageBox::information(parent_, caption, text, QMessageBox::Ok);
}

void WidgetDialogs::error(const QString& text) {
  QMessageBox::critical(parent_, texts::kProgramTitle, text, QMessageBox::Ok);
}

}  // namespace velmora
