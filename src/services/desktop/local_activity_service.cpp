#include "services/desktop/local_activity_service.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

#include "model/json.h"
#include "platform/linux/proc_processes.h"

namespace kivora {

namespace {

QByteArray freshToken() {
  QByteArray bytes(32, Qt::Uninitialized);
  // The system generator reads the kernel's random source.
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 8);
  return bytes.toBase64(QByteArray::Base64UrlEncoding);
}

QByteArray reasonOf(int status) {
  switch (status) {
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 413:
      return "Payload Too Large";
    default:
      return "Status";
  }
}

}  // namespace

struct LocalActivityService::Connection {
  QByteArray buffer;
  std::optional<ActivityRequestHead> head;
  std::unique_ptr<ActivityBodyReader> body;
  ScopedTimer limit;
  bool answered = false;
};

LocalActivityService::LocalActivityService(LocalActivitySetup setup, Clock& clock, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), clock_(clock), token_(freshToken()), scanTimer_(clock) {}

LocalActivityService::~LocalActivityService() {
  disposed_ = true;
  for (Connection* c : std::as_const(connections_)) delete c;
  connections_.clear();
}

QString LocalActivityService::discoveryPath() const {
  return QDir(setup_.supportFolder).filePath(QStringLiteral("activity-sdk.json"));
}

quint16 LocalActivityService::listeningPort() const {
  return server_ && server_->isListening() ? server_->serverPort() : 0;
}

QCoro::Task<void> LocalActivityService::start() {
  if (started_ || disposed_) co_return;
  started_ = true;
  known_ = KnownGame::parse(setup_.knownGames ? setup_.knownGames() : bundledKnownGames());
  QPointer<LocalActivityService> self(this);
  scanTimer_.startPeriodic(kScanPeriodMs, [self] {
    if (self) self->scan();
  });
  server_ = new QTcpServer(this);
  server_->setMaxPendingConnections(kConnectionLimit);
  connect(server_, &QTcpServer::newConnection, this, &LocalActivityService::accept);
  // The port taken by another program: no endpoint and no discovery file
  // for this run; the process scan goes on.
  if (!server_->listen(QHostAddress::LocalHost, setup_.port)) co_return;
  discoveryWritten_ = writeDiscoveryFile();
}

bool LocalActivityService::writeDiscoveryFile() {
  if (!QDir().mkpath(setup_.supportFolder)) return false;
  QSaveFile file(discoveryPath());
  if (!file.open(QIODevice::WriteOnly)) return false;
  // Readable by this user alone before the token goes in.
  if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) return false;
  const Json doc = {{"port", listeningPort()}, {"token", token_.toStdString()}, {"version", 1}};
  file.write(QByteArray::fromStdString(dumpJson(doc)));
  return file.commit();
}

QCoro::Task<void> LocalActivityService::setEnabled(bool enabled) {
  if (disposed_) co_return;
  enabled_ = enabled;
  if (enabled) {
    scan();
    co_return;
  }
  current_.reset();
  holdUntil_ = 0;
  if (setup_.onActivity) setup_.onActivity(nullptr);
}

void LocalActivityService::scan() {
  if (!enabled_ || disposed_) return;
  if (holdUntil_ > clock_.nowMs()) return;
  const QStringList running = setup_.processNames ? setup_.processNames() : runningProcessNames();
  std::optional<KnownGame> found;
  for (const KnownGame& game : std::as_const(known_))
    if (running.contains(game.exe)) {
      found = game;
      break;
    }
  const std::optional<QString> name = found ? std::optional<QString>(found->name) : std::nullopt;
  if (name == current_) return;
  current_ = name;
  if (!setup_.onActivity) return;
  if (!found) {
    setup_.onActivity(nullptr);
    return;
  }
  Json record = Json::object();
  record["type"] = "playing";
  record["name"] = found->name.toStdString();
  record["started_at"] = clock_.now().toUTC().toString(Qt::ISODateWithMs).toStdString();
  setup_.onActivity(record);
}

QCoro::Task<void> LocalActivityService::dispose() {
  if (disposed_) co_return;
  disposed_ = true;
  scanTimer_.cancel();
  if (server_) server_->close();
  const QList<QTcpSocket*> open = connections_.keys();
  for (QTcpSocket* socket : open) {
    forget(socket);
    socket->abort();
    socket->deleteLater();
  }
  if (discoveryWritten_) {
    // Only this run's file: a later run may have written its own since.
    QFile file(discoveryPath());
    if (file.open(QIODevice::ReadOnly)) {
      const Json doc = parseJson(file.read(4096));
      file.close();
      if (stringAt(doc, "token").toUtf8() == token_) QFile::remove(discoveryPath());
    }
  }
}

void LocalActivityService::accept() {
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    if (disposed_ || connections_.size() >= kConnectionLimit) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto* c = new Connection;
    connections_.insert(socket, c);
    c->limit.setClock(clock_);
    QPointer<QTcpSocket> guard(socket);
    // A request that takes longer than this is dropped, so a slow sender
    // cannot hold one of the few connections for ever.
    c->limit.start(kRequestLimitMs, [this, guard] {
      if (!guard) return;
      forget(guard);
      guard->abort();
      guard->deleteLater();
    });
    connect(socket, &QTcpSocket::readyRead, this, [this, guard] {
      if (guard) read(guard);
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, guard] {
      if (!guard) return;
      forget(guard);
      guard->deleteLater();
    });
  }
}

void LocalActivityService::forget(QTcpSocket* socket) {
  if (Connection* c = connections_.take(socket)) delete c;
}

void LocalActivityService::answer(QTcpSocket* socket, int status) {
  auto it = connections_.find(socket);
  if (it == connections_.end() || (*it)->answered) return;
  (*it)->answered = true;
  socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) +
                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  socket->disconnectFromHost();
}

void LocalActivityService::read(QTcpSocket* socket) {
  auto it = connections_.find(socket);
  if (it == connections_.end()) return;
  Connection* c = *it;
  if (c->answered) {
    socket->readAll();
    return;
  }
  QByteArray fresh = socket->readAll();
  if (!c->head) {
    c->buffer += fresh;
    ActivityRequestHead head;
    qsizetype bodyStart = 0;
    const HeadParse parsed = parseActivityHead(c->buffer, &head, &bodyStart);
    if (parsed == HeadParse::incomplete) return;
    if (parsed == HeadParse::refused) return answer(socket, 400);
    if (const std::optional<int> refusal = judgeActivityHead(head, enabled_, token_, listeningPort()))
      return answer(socket, *refusal);
    fresh = c->buffer.mid(bodyStart);
    c->buffer.clear();
    c->body = std::make_unique<ActivityBodyReader>(head);
    c->head = std::move(head);
  }
  switch (c->body->feed(fresh)) {
    case ActivityBodyReader::State::needMore:
      return;
    case ActivityBodyReader::State::tooLarge:
      return answer(socket, 413);
    case ActivityBodyReader::State::malformed:
      return answer(socket, 400);
    case ActivityBodyReader::State::done:
      break;
  }
  const ActivityVerdict verdict = judgeActivityBody(c->body->body());
  if (verdict.status == 204 && !disposed_) {
    if (setup_.onActivity) setup_.onActivity(verdict.record);
    current_ = verdict.name;
    holdUntil_ = clock_.nowMs() + kHoldMs;
  }
  answer(socket, verdict.status);
}

}  // namespace kivora
