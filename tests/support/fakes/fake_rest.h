#pragma once
// A REST service on loopback for state tests: it records every request and
// answers each path with what the test put there (by default 200 with [] for
// a GET and {} otherwise). A path can be held: its requests wait, unanswered,
// until the test releases them, which is how a test makes a late answer
// arrive after the user moved on. The REST client's time limits run on the
// fixture's FakeClock, so a held request never times out by itself.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <vector>

#include "data/loopback_server.h"
#include "model/json.h"

namespace kivora::test {

class FakeRest {
 public:
  struct Answer {
    int status = 200;
    QByteArray body;
  };

  FakeRest() {
    server_.onRequest([this](const LoopbackRequest& request, std::shared_ptr<LoopbackExchange> exchange) {
      const QString key = keyOf(request.method, request.path());
      if (held_.contains(key)) {
        waiting_.push_back({key, std::move(exchange)});
        return;
      }
      const Answer a = answerFor(key, request.method);
      exchange->respond(a.status, a.body);
    });
  }

  QString apiBase() const { return server_.apiBase(); }

  // What "METHOD /path" (below "/api/v1", without the query) answers from
  // now on.
  void on(const char* method, const QString& path, Json body, int status = 200) {
    answers_.removeIf([&](const auto& a) { return a.first == keyOf(method, path); });
    answers_.push_back({keyOf(method, path), Answer{status, QByteArray::fromStdString(body.dump())}});
  }
  // The same with a body of bytes as they are (a file).
  void onBytes(const char* method, const QString& path, QByteArray body, int status = 200) {
    answers_.removeIf([&](const auto& a) { return a.first == keyOf(method, path); });
    answers_.push_back({keyOf(method, path), Answer{status, std::move(body)}});
  }
  // A failure answer {"error": {"code", "message", ...extra}}.
  void fail(const char* method, const QString& path, int status, const char* code, Json extra = Json::object()) {
    Json error = {{"code", code}, {"message", code}};
    for (auto it = extra.begin(); it != extra.end(); ++it) error[it.key()] = it.value();
    on(method, path, Json{{"error", error}}, status);
  }
  // Requests of the path wait until release().
  void hold(const char* method, const QString& path) { held_.push_back(keyOf(method, path)); }
  // Answers the waiting requests of the path (oldest first) with what the
  // path answers now, and stops holding it; the number answered.
  int release(const char* method, const QString& path) {
    const QString key = keyOf(method, path);
    held_.removeAll(key);
    int n = 0;
    std::vector<Waiting> still;
    for (Waiting& w : waiting_) {
      if (w.key != key) {
        still.push_back(std::move(w));
        continue;
      }
      const Answer a = answerFor(key, QByteArray(method));
      w.exchange->respond(a.status, a.body);
      ++n;
    }
    waiting_ = std::move(still);
    return n;
  }
  // How many requests of the path wait now.
  int waiting(const char* method, const QString& path) const {
    int n = 0;
    for (const Waiting& w : waiting_)
      if (w.key == keyOf(method, path)) ++n;
    return n;
  }

  // Every request as "METHOD /path?query", below "/api/v1".
  QStringList requests() const {
    QStringList out;
    for (const LoopbackRequest& r : server_.requests())
      out << QString::fromLatin1(r.method) + QLatin1Char(' ') + QUrl::fromPercentEncoding(below(r.target));
    return out;
  }
  // Every request target exactly as it came, percent-encoding and all.
  QList<QByteArray> rawTargets() const {
    QList<QByteArray> out;
    for (const LoopbackRequest& r : server_.requests()) out << r.target;
    return out;
  }
  // How many requests of "METHOD /path" (any query) arrived.
  int count(const char* method, const QString& path) const {
    int n = 0;
    for (const LoopbackRequest& r : server_.requests())
      if (keyOf(r.method, r.path()) == keyOf(method, path)) ++n;
    return n;
  }
  int total() const { return server_.count(); }
  // The decoded bodies of every request of "METHOD /path", oldest first
  // (null for a request without one).
  std::vector<Json> bodies(const char* method, const QString& path) const {
    std::vector<Json> out;
    for (const LoopbackRequest& r : server_.requests())
      if (keyOf(r.method, r.path()) == keyOf(method, path))
        out.push_back(r.body.isEmpty() ? Json() : parseJson(r.body));
    return out;
  }
  // The bodies as sent (a multipart form stays as it is), oldest first.
  QList<QByteArray> rawBodies(const char* method, const QString& path) const {
    QList<QByteArray> out;
    for (const LoopbackRequest& r : server_.requests())
      if (keyOf(r.method, r.path()) == keyOf(method, path)) out << r.body;
    return out;
  }
  // The decoded body of the last request of "METHOD /path"; null when none.
  Json lastBody(const char* method, const QString& path) const {
    Json out;
    for (const LoopbackRequest& r : server_.requests())
      if (keyOf(r.method, r.path()) == keyOf(method, path)) out = parseJson(r.body);
    return out;
  }

 private:
  struct Waiting {
    QString key;
    std::shared_ptr<LoopbackExchange> exchange;
  };
  static QByteArray below(const QByteArray& target) { return target.startsWith("/api/v1") ? target.mid(7) : target; }
  // Paths are compared decoded: "%40me" is "@me".
  static QString keyOf(const QByteArray& method, const QByteArray& path) {
    return QString::fromLatin1(method) + QLatin1Char(' ') + QUrl::fromPercentEncoding(below(path));
  }
  static QString keyOf(const char* method, const QString& path) {
    return QString::fromLatin1(method) + QLatin1Char(' ') + path;
  }
  Answer answerFor(const QString& key, const QByteArray& method) const {
    for (const auto& [k, a] : answers_)
      if (k == key) return a;
    return Answer{200, method == "GET" ? QByteArray("[]") : QByteArray("{}")};
  }

  LoopbackServer server_;
  QList<std::pair<QString, Answer>> answers_;
  QStringList held_;
  std::vector<Waiting> waiting_;
};

}  // namespace kivora::test
