// The password dialog: a label, an edit that shows "*" for every character,
// OK and Cancel.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora {

class TfMyInputQuery : public QDialog {
  Q_OBJECT

 public:
  explicit TfMyInputQuery(QWidget* parent = nullptr);

  // Shows the dialog modally with the caption, the label and text in the
  // edit; text always receives the edit's final text. True only on OK.
  bool prompt(const QString& caption, const QString& label, QString& text);

 private:
  QLabel* lInput;
  QLineEdit* eInput;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};

}  // namespace velmora
