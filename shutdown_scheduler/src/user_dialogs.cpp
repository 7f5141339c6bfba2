#include "user_dialogs.h"

#include <QMessageBox>

#include "input_query.h"
#include "ui_texts.h"

namespace velmora {

void WidgetDialogs::attach(QWidget* form) {
  form_ = form;
  query_ = new TfMyInputQuery(form);
}

void WidgetDialogs::bring_form_back() {
  if (form_ && (form_->windowState() & Qt::WindowMinimized)) {
    form_->setWindowState(form_->windowState() & ~Qt::WindowMinimized);
  }
}

bool WidgetDialogs::input_query(const QString& caption, const QString& label, QString& text) {
  if (!query_) return false;  // not attached, or the form is gone: nothing can be asked
  bring_form_back();
  return query_->prompt(caption, label, text);
}

void WidgetDialogs::notice(const QString& text, const QString& caption) {
  bring_form_back();
  QMessageBox::information(form_, caption, text, QMessageBox::Ok);
}

void WidgetDialogs::error(const QString& text) {
  bring_form_back();
  QMessageBox::critical(form_, texts::kProgramTitle, text, QMessageBox::Ok);
}

}  // namespace velmora
