/*
 * Starts dbus-daemon on a socket in a temporary folder, then a Python script that is given the
 * daemon's address, and follows both through their standard output. The daemon's first line
 * becomes the address, without which start_fake_logind() refuses to run. The script is also handed
 * the path of calls.txt, the file recorded_calls() reads back.
 */
#include "private_bus.h"

#include <QFile>

namespace velmora::testing {
namespace {

// Generous: the machine may be busy with other builds.
constexpr int kStartLimitMs = 20000;

// The limit applies to each wait, not to the whole line. A timeout or an ended process gives an
// empty string, which callers take as failure.
QString read_line(QProcess& process) {
  while (!process.canReadLine()) {
    if (!process.waitForReadyRead(kStartLimitMs)) return {};
  }
  return QString::fromUtf8(process.readLine()).trimmed();
}

}  // namespace

PrivateBus::PrivateBus() {
  daemon_.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--config-file=/usr/share/dbus-1/session.conf"),
                 QStringLiteral("--address=unix:path=") + dir_.filePath(QStringLiteral("bus")),
                 QStringLiteral("--nofork"), QStringLiteral("--print-address")});
  if (daemon_.waitForStarted(kStartLimitMs)) address_ = read_line(daemon_);
}

PrivateBus::~PrivateBus() {
  // The script goes first because it depends on the daemon.
  stop(logind_);
  stop(daemon_);
}

void PrivateBus::stop(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(kStartLimitMs)) {
    process.kill();
    process.waitForFinished(kStartLimitMs);
  }
}

bool PrivateBus::start_fake_logind() {
  if (address_.isEmpty()) return false;
  // Only standard error is passed through; standard output must stay readable for the "ready"
  // line.
  logind_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  logind_.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VELMORA_FAKE_LOGIND), address_,
                                                     dir_.filePath(QStringLiteral("calls.txt"))});
  return logind_.waitForStarted(kStartLimitMs) && read_line(logind_) == QLatin1String("ready");
}

QStringList PrivateBus::recorded_calls() const {
  QFile file(dir_.filePath(QStringLiteral("calls.txt")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace velmora::testing
