// The wall clock the main form reads; tests put in a clock they set by hand.
#pragma once

#include <QDateTime>

namespace velmora {

class AppClock {
 public:
  virtual ~AppClock() = default;
  // The current local date and time, with milliseconds.
  virtual QDateTime now() const = 0;
};

class SystemAppClock final : public AppClock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTime(); }
};

}  // namespace velmora
