// The two SystemActions the program can run with: the desktop backend that
// really acts, and the dry run that only says what it would do.
#pragma once

#include <QDBusConnection>
#include <QTextStream>

#include "linux_x11_windows.h"
#include "logind_power.h"
#include "system_actions.h"

namespace velmora {

// X11 windows by title, then logind. Failures go to stderr (the outcome of
// the power call cannot be shown: the session is ending).
class DesktopActions final : public SystemActions {
 public:
  DesktopActions(QDBusConnection bus, std::string display_name = {});
  void close_host_windows(const QStringList& titles) override;
  void end_session(ShutdownMode mode) override;

 private:
  X11WindowCloser windows_;
  LogindPower power_;
};

// Touches nothing: reports what the desktop backend would do on the stream
// (the matching windows are only counted).
class DryRunActions final : public SystemActions {
 public:
  explicit DryRunActions(QTextStream& out, std::string display_name = {});
  void close_host_windows(const QStringList& titles) override;
  void end_session(ShutdownMode mode) override;

 private:
  QTextStream& out_;
  X11WindowCloser windows_;
};

std::vector<std::string> utf8_titles(const QStringList& titles);

}  // namespace velmora
