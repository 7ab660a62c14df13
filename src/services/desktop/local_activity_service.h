#pragma once
// Which game the user is playing, for the "playing" presence: a scan of the
// running programs against the known games every 15 s, and a small HTTP
// endpoint on 127.0.0.1 through which a game reports its own activity with
// the token of this run (from the discovery file "activity-sdk.json",
// readable by the user alone). No web page and no other user drives it: the
// token, the Host, the absence of an Origin and the bounds of every request
// are checked before anything is read.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

#include "model/async/clock.h"
#include "services/desktop/activity_request.h"
#include "services/desktop/activity_service_interface.h"
#include "services/desktop/known_game.h"

class QTcpServer;
class QTcpSocket;

namespace kivora {

struct LocalActivitySetup {
  ActivityService::OnActivity onActivity;
  // Where "activity-sdk.json" is written.
  QString supportFolder;
  // The known games' list; null: the bundled one.
  std::function<QByteArray()> knownGames;
  // The running programs' names; null: /proc.
  std::function<QStringList()> processNames;
  quint16 port = kActivityPort;
};

class LocalActivityService final : public QObject, public ActivityService {
  Q_OBJECT
 public:
  static constexpr qint64 kScanPeriodMs = 15'000;
  static constexpr qint64 kHoldMs = 45'000;
  static constexpr qint64 kRequestLimitMs = 10'000;
  static constexpr int kConnectionLimit = 8;

  explicit LocalActivityService(LocalActivitySetup setup, Clock& clock = Clock::system(), QObject* parent = nullptr);
  ~LocalActivityService() override;

  QCoro::Task<void> start() override;
  QCoro::Task<void> setEnabled(bool enabled) override;
  QCoro::Task<void> dispose() override;
  // One comparison of the running programs with the known games.
  void scan();

  // 44 characters of base64url from 32 random bytes; new for every run.
  const QByteArray& token() const { return token_; }
  // The endpoint's port once it listens; 0 when it could not bind.
  quint16 listeningPort() const;
  QString discoveryPath() const;
  std::optional<QString> currentName() const { return current_; }

 private:
  struct Connection;
  void accept();
  void read(QTcpSocket* socket);
  void answer(QTcpSocket* socket, int status);
  void forget(QTcpSocket* socket);
  bool writeDiscoveryFile();

  LocalActivitySetup setup_;
  Clock& clock_;
  QByteArray token_;
  QList<KnownGame> known_;
  bool started_ = false;
  bool enabled_ = false;
  bool disposed_ = false;
  std::optional<QString> current_;
  qint64 holdUntil_ = 0;
  ScopedTimer scanTimer_;
  QTcpServer* server_ = nullptr;
  bool discoveryWritten_ = false;
  QHash<QTcpSocket*, Connection*> connections_;
};

}  // namespace kivora
