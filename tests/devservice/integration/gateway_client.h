#pragma once
// A gateway client for the service's tests: a real QWebSocket that keeps
// every frame it receives and waits, with a time limit, for the ones a test
// looks for.
#include <QUrl>
#include <QWebSocket>
#include <functional>
#include <optional>
#include <vector>

#include "support/await.h"
#include "support/dev_service_process.h"

namespace kivora::test {

class GatewayClient {
 public:
  explicit GatewayClient(const QString& url) {
    QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& m) {
      const QByteArray bytes = m.toUtf8();
      frames.push_back(DevServiceProcess::Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false));
    });
    QObject::connect(&socket_, &QWebSocket::disconnected, [this] {
      closed = true;
      closeCode = socket_.closeCode();
    });
    socket_.open(QUrl(url));
  }
  void send(const DevServiceProcess::Json& frame) { socket_.sendTextMessage(QString::fromStdString(frame.dump())); }
  void sendRaw(const QString& text) { socket_.sendTextMessage(text); }
  void sendBinary(const QByteArray& bytes) { socket_.sendBinaryMessage(bytes); }

  // The first frame (from index `from`) matching pred, waiting up to ms.
  std::optional<DevServiceProcess::Json> waitFor(const std::function<bool(const DevServiceProcess::Json&)>& pred,
                                                 int ms = 5000, size_t from = 0) {
    std::optional<DevServiceProcess::Json> found;
    waitUntil(
        [&] {
          for (size_t i = from; i < frames.size(); ++i)
            if (pred(frames[i])) {
              found = frames[i];
              return true;
            }
          return false;
        },
        ms);
    return found;
  }
  std::optional<DevServiceProcess::Json> waitForOp(const char* op, int ms = 5000, size_t from = 0) {
    return waitFor([op](const DevServiceProcess::Json& f) { return f.value("op", "") == op; }, ms, from);
  }
  std::optional<DevServiceProcess::Json> waitForEvent(const char* t, int ms = 5000, size_t from = 0) {
    return waitFor([t](const DevServiceProcess::Json& f) { return f.value("t", "") == t; }, ms, from);
  }
  bool waitClosed(int ms = 5000) {
    return waitUntil([this] { return closed; }, ms);
  }

  std::vector<DevServiceProcess::Json> frames;
  bool closed = false;
  int closeCode = 0;

 private:
  QWebSocket socket_;
};

}  // namespace kivora::test
