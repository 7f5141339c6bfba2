#include "program_window.h"

namespace velmora {

ProgramWindow::ProgramWindow(AppClock& clock, const SettingsStore& settings, SystemActions& actions,
                             const PasswordGuard& passwords, std::function<bool()> tray_available,
                             int tick_ms) {
  FormServices services{clock,  settings, dialogs_, actions, passwords, std::move(tray_available),
                        tick_ms};
  form_ = std::make_unique<TfMain>(services);
  dialogs_.attach(form_.get());
}

ProgramWindow::~ProgramWindow() = default;

}  // namespace velmora
