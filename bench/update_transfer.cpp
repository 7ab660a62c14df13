// The update package's download and check against plain baselines, over
// loopback from a server on a thread of its own.
//   bench_update_transfer [--smoke]
// Prints:
//   transfer_mib_s=… raw_mib_s=…          UpdateTransfer into its partial file, and a plain
//                                         QNetworkAccessManager GET into a file, same run: the
//                                         median of seven rounds that alternate which goes first,
//                                         after two rounds to warm up; each download's file is
//                                         synced and removed before the next one starts
//   verify_mib_s=… raw_sha256_mib_s=…     verifyDownload of the file resumed after the cut, and
//                                         libsodium's SHA-256 over the same bytes in memory
//   rss_growth_mib=…                      resident memory added while downloading
//   progress_per_s=…                      progress readings per second while the body flows (the
//                                         readings that open and close an attempt aside)
//   loop_lag_max_ms=…                     the longest the event loop stalled while downloading
//                                         and while hashing
//   refetched_bytes_after_cut=…           bytes sent twice when the connection is cut half-way
// 256 MiB (8 MiB with --smoke, the ctest run, which asserts no figure).
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <sodium.h>
#include <unistd.h>
#include <vector>

#include "model/async/clock.h"
#include "services/desktop/update_transfer.h"
#include "services/desktop/verify_download.h"
#include "support/await.h"

namespace {

using kivora::UpdateTransfer;
using kivora::UpdateTransferProgress;

constexpr qint64 kMiB = qint64(1024) * 1024;

// Resident memory, the figure the bound is set on. The allocator keeps the
// pages a first peak took, so a later round adds to it only when it goes
// beyond that peak; the warm-up rounds count, and the worst round is printed.
qint64 residentBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

// Writes the file's pages to the disk and removes it, so that the next
// download finds no write-back of this one under way and the page cache's
// pages of this one free to take.
void syncAndRemove(const QString& path) {
  QFile file(path);
  if (file.open(QIODevice::ReadWrite)) {
    ::fsync(file.handle());
    file.close();
  }
  QFile::remove(path);
}

// The package is a 4 MiB pattern repeated: the server never holds the whole
// file, and the client cannot tell.
QByteArray pattern() {
  QByteArray out(4 * kMiB, Qt::Uninitialized);
  quint64 x = 0x2545F4914F6CDD1Dull;
  for (qsizetype i = 0; i < out.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (int k = 0; k < 8; ++k) out[i + k] = static_cast<char>((x >> (8 * k)) & 0xff);
  }
  return out;
}

// Serves the package with ranges on its own thread, so its writes never
// count against the client's event loop. It keeps at most 1 MiB queued on a
// connection, as a file server writing from its disk does.
class PackageServer : public QThread {
 public:
  PackageServer(qint64 size, QByteArray piece) : size_(size), piece_(std::move(piece)) {}
  ~PackageServer() override {
    quit();
    wait();
  }
  quint16 startListening() {
    start();
    while (port_.load() == 0) QThread::msleep(1);
    return port_.load();
  }
  // The next answer closes its connection after this many body bytes.
  void cutNextAfter(qint64 bytes) { cutAfter_.store(bytes); }
  qint64 bodyBytesSent() const { return sent_.load(); }
  void resetCount() { sent_.store(0); }

 protected:
  void run() override {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
      while (QTcpSocket* socket = server.nextPendingConnection()) serve(socket);
    });
    port_.store(server.serverPort());
    exec();
  }

 private:
  void serve(QTcpSocket* socket) {
    auto head = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
      *head += socket->readAll();
      const qsizetype end = head->indexOf("\r\n\r\n");
      if (end < 0) return;
      qint64 from = 0;
      for (const QByteArray& line : head->left(end).split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.toLower().startsWith("range: bytes=")) from = l.mid(13, l.indexOf('-') - 13).toLongLong();
      }
      head->clear();
      const qint64 cut = cutAfter_.exchange(-1);
      QByteArray answer = from > 0 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
      answer += "Content-Length: " + QByteArray::number(size_ - from) + "\r\n";
      if (from > 0)
        answer += "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(size_ - 1) + '/' +
                  QByteArray::number(size_) + "\r\n";
      answer += "Content-Type: application/gzip\r\nConnection: keep-alive\r\n\r\n";
      socket->write(answer);
      auto at = std::make_shared<qint64>(from);
      const qint64 stop = cut >= 0 ? std::min(size_, from + cut) : size_;
      auto pump = [this, socket, at, stop, cut] {
        while (*at < stop && socket->bytesToWrite() < kMiB) {
          const qint64 offset = *at % piece_.size();
          const qint64 n = std::min<qint64>({piece_.size() - offset, stop - *at, kMiB});
          socket->write(piece_.constData() + offset, n);
          *at += n;
          sent_ += n;
        }
        if (*at >= stop && cut >= 0) {
          socket->flush();
          socket->disconnectFromHost();
        }
      };
      QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
      pump();
    });
  }

  qint64 size_;
  QByteArray piece_;
  std::atomic<quint16> port_{0};
  std::atomic<qint64> cutAfter_{-1};
  std::atomic<qint64> sent_{0};
};

