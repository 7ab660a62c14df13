#pragma once
// Starts the test media server (tools/test-sfu) for a test: a fresh Node
// process on a free loopback port with a secret of its own, access tokens
// signed with that secret, and blocking helpers for its admin paths (rooms,
// knobs, dropping a participant's signalling, revoking a source). The
// process is killed with the object.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>

namespace kivora::test {

class TestMediaServer {
 public:
  using Json = nlohmann::ordered_json;

  TestMediaServer();
  ~TestMediaServer();
  TestMediaServer(const TestMediaServer&) = delete;
  TestMediaServer& operator=(const TestMediaServer&) = delete;

  bool started() const { return port_ != 0; }
  QString error() const { return error_; }
  // "ws://127.0.0.1:PORT"
  QString url() const;
  // The secret's file, as the development service reads it.
  QString secretFile() const;

  // An HS256 access token for `room` (6 h), or one signed with another key.
  QString token(const QString& identity, const QString& name, const QString& room, bool canPublish = true,
                bool forged = false) const;

  // GET /_test/rooms: {room: [{identity, sid, tracks, subscribed}]}.
  Json rooms();
  Json knobs(const Json& knobs);
  bool drop(const QString& identity);
  bool revoke(const QString& identity, const QString& source);

 private:
  Json request(const QByteArray& method, const QString& path, const Json& body, int* status = nullptr);

  QTemporaryDir dir_;
  std::unique_ptr<QProcess> process_;
  QByteArray secret_;
  quint16 port_ = 0;
  QString adminToken_;
  QString error_;
  bool stopping_ = false;
  // Why the server ended before the test was done.
  std::optional<QString> ended_;
};

}  // namespace kivora::test
