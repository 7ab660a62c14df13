// Requests per second of HttpApi against the development service on loopback,
// 1,000 sequential and 1,000 concurrent small GETs, and the client's added
// latency per request over a raw QNetworkAccessManager loop of the same GETs.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <cstdio>
#include <functional>
#include "data/http_api.h"
#include "support/dev_service_process.h"

namespace {

// 1,000 each; --smoke (the ctest run) sends a few, to show that the bench still
// builds and runs.
int requestCount = 1000;
const QString kPath = QStringLiteral("/client/version");

QCoro::Task<void> sequentialApi(kivora::HttpApi* api, int n) {
  for (int i = 0; i < n; ++i) co_await api->request(QStringLiteral("GET"), kPath);
}

QCoro::Task<void> oneApi(kivora::HttpApi* api, int* left, QEventLoop* loop) {
  co_await api->request(QStringLiteral("GET"), kPath);
  if (--*left == 0) loop->quit();
}

QCoro::Task<void> sequentialRaw(QNetworkAccessManager* nam, QUrl url, int n) {
  for (int i = 0; i < n; ++i) {
    QNetworkReply* reply = nam->get(QNetworkRequest(url));
    QEventLoop wait;
    QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    wait.exec();
    reply->readAll();
    reply->deleteLater();
  }
  co_return;
}

double timeIt(const std::function<void()>& run) {
  QElapsedTimer t;
  t.start();
  run();
  return double(t.nsecsElapsed()) / 1e6;
}

QCoro::Task<void> driveTo(QCoro::Task<void> task, bool* done, QEventLoop* loop) {
  co_await std::move(task);
  *done = true;
  loop->quit();
}

// A plain coroutine rather than a capturing lambda invoked on the spot: the
// closure of such a lambda dies at the end of the statement while the
// coroutine still reads its captures.
void runUntilDone(QCoro::Task<void> task) {
  QEventLoop loop;
  bool done = false;
  auto driver = driveTo(std::move(task), &done, &loop);
  if (!done) loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (app.arguments().contains(QStringLiteral("--smoke"))) requestCount = 20;
  QProcess service;
  service.start(kivora::test::DevServiceProcess::binaryPath(), {QStringLiteral("--port"), QStringLiteral("0")});
  const QRegularExpression line(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
  QString base;
  while (base.isEmpty() && service.waitForReadyRead(10000)) {
    while (service.canReadLine()) {
      const auto m = line.match(QString::fromUtf8(service.readLine()));
      if (m.hasMatch()) base = m.captured(1);
    }
  }
  if (base.isEmpty()) {
    std::fprintf(stderr, "bench_http_api: the development service did not start\n");
    return 1;
  }
  kivora::HttpApi api(base + QStringLiteral("/api/v1"));
  QNetworkAccessManager nam;
  const QUrl url(base + QStringLiteral("/api/v1") + kPath);

  // Warm both connection pools.
  runUntilDone(sequentialApi(&api, 50));
  runUntilDone(sequentialRaw(&nam, url, 50));

  const double rawSeq = timeIt([&] { runUntilDone(sequentialRaw(&nam, url, requestCount)); });
  const double apiSeq = timeIt([&] { runUntilDone(sequentialApi(&api, requestCount)); });

  const double rawPar = timeIt([&] {
    QEventLoop loop;
    int left = requestCount;
    for (int i = 0; i < requestCount; ++i) {
      QNetworkReply* reply = nam.get(QNetworkRequest(url));
      QObject::connect(reply, &QNetworkReply::finished, reply, [reply, &left, &loop] {
        reply->readAll();
        reply->deleteLater();
        if (--left == 0) loop.quit();
      });
    }
    loop.exec();
  });
  const double apiPar = timeIt([&] {
    QEventLoop loop;
    int left = requestCount;
    for (int i = 0; i < requestCount; ++i) oneApi(&api, &left, &loop);
    if (left > 0) loop.exec();
  });

  auto rps = [](double ms) { return requestCount / (ms / 1000.0); };
  std::printf("%-28s %10s %12s\n", "case", "req/s", "ms total");
  std::printf("%-28s %10.0f %12.1f\n", "raw QNAM sequential", rps(rawSeq), rawSeq);
  std::printf("%-28s %10.0f %12.1f\n", "HttpApi sequential", rps(apiSeq), apiSeq);
  std::printf("%-28s %10.0f %12.1f\n", "raw QNAM concurrent", rps(rawPar), rawPar);
  std::printf("%-28s %10.0f %12.1f\n", "HttpApi concurrent", rps(apiPar), apiPar);
  std::printf("added latency per request: sequential %.1f us, concurrent %.1f us\n",
              (apiSeq - rawSeq) * 1000.0 / requestCount, (apiPar - rawPar) * 1000.0 / requestCount);
  service.terminate();
  if (!service.waitForFinished(3000)) service.kill();
  return 0;
}
