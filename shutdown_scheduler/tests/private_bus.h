// A private D-Bus daemon with the fake logind on it, for the tests that
// exercise the real D-Bus path. Nothing here touches the machine's buses.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace velmora::testing {

class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when the daemon could not be started.
  QString address() const { return address_; }
  // Starts the fake logind (tests/fake_logind.py); false when it did not come up.
  bool start_fake_logind();
  // The calls the fake logind recorded, one per line.
  QStringList recorded_calls() const;

 private:
  static void stop(QProcess& process);

  QTemporaryDir dir_;
  QProcess daemon_;
  QProcess logind_;
  QString address_;
};

}  // namespace velmora::testing
