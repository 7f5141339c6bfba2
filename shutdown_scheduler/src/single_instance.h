// One scheduler per user session: a second start asks the running one to
// bring its window forward and ends, instead of starting a second schedule
// and a second tray icon.
//
// The running instance listens on a local socket in the user's runtime
// folder, named after a key (the settings file and the session, see
// instance_key). A start first connects to it; when nobody answers, it takes
// the name itself. A lock file makes this election one start at a time, so
// two starts at the same moment cannot both win.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace velmora {

// What makes two starts the same instance: the same settings file (the same
// user) in the same login session (XDG_SESSION_ID, else the display).
QString instance_key(const QString& settings_file);

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Claim {
    first,            // this process is the instance; later starts raise_requested
    already_running,  // the running instance was asked to come forward
    failed,           // no socket could be set up; the program runs unguarded
  };

  // folder: where the socket and the lock file go (the runtime folder).
  SingleInstance(const QString& folder, const QString& key, QObject* parent = nullptr);
  // In the user's runtime folder ($XDG_RUNTIME_DIR).
  explicit SingleInstance(const QString& key, QObject* parent = nullptr);

  Claim claim();
  QString socket_path() const { return base_path_ + QStringLiteral(".socket"); }

 signals:
  // Another start of the same instance asked for the window.
  void raise_requested();

 private:
  bool ask_running_instance();

  QString base_path_;
  QLocalServer server_;
};

}  // namespace velmora