// The longest gap between ticks of a 4 ms timer, beyond its interval.
class LoopLag {
 public:
  LoopLag() {
    timer_.setInterval(4);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      if (last_ > 0) worst_ = std::max(worst_, (now - last_) / 1'000'000.0 - 4.0);
      last_ = now;
      rssPeak_ = std::max(rssPeak_, residentBytes());
    });
  }
  void start() {
    worst_ = 0;
    last_ = 0;
    clock_.start();
    timer_.start();
  }
  void stop() { timer_.stop(); }
  double worstMs() const { return std::max(0.0, worst_); }
  qint64 rssPeak() const { return rssPeak_; }
  void resetRss() { rssPeak_ = residentBytes(); }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  double worst_ = 0;
  qint64 rssPeak_ = 0;
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double mibPerSecond(qint64 bytes, qint64 ns) { return ns > 0 ? double(bytes) / kMiB / (double(ns) / 1e9) : 0; }

// A plain GET into a file: what the network and the disk allow.
double rawDownload(const QUrl& url, const QString& path, qint64 size) {
  QNetworkAccessManager client;
  QFile file(path);
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  QElapsedTimer timer;
  timer.start();
  QNetworkReply* reply = client.get(QNetworkRequest(url));
  reply->setReadBufferSize(kMiB);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::readyRead, [&] { file.write(reply->readAll()); });
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  file.write(reply->readAll());
  file.flush();
  const qint64 ns = timer.nsecsElapsed();
  file.close();
  reply->deleteLater();
  if (QFile(path).size() != size) std::fprintf(stderr, "bench_update_transfer: raw download was short\n");
  return mibPerSecond(size, ns);
}

}  // namespace

