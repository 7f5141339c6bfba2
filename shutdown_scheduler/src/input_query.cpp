/*
 * Builds a fixed-size password dialog once and lets each prompt refill it before running it
 * modally. The child widgets are owned by the dialog through their parent, and the two buttons end
 * exec() through accept and reject.
 */
#include "input_query.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui_texts.h"

namespace velmora {

TfMyInputQuery::TfMyInputQuery(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fMyInputQuery"));
  setFixedSize(344, 109);
  setFont(form_font());

  lInput = new QLabel(this);
  lInput->setObjectName(QStringLiteral("lInput"));
  lInput->move(16, 16);

  eInput = new QLineEdit(this);
  eInput->setObjectName(QStringLiteral("eInput"));
  eInput->setGeometry(16, 40, 313, 21);
  eInput->setEchoMode(QLineEdit::Password);
  eInput->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // '*'

  OKBtn = new QPushButton(texts::kOk, this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setGeometry(156, 76, 75, 25);
  OKBtn->setDefault(true);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);

  CancelBtn = new QPushButton(texts::kCancel, this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  CancelBtn->setGeometry(231, 76, 75, 25);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfMyInputQuery::prompt(const QString& caption, const QString& label, QString& text) {
  setWindowTitle(caption);
  lInput->setText(label);
  // No layout sizes the label, so it is fitted to each new text; otherwise a longer one would be
  // cut off.
  lInput->adjustSize();
  eInput->setText(text);
  eInput->setFocus();
  int result = exec();
  // Runs after Cancel too, so the caller's string may change even when the result is false.
  text = eInput->text();
  return result == QDialog::Accepted;
}

}  // namespace velmora
