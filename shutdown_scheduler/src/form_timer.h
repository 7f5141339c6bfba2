// A one-second timer of the main form with an enabled flag, as the form's
// logic switches its timers on and off. With interval 0 the timer keeps the
// flag but never fires by itself: tests run the ticks by hand.
#pragma once

#include <QObject>
#include <QTimer>

namespace velmora {

class FormTimer : public QObject {
  Q_OBJECT

 public:
  FormTimer(const QString& name, int interval_ms, bool enabled, QObject* parent);

  void set_enabled(bool enabled);
  bool enabled() const { return enabled_; }

 signals:
  void timeout();

 private:
  QTimer timer_;
  bool enabled_ = false;
  bool fires_by_itself_ = false;
};

}  // namespace velmora
