// The modal questions and messages of the main form, behind an interface so
// that tests can answer them.
#pragma once

#include <QString>

class QWidget;

namespace velmora {

class TfMyInputQuery;

class UserDialogs {
 public:
  virtual ~UserDialogs() = default;
  // Shows the password prompt; text is in/out (always receives the final
  // edit text). True only when the prompt ended with OK.
  virtual bool input_query(const QString& caption, const QString& label, QString& text) = 0;
  // An information box with an OK button.
  virtual void notice(const QString& text, const QString& caption) = 0;
  // An error report (a value that cannot be read).
  virtual void error(const QString& text) = 0;
};

class WidgetDialogs final : public UserDialogs {
 public:
  // parent: the window the message boxes belong to (may be null).
  WidgetDialogs(TfMyInputQuery& query, QWidget* parent);
  bool input_query(const QString& caption, const QString& label, QString& text) override;
  void notice(const QString& text, const QString& caption) override;
  void error(const QString& text) override;

 private:
  TfMyInputQuery& query_;
  QWidget* parent_;
};

}  // namespace velmora
