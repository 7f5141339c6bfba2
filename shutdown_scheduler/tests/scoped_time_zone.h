// Local time follows a given zone (a TZ name such as "Europe/Berlin") while
// the object lives; the previous setting comes back afterwards.
#pragma once

#include <time.h>

#include <QByteArray>
#include <QtGlobal>

namespace velmora::testing {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone)
      : was_set_(qEnvironmentVariableIsSet("TZ")), previous_(qgetenv("TZ")) {
    qputenv("TZ", zone);
    tzset();
  }
  ~ScopedTimeZone() {
    if (was_set_) {
      qputenv("TZ", previous_);
    } else {
      qunsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  bool was_set_;
  QByteArray previous_;
};

}  // namespace velmora::testing
