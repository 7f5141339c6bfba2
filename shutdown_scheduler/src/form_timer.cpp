/*
 * Wraps a QTimer so that the enabled flag is kept even when a non-positive interval means the
 * timer is never started.
 */
#include "form_timer.h"

namespace velmora {

FormTimer::FormTimer(const QString& name, int interval_ms, bool enabled, QObject* parent)
    : QObject(parent), fires_by_itself_(interval_ms > 0) {
  setObjectName(name);
  timer_.setInterval(interval_ms);
  connect(&timer_, &QTimer::timeout, this, &FormTimer::timeout);
  set_enabled(enabled);
}

void FormTimer::set_enabled(bool enabled) {
  enabled_ = enabled;
  if (!fires_by_itself_) return;
  // A running timer is left alone, since start() would begin its period anew.
  if (enabled && !timer_.isActive()) {
    timer_.start();
  } else if (!enabled) {
    timer_.stop();
  }
}

}  // namespace velmora
