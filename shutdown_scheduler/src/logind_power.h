// Power off, restart and log off through systemd-logind over D-Bus.
#pragma once

#include <QDBusConnection>
#include <QString>

#include "system_actions.h"

namespace velmora {

inline constexpr char kLogindService[] = "org.freedesktop.login1";
inline constexpr char kLogindPath[] = "/org/freedesktop/login1";
inline constexpr char kLogindManager[] = "org.freedesktop.login1.Manager";
inline constexpr char kLogindSession[] = "org.freedesktop.login1.Session";

class LogindPower {
 public:
  // bus: the system bus in the program; a private bus in tests.
  explicit LogindPower(QDBusConnection bus, int call_timeout_ms = 5000);

  // Power off: Manager.PowerOff(false); restart: Manager.Reboot(false) (not
  // interactive, no force); log off: Manager.GetSessionByPID(own pid), then
  // Session.Terminate() on that session. Returns an empty string on success,
  // else the D-Bus error text.
  QString perform(ShutdownMode mode) const;

 private:
  QString call_manager(const char* method, const QVariantList& arguments,
                       QVariant* first_result) const;
  QString terminate_own_session() const;

  QDBusConnection bus_;
  int call_timeout_ms_;
};

}  // namespace velmora
