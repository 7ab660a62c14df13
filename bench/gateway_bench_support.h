#pragma once
// What the gateway benchmarks share: the development service in a child
// process, blocking admin calls, and a SocketGateway that records what it
// delivered and when it asked for connections. No test framework here.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

#include "data/socket_gateway.h"
#include "data/web_socket_transport.h"
#include "model/async/detach.h"
#include "platform/fake/fake_network_interfaces.h"
#include "support/fakes/fake_gateway_transport.h"
#include "support/dev_service_process.h"

namespace kivora::bench {

// Runs the event loop until pred holds or ms pass; returns pred().
template <typename Pred>
bool spinUntil(Pred pred, int ms) {
  QElapsedTimer t;
  t.start();
  while (!pred() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return pred();
}

// The client process's CPU time (user + system), in microseconds.
inline qint64 cpuMicros() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1'000'000LL + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

class DevService {
 public:
  DevService() {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(kivora::test::DevServiceProcess::binaryPath(), {QStringLiteral("--port"), QStringLiteral("0")});
    static const QRegularExpression line(
        QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+) admin-token (\\S+)"));
    QElapsedTimer t;
    t.start();
    // A second without output is no failure: a loaded machine starts the
    // service slowly. Only its exit or the 15 s limit end the wait.
    while (t.elapsed() < 15000) {
      if (!process_.canReadLine() && !process_.waitForReadyRead(1000) && process_.state() == QProcess::NotRunning)
        break;
      while (process_.canReadLine()) {
        const auto m = line.match(QString::fromUtf8(process_.readLine()));
        if (m.hasMatch()) {
          port_ = m.captured(1).toInt();
          admin_ = m.captured(2).toUtf8();
          return;
        }
      }
    }
  }
  ~DevService() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  bool started() const { return port_ != 0; }
  QString gatewayUrl() const { return QStringLiteral("ws://127.0.0.1:%1/gateway").arg(port_); }

  Json call(const QByteArray& method, const QString& path, const Json& body = nullptr, bool asAdmin = true) {
    QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path)));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (asAdmin) req.setRawHeader("X-Dev-Admin-Token", admin_);
    QNetworkReply* reply =
        network_.sendCustomRequest(req, method, body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()));
    spinUntil([&] { return reply->isFinished(); }, 10000);
    const QByteArray bytes = reply->readAll();
    reply->deleteLater();
    return parseJson(bytes);
  }
  QString login(const char* email, const char* password) {
    const Json r = call("POST", "/api/v1/auth/login", {{"email", email}, {"password", password}}, false);
    return string(field(field(r, "session"), "access"));
  }

 private:
  QProcess process_;
  QNetworkAccessManager network_;
  int port_ = 0;
  QByteArray admin_;
};

// A gateway that counts the numbered events it delivers.
struct Client {
  explicit Client(const QString& url) {
    SocketGatewayDependencies deps;
    deps.transport = &transport;
    deps.networkInterfaces = &interfaces;
    gateway = std::make_unique<SocketGateway>(url, deps);
    QObject::connect(gateway.get(), &SocketGateway::events, gateway.get(), [this](const Json& e) {
      const Json& t = field(e, "t");
      if (t == "DEV_NUMBERED") {
        const Json& n = field(field(e, "d"), "n");
        numbers.push_back(n.is_number_integer() ? n.get<qint64>() : -1);
      } else if (t == "READY") {
        ++readies;
      }
    });
    QObject::connect(gateway.get(), &SocketGateway::online, gateway.get(), [this](bool live) {
      if (live) {
        ++onlines;
      } else {
        losses.push_back(Clock::system().monotonicMs());
        lossAttempts.push_back(gateway->attempt());  // the back-off step this loss takes
      }
    });
  }
  ~Client() { detach(gateway->close(), "bench gateway close"); }

  FakeNetworkInterfaces interfaces;
  WebSocketTransport realTransport;
  // Notes when each connection was asked for.
  test::FakeGatewayTransport transport{&realTransport};
  std::unique_ptr<SocketGateway> gateway;
  std::vector<qint64> numbers;
  std::vector<qint64> losses;
  std::vector<int> lossAttempts;
  int onlines = 0;
  int readies = 0;
};

inline qint64 percentile(std::vector<qint64> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(std::llround(p * static_cast<double>(v.size() - 1))))];
}

}  // namespace kivora::bench
