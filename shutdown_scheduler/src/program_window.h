// The main form with the password dialog and the message boxes it opens,
// put together as the program runs them: the dialogs belong to the form.
#pragma once

#include <functional>
#include <memory>

#include "main_form.h"
#include "user_dialogs.h"

namespace velmora {

class ProgramWindow {
 public:
  ProgramWindow(AppClock& clock, const SettingsStore& settings, SystemActions& actions,
                const PasswordGuard& passwords, std::function<bool()> tray_available, int tick_ms);
  ~ProgramWindow();
  ProgramWindow(const ProgramWindow&) = delete;
  ProgramWindow& operator=(const ProgramWindow&) = delete;

  TfMain& form() { return *form_; }

 private:
  WidgetDialogs dialogs_;  // outlives the form, which holds on to it
  std::unique_ptr<TfMain> form_;
};

}  // namespace velmora
