// Stand-ins for the main form's services: a clock set by hand, dialogs that
// answer from a script and record what they were asked, and system actions
// that only record (nothing in the suite can end this machine's session).
#pragma once

#include <QDateTime>
#include <QStringList>
#include <deque>
#include <functional>

#include "app_clock.h"
#include "system_actions.h"
#include "user_dialogs.h"

namespace velmora::testing {

class FakeClock final : public AppClock {
 public:
  explicit FakeClock(QDateTime start) : now_(std::move(start)) {}
  QDateTime now() const override { return now_; }
  void advance_ms(qint64 ms) { now_ = now_.addMSecs(ms); }

 private:
  QDateTime now_;
};

struct PromptAnswer {
  bool ok;
  QString text;
};

class FakeDialogs final : public UserDialogs {
 public:
  bool input_query(const QString& caption, const QString& label, QString& text) override {
    if (on_open) on_open();
    prompts.push_back(caption + QLatin1Char('|') + label + QLatin1Char('|') + text);
    if (answers.empty()) return false;
    PromptAnswer answer = answers.front();
    answers.pop_front();
    text = answer.text;
    return answer.ok;
  }
  void notice(const QString& text, const QString& caption) override {
    if (on_open) on_open();
    notices.push_back(caption + QLatin1Char('|') + text);
  }
  void error(const QString& text) override {
    if (on_open) on_open();
    errors.push_back(text);
  }

  // Runs as each dialog would open (to see the form as the user would then).
  std::function<void()> on_open;
  std::deque<PromptAnswer> answers;
  QStringList prompts;
  QStringList notices;
  QStringList errors;
};

class RecordingActions final : public SystemActions {
 public:
  void close_host_windows(const QStringList& titles) override {
    calls.push_back(QStringLiteral("close:") + titles.join(QLatin1Char('|')));
  }
  void end_session(ShutdownMode mode) override {
    calls.push_back(QStringLiteral("end:%1").arg(static_cast<int>(mode)));
  }

  QStringList calls;
};

}  // namespace velmora::testing
