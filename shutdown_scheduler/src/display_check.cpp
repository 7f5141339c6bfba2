/*
 * Works out which platform Qt would load and tests it in order: names other than xcb and Wayland
 * pass at once, Wayland needs only its variable set, and the rest must really open the X display.
 */
#include "display_check.h"

#include <X11/Xlib.h>

namespace velmora {
namespace {

// The platform Qt will load: -platform NAME, else QT_QPA_PLATFORM; only the
// name, not the plugin's options after a colon.
QString chosen_platform(const QStringList& arguments) {
  QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  qsizetype at = arguments.indexOf(QStringLiteral("-platform"));
  // Overrides the environment; a -platform that is the last argument has no name after it and is
  // ignored.
  if (at >= 0 && at + 1 < arguments.size()) platform = arguments.at(at + 1);
  // Only the first entry of a fallback list counts: "Wayland;xcb" gives "wayland".
  return platform.section(QLatin1Char(':'), 0, 0).section(QLatin1Char(';'), 0, 0).toLower();
}

bool x_display_opens(const QByteArray& name) {
  // A set DISPLAY may name a server that is not running or refuses this user, so only a real
  // connection tells.
  Display* display = XOpenDisplay(name.constData());
  if (!display) return false;
  XCloseDisplay(display);
  return true;
}

}  // namespace

QString display_problem(const QStringList& arguments) {
  const QString platform = chosen_platform(arguments);
  const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  const QByteArray x_display = qgetenv("DISPLAY");
  if (!platform.isEmpty() && platform != QLatin1String("xcb") &&
      !platform.startsWith(QLatin1String("wayland"))) {
    return {};  // offscreen, vnc, eglfs, ...: Qt knows what they need
  }
  if (platform.startsWith(QLatin1String("wayland"))) {
    if (wayland) return {};
    return QStringLiteral(
        "no display to show the window on: WAYLAND_DISPLAY is not set "
        "(run velmora inside the desktop session, or set WAYLAND_DISPLAY)");
  }
  if (x_display.isEmpty()) {
    // WAYLAND_DISPLAY makes up for a missing DISPLAY only when no platform was named; an explicit
    // xcb still needs DISPLAY.
    if (wayland && platform.isEmpty()) return {};
    return QStringLiteral(
        "no display to show the window on: DISPLAY is not set "
        "(run velmora inside the desktop session, or set DISPLAY, e.g. DISPLAY=:0)");
  }
  if (!x_display_opens(x_display)) {
    return QStringLiteral(
               "cannot open the X display \"%1\" named by DISPLAY "
               "(is its X server running, and may this user connect to it?)")
        .arg(QString::fromLocal8Bit(x_display));
  }
  return {};
}

}  // namespace velmora
