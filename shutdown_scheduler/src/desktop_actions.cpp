/*
 * Carries out, or merely describes, the last two steps of a shutdown: closing windows by title and
 * ending the session through logind. Both variants convert the titles to UTF-8 and hand them to an
 * X11WindowCloser. The acting one lets it send close messages and passes the mode to LogindPower,
 * while the dry run only counts matches and writes sentences to its stream. What the acting
 * variant did goes to the debug log, and a failed power call also to standard error.
 */
#include "desktop_actions.h"

#include <cstdio>
#include <string>

#include "platform/wire_log.h"

namespace velmora {
namespace {

// VELMORA_DEBUG=1 tells on standard error what the desktop backend did.
platform::WireLog& debug_log() {
  // Built on the first call and kept for the whole run, so both methods write to the same log.
  static platform::WireLog log("VELMORA_DEBUG");
  return log;
}

const char* mode_name(ShutdownMode mode) {
  switch (mode) {
    case ShutdownMode::power_off:
      return "power off";
    case ShutdownMode::log_off:
      return "log off";
    case ShutdownMode::restart:
      return "restart";
  }
  // Reached only by a value that is none of the enumerators; with no default label the compiler
  // can warn about a mode added later.
  return "unknown";
}

}  // namespace

std::vector<std::string> utf8_titles(const QStringList& titles) {
  std::vector<std::string> out;
  for (const QString& title : titles) out.push_back(title.toStdString());
  return out;
}

DesktopActions::DesktopActions(QDBusConnection bus, std::string display_name)
    : windows_(std::move(display_name)), power_(std::move(bus)) {}

void DesktopActions::close_host_windows(const QStringList& titles) {
  WindowCloseReport report = windows_.close_windows_titled(utf8_titles(titles));
  if (debug_log().enabled()) {
    std::string text = report.display_available
                           ? "host windows: " + std::to_string(report.found) + " found, " +
                                 std::to_string(report.asked) + " asked to close, " +
                                 std::to_string(report.gone) + " gone"
                           : std::string("host windows: no X11 display, skipped");
    debug_log().note(text.c_str());
  }
}

void DesktopActions::end_session(ShutdownMode mode) {
  QString error = power_.perform(mode);
  if (debug_log().enabled()) {
    std::string text = std::string("logind: ") + mode_name(mode) + " -> " +
                       (error.isEmpty() ? std::string("done") : error.toStdString());
    debug_log().note(text.c_str());
  }
  if (!error.isEmpty()) {
    std::fprintf(stderr, "velmora: %s failed: %s\n", mode_name(mode), qPrintable(error));
  }
}

DryRunActions::DryRunActions(QTextStream& out, std::string display_name)
    : out_(out), windows_(std::move(display_name)) {}

void DryRunActions::close_host_windows(const QStringList& titles) {
  WindowCloseReport report = windows_.find_windows_titled(utf8_titles(titles));
  // The separator carries the inner quotes and the literals the outer ones: titles A and B print
  // as "A", "B".
  out_ << "velmora (dry run): would close the windows titled \"" << titles.join("\", \"") << "\"; ";
  if (report.display_available) {
    out_ << report.found << " found\n";
  } else {
    out_ << "no X11 display, skipped\n";
  }
  out_.flush();
}

void DryRunActions::end_session(ShutdownMode mode) {
  out_ << "velmora (dry run): would " << mode_name(mode) << " now\n";
  out_.flush();
}

}  // namespace velmora
