/*
 * Elects one instance per key and lets later starts signal it. The constructor turns the key into
 * a base path shared by the socket and the lock file; claim() then probes for a running instance
 * and, if none answers, listens itself. From then on the event loop turns incoming connections
 * into raise_requested().
 */
#include "single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace velmora {
namespace {

constexpr int kElectionWaitMs = 5000;  // another start holds the lock only for its election
constexpr int kAnswerWaitMs = 2000;
constexpr int kNameHashChars = 16;

}  // namespace

QString instance_key(const QString& settings_file) {
  QString session = qEnvironmentVariable("XDG_SESSION_ID");
  if (session.isEmpty()) session = qEnvironmentVariable("WAYLAND_DISPLAY");
  if (session.isEmpty()) session = qEnvironmentVariable("DISPLAY");
  // With none of the three variables set, the session part is empty and starts with the same
  // settings file share one key.
  return settings_file + QLatin1Char('\n') + session;
}

SingleInstance::SingleInstance(const QString& folder, const QString& key, QObject* parent)
    : QObject(parent) {
  // Hashed: a socket path has room for about 100 bytes, and the key holds a path.
  QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
  base_path_ = QDir(folder).filePath(QStringLiteral("velmora-") +
                                     QString::fromLatin1(hash.left(kNameHashChars)));
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    // One signal may cover several waiting connections, so the queue is drained. The text sent is
    // not read: connecting is itself the request.
    while (QLocalSocket* caller = server_.nextPendingConnection()) {
      caller->disconnectFromServer();
      caller->deleteLater();
      emit raise_requested();
    }
  });
}

SingleInstance::SingleInstance(const QString& key, QObject* parent)
    : SingleInstance(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), key,
                     parent) {}

bool SingleInstance::ask_running_instance() {
  QLocalSocket socket;
  socket.connectToServer(socket_path());
  if (!socket.waitForConnected(kAnswerWaitMs)) return false;
  socket.write("raise\n");
  socket.waitForBytesWritten(kAnswerWaitMs);
  socket.disconnectFromServer();
  return true;
}

SingleInstance::Claim SingleInstance::claim() {
  QDir().mkpath(QFileInfo(base_path_).absolutePath());
  // Held until claim() returns, so it spans probing, removing and listening. Without it,
  // removeServer() could delete the socket that another start had just created.
  QLockFile election(base_path_ + QStringLiteral(".lock"));
  if (!election.tryLock(kElectionWaitMs)) return Claim::failed;
  if (ask_running_instance()) return Claim::already_running;
  // Nobody answered: a socket file left there belongs to a run that ended.
  QLocalServer::removeServer(socket_path());
  // Set before listen(), which applies the options as it creates the socket; access is then
  // limited to the same user.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  return server_.listen(socket_path()) ? Claim::first : Claim::failed;
}

}  // namespace velmora
