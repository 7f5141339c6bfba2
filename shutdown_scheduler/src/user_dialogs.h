// The modal questions and messages of the main form, behind an interface so
// that tests can answer them.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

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

// The real dialogs. They all belong to the main form: centred over it, on
// its task-bar entry rather than one of their own, and kept above it.
class WidgetDialogs final : public UserDialogs {
 public:
  WidgetDialogs() = default;
  // Gives the dialogs their owner, and creates the password dialog as the
  // form's child (the form deletes it). Called once the form exists, before
  // anything is asked.
  void attach(QWidget* form);

  bool input_query(const QString& caption, const QString& label, QString& text) override;
  void notice(const QString& text, const QString& caption) override;
  void error(const QString& text) override;

 private:
  // A dialog over a minimized form would go down with it: many window
  // managers minimize a window's dialogs along with it.
  void bring_form_back();

  QPointer<QWidget> form_;
  QPointer<TfMyInputQuery> query_;
};

}  // namespace velmora
