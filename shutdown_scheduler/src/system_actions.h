// What the scheduler does to the machine when the farewell ends: close the
// host application's windows, then power off, log off or restart. The main
// form only sees this interface; tests give it a fake, the program gives it
// either the desktop backend (X11 + logind over D-Bus) or the dry-run one.
#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// Index of the mode radio group.
enum class ShutdownMode : int { power_off = 0, log_off = 1, restart = 2 };

class SystemActions {
 public:
  virtual ~SystemActions() = default;
  // Asks every top-level window whose title is exactly one of the titles to
  // close; missing windows are skipped.
  virtual void close_host_windows(const QStringList& titles) = 0;
  // Ends the session as the mode says. The outcome is not reported.
  virtual void end_session(ShutdownMode mode) = 0;
};

}  // namespace velmora
