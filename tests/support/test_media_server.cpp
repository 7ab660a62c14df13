/*
 * Runs the media server as a child process and talks to it over loopback. The constructor writes a
 * random secret to a file, starts the server with that file and waits until its output has named
 * the port and the admin token. token() then signs with the same secret, and the admin calls go
 * through request(), which needs both the port and the admin token. A failed start leaves the port
 * at zero and the reason in error_. If the process ends before the destructor stops it, the reason
 * is kept and reported there as a test failure.
 */
#include "support/test_media_server.h"

#include "support/node_tool.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

namespace kivora::test {

namespace {
// The parts of a JWT are joined with dots and use the URL alphabet without trailing equals signs,
// so plain base64 would not do.
QByteArray base64Url(const QByteArray& bytes) {
  return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}
}  // namespace

TestMediaServer::TestMediaServer() {
  secret_.resize(32);
  for (char& c : secret_) c = static_cast<char>(QRandomGenerator::system()->bounded(256));
  QFile file(secretFile());
  // The file holds the secret as 64 hex digits, while token() signs with the 32 raw bytes.
  if (!file.open(QIODevice::WriteOnly) || file.write(secret_.toHex()) < 0) {
    error_ = QStringLiteral("cannot write the secret");
    return;
  }
  // Closing flushes the secret to disk before the server is given its path.
  file.close();
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  process_ = std::make_unique<QProcess>();
  // The server's errors show up in the test's own output, while its standard output stays readable
  // here for the port and the token.
  process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  auto [program, args] = withoutRealtimePriority(
      QStringLiteral(KIVORA_NODE_BIN),
      {QStringLiteral(KIVORA_TEST_SFU_DIR "/server.mjs"), QStringLiteral("--port"), QStringLiteral("0"),
       QStringLiteral("--secret-file"), secretFile(), QStringLiteral("--exit-with-stdin")});
  // A server that ends before the test is done (a crash of its libwebrtc)
  // closes every room's link at once: the rooms then fail in ways that read
  // like their own faults unless this says so, at once and in the test.
  QObject::connect(process_.get(), &QProcess::finished, [this](int code, QProcess::ExitStatus status) {
    // Stopping the process in the destructor raises this signal too, and an ordinary teardown must
    // not be recorded as an early end.
    if (stopping_) return;
    ended_ = status == QProcess::CrashExit
                 ? QStringLiteral("test-sfu: the test media server crashed")
                 : QStringLiteral("test-sfu: the test media server exited with code %1").arg(code);
    qWarning().noquote() << *ended_;
  });
  process_->start(program, args);
  if (!process_->waitForStarted(10000)) {
    error_ = QStringLiteral("the test media server did not start");
    return;
  }
  // Collected over the reads and matched as a whole, since the two lines may arrive in separate
  // pieces.
  QByteArray out;
  const QRegularExpression listening(QStringLiteral("listening on ws://127\\.0\\.0\\.1:(\\d+)"));
  const QRegularExpression admin(QStringLiteral("admin-token ([0-9a-f]+)"));
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 20000) {
    // Waits in short steps, so that the time limit and the state of the process are looked at in
    // between.
    process_->waitForReadyRead(200);
    out += process_->readAllStandardOutput();
    const auto a = listening.match(QString::fromUtf8(out));
    const auto b = admin.match(QString::fromUtf8(out));
    if (a.hasMatch() && b.hasMatch()) {
      port_ = static_cast<quint16>(a.captured(1).toUInt());
      adminToken_ = b.captured(1);
      return;
    }
    // A server that has ended will print nothing more, so the rest of the 20 seconds is not waited
    // out.
    if (process_->state() != QProcess::Running) break;
  }
  error_ = QStringLiteral("the test media server did not listen");
}

TestMediaServer::~TestMediaServer() {
  stopping_ = true;
  if (ended_) ADD_FAILURE() << ended_->toStdString() << " during the test";
  // There is no process when the secret could not be written. Otherwise it gets 3 seconds to end
  // by itself before it is killed, and it is waited for before the members, and with them the
  // secret's directory, go.
  if (process_ && process_->state() != QProcess::NotRunning) {
    process_->terminate();
    if (!process_->waitForFinished(3000)) {
      process_->kill();
      process_->waitForFinished(3000);
    }
  }
}

QString TestMediaServer::url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(port_); }

QString TestMediaServer::secretFile() const { return dir_.filePath(QStringLiteral("media-server-secret")); }

QString TestMediaServer::token(const QString& identity, const QString& name, const QString& room, bool canPublish,
                               bool forged) const {
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  const Json header{{"alg", "HS256"}, {"typ", "JWT"}};
  const Json claims{{"sub", identity.toStdString()},
                    {"name", name.toStdString()},
                    {"nbf", now},
                    {"exp", now + qint64(6) * 3600},
                    {"video",
                     {{"room", room.toStdString()},
                      {"roomJoin", true},
                      {"canSubscribe", true},
                      {"canPublish", canPublish},
                      {"canPublishData", true}}}};
  // The signature covers this encoded text and not the JSON, so the very same bytes must be signed
  // and sent.
  const QByteArray input =
      base64Url(QByteArray::fromStdString(header.dump())) + '.' + base64Url(QByteArray::fromStdString(claims.dump()));
  // A forged token has the same form and claims, and differs just in the key, so a refusal can be
  // put down to the signature.
  const QByteArray key = forged ? QByteArray(32, 'x') : secret_;
  return QString::fromLatin1(input + '.' +
                             base64Url(QMessageAuthenticationCode::hash(input, key, QCryptographicHash::Sha256)));
}

// Blocks in an event loop of its own for up to 10 seconds; other timers and sockets of the test go
// on running meanwhile. An answer that is not JSON, or none at all, comes back as a discarded
// value and not as an exception.
TestMediaServer::Json TestMediaServer::request(const QByteArray& method, const QString& path, const Json& body,
                                               int* status) {
  QNetworkAccessManager network;
  QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path)));
  request.setRawHeader("X-Test-Admin-Token", adminToken_.toLatin1());
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  const QByteArray payload = body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump());
  QNetworkReply* reply = network.sendCustomRequest(request, method, payload);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // Bound to the loop, so a timer still pending when the answer arrives goes away with it.
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  // Without an answer the attribute is empty and the status becomes 0, which drop() and revoke()
  // turn into false.
  if (status) *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QByteArray answer = reply->isFinished() ? reply->readAll() : QByteArray();
  reply->deleteLater();
  return Json::parse(answer.toStdString(), nullptr, false);
}

TestMediaServer::Json TestMediaServer::rooms() { return request("GET", QStringLiteral("/_test/rooms"), nullptr); }

TestMediaServer::Json TestMediaServer::knobs(const Json& knobs) {
  return request("POST", QStringLiteral("/_test/knobs"), knobs);
}

bool TestMediaServer::drop(const QString& identity) {
  int status = 0;
  // Encoded so that an identity stays one path segment: a/b is sent as a%2Fb.
  request("POST", QStringLiteral("/_test/drop/") + QString::fromLatin1(QUrl::toPercentEncoding(identity)),
          Json::object(), &status);
  return status == 200;
}

bool TestMediaServer::revoke(const QString& identity, const QString& source) {
  int status = 0;
  request("POST", QStringLiteral("/_test/revoke/") + QString::fromLatin1(QUrl::toPercentEncoding(identity)),
          Json{{"source", source.toStdString()}}, &status);
  return status == 200;
}

}  // namespace kivora::test