int main(int argc, char** argv) {
  // The allocator's thresholds stay fixed: by default glibc moves them
  // with what a process frees, so one download's buffers decide whether
  // the next one's come from pages the heap kept or from fresh ones (a
  // fault on the host each, on a virtual machine), and a rate would say
  // more about what ran before it than about itself.
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  QCoreApplication app(argc, argv);
  const bool smoke = argc > 1 && QByteArray(argv[1]) == "--smoke";
  const qint64 size = (smoke ? 8 : 256) * kMiB;
  if (sodium_init() < 0) return 1;
  const QByteArray piece = pattern();
  PackageServer server(size, piece);
  const quint16 port = server.startListening();
  const QUrl url(QStringLiteral("http://127.0.0.1:%1/download/linux/Kivora.tar.gz").arg(port));
  QTemporaryDir dir;
  const QString rawPath = dir.filePath(QStringLiteral("raw.bin"));
  const QString partial = dir.filePath(QStringLiteral("Kivora.tar.gz.partial"));

  // The two downloads take turns over a few rounds, each rate the median of
  // its rounds. Both write under the same conditions: the file of the
  // download before was synced and removed, so no write-back of it runs
  // and its page-cache pages are free for the next. On a virtual machine
  // whose free pages go back to the host, a page the kernel has not used
  // for a while costs a fault on the host when it is first written, and a
  // download that needs fresh pages runs at a fraction of the speed: the
  // first rounds of a process do, whichever download they hold, so two
  // rounds go first uncounted for the rates (their lag, progress and memory
  // still count against the ceilings: a client downloads its update once).
  const int warmUps = smoke ? 0 : 2;
  const int rounds = smoke ? 1 : 7;
  LoopLag lag;
  QNetworkAccessManager client;
  client.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  std::vector<double> rawRates;
  std::vector<double> transferRates;
  double downloadLag = 0;
  double progressPerSecond = 0;
  double rssGrowth = 0;
  for (int round = -warmUps; round < rounds; ++round) {
    const auto plain = [&] {
      rawRates.push_back(rawDownload(url, rawPath, size));
      std::fprintf(stderr, "round %d: raw %.1f MiB/s\n", round, rawRates.back());
      syncAndRemove(rawPath);
    };
    const auto ours = [&] {
      qint64 readings = 0;
      lag.resetRss();
      const qint64 rssBefore = residentBytes();
      UpdateTransfer transfer(&client, kivora::Clock::system());
      lag.start();
      QElapsedTimer timer;
      timer.start();
      auto counted = [&readings, size](const UpdateTransferProgress& p) {
        if (p.received > 0 && p.received < size) ++readings;
      };
      kivora::test::await(transfer.download(size, counted, {}, partial, {url}), 600'000);
      const qint64 ns = timer.nsecsElapsed();
      lag.stop();
      // The worst round counts for the bounds that are ceilings.
      const double growth = double(lag.rssPeak() - rssBefore) / kMiB;
      downloadLag = std::max(downloadLag, lag.worstMs());
      rssGrowth = std::max(rssGrowth, growth);
      transferRates.push_back(mibPerSecond(size, ns));
      progressPerSecond = std::max(progressPerSecond, double(readings) / (double(ns) / 1e9));
      std::fprintf(stderr, "round %d: transfer %.1f MiB/s, lag %.1f ms, resident +%.1f MiB\n", round,
                   transferRates.back(), lag.worstMs(), growth);
      syncAndRemove(partial);
    };
    if (round % 2 == 0) {
      plain();
      ours();
    } else {
      ours();
      plain();
    }
  }
  rawRates.erase(rawRates.begin(), rawRates.begin() + warmUps);
  transferRates.erase(transferRates.begin(), transferRates.begin() + warmUps);
  const double raw = median(rawRates);
  const double transferRate = median(transferRates);

  // A cut half-way: the retry asks for the rest and nothing comes twice.
  // The file it leaves is the one the digest is checked on.
  server.resetCount();
  server.cutNextAfter(size / 2);
  {
    UpdateTransfer transfer(&client, kivora::Clock::system());
    kivora::test::await(transfer.download(size, {}, {}, partial, {url}), 600'000);
  }
  const qint64 refetched = server.bodyBytesSent() - size;

  // The digest of the same bytes, built from the pattern without the file.
  crypto_hash_sha256_state whole;
  crypto_hash_sha256_init(&whole);
  for (qint64 at = 0; at < size; at += piece.size())
    crypto_hash_sha256_update(&whole, reinterpret_cast<const unsigned char*>(piece.constData()),
                              static_cast<unsigned long long>(std::min<qint64>(piece.size(), size - at)));
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&whole, digest);
  const QString hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());

  lag.start();
  QElapsedTimer verifyTimer;
  verifyTimer.start();
  const bool verified = kivora::test::await(kivora::verifyDownload(partial, hex), 600'000);
  const qint64 verifyNs = verifyTimer.nsecsElapsed();
  lag.stop();
  const double hashLag = lag.worstMs();
  if (!verified) std::fprintf(stderr, "bench_update_transfer: the downloaded file did not verify\n");

  // libsodium over the same bytes held in memory: the file read at once.
  QByteArray bytes;
  {
    QFile file(partial);
    file.open(QIODevice::ReadOnly);
    bytes = file.readAll();
  }
  QElapsedTimer rawHashTimer;
  rawHashTimer.start();
  unsigned char rawDigest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(rawDigest, reinterpret_cast<const unsigned char*>(bytes.constData()),
                     static_cast<unsigned long long>(bytes.size()));
  const qint64 rawHashNs = rawHashTimer.nsecsElapsed();
  bytes.clear();
  bytes.squeeze();

  std::printf("transfer_mib_s=%.1f\n", transferRate);
  std::printf("raw_mib_s=%.1f\n", raw);
  std::printf("verify_mib_s=%.1f\n", mibPerSecond(size, verifyNs));
  std::printf("raw_sha256_mib_s=%.1f\n", mibPerSecond(size, rawHashNs));
  std::printf("rss_growth_mib=%.1f\n", rssGrowth);
  std::printf("progress_per_s=%.2f\n", progressPerSecond);
  std::printf("loop_lag_max_ms=%.1f\n", std::max(downloadLag, hashLag));
  std::printf("refetched_bytes_after_cut=%lld\n", static_cast<long long>(refetched));
  return 0;
}
