/*
 * Turns a shutdown mode into blocking D-Bus calls to logind and hands back the error text, empty
 * on success. Power off and restart are one call on the manager; log off first asks the manager
 * for this process's session and then calls that session object. The timeout applies to each call,
 * so with 5000 ms a log off may block for about 10 seconds.
 */
#include "logind_power.h"

#include <unistd.h>

#include <QDBusMessage>
#include <QDBusObjectPath>

namespace velmora {

LogindPower::LogindPower(QDBusConnection bus, int call_timeout_ms)
    : bus_(std::move(bus)), call_timeout_ms_(call_timeout_ms) {}

QString LogindPower::call_manager(const char* method, const QVariantList& arguments,
                                  QVariant* first_result) const {
  QDBusMessage call =
      QDBusMessage::createMethodCall(QLatin1String(kLogindService), QLatin1String(kLogindPath),
                                     QLatin1String(kLogindManager), QLatin1String(method));
  call.setArguments(arguments);
  QDBusMessage reply = bus_.call(call, QDBus::Block, call_timeout_ms_);
  // Qt reports a call that timed out as an error message too, so this test also covers a missing
  // reply.
  if (reply.type() == QDBusMessage::ErrorMessage) {
    return reply.errorName() + QLatin1String(": ") + reply.errorMessage();
  }
  if (first_result && !reply.arguments().isEmpty()) *first_result = reply.arguments().first();
  return {};
}

QString LogindPower::terminate_own_session() const {
  QVariant session;
  QString error = call_manager("GetSessionByPID",
                               {QVariant::fromValue(static_cast<quint32>(getpid()))}, &session);
  if (!error.isEmpty()) return error;
  // A missing result or one of another type yields an empty path, which ends the log off before a
  // second call is made.
  QString path = session.value<QDBusObjectPath>().path();
  if (path.isEmpty()) return QStringLiteral("no session object for this process");
  QDBusMessage call =
      QDBusMessage::createMethodCall(QLatin1String(kLogindService), path,
                                     QLatin1String(kLogindSession), QStringLiteral("Terminate"));
  QDBusMessage reply = bus_.call(call, QDBus::Block, call_timeout_ms_);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    return reply.errorName() + QLatin1String(": ") + reply.errorMessage();
  }
  return {};
}

QString LogindPower::perform(ShutdownMode mode) const {
  if (!bus_.isConnected()) return QStringLiteral("not connected to the bus");
  // The argument is logind's interactive flag: with false it refuses an unauthorised call instead
  // of having the user asked for a password.
  const QVariantList not_interactive{QVariant(false)};
  switch (mode) {
    case ShutdownMode::power_off:
      return call_manager("PowerOff", not_interactive, nullptr);
    case ShutdownMode::restart:
      return call_manager("Reboot", not_interactive, nullptr);
    case ShutdownMode::log_off:
      return terminate_own_session();
  }
  return QStringLiteral("unknown mode");
}

}  // namespace velmora
