// The picture byte cache: what a hit, a miss and an eviction cost against
// their plain baselines, how far the bounds hold while ten thousand avatars
// scroll past, and what a large photo shown small decodes to.
//   bench_image_cache [--smoke]
// Prints:
//   hit_ns=… raw_hit_ns=… hit_ratio=…             a hit against a QHash lookup and a list splice
//   miss_ms_p50=… raw_get_ms_p50=… miss_ratio=…   a miss through the cache against a plain GET
//   load_ns_10000=… load_ns_128=… evict_ratio=…   a new address when every load evicts, and when none does
//   cache_entries_max=… cache_bytes_max=…         the largest the cache got over the avatars
//   decoded_bytes_40px=…                          the service's 4000 x 3000 JPEG decoded for 40 px
//   rss_growth_mib=…                              resident memory added by showing every avatar once
// against a development service started with --generate-avatars 10000
// (200 with --smoke, the ctest run, which asserts no figure).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmapCache>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "data/http_api.h"
#include "support/dev_service_process.h"
#include "support/fakes/fake_app_context.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/kit/image_bytes_cache.h"
#include "ui/kit/image_decoder.h"
#include "ui/kit/kivora_image.h"

namespace {

using kivora::ImageBytesCache;
using kivora::ImageBytesPtr;

bool smoke = false;
int avatarCount = 10000;

// Pictures at once, without a network: every download answers at once.
class InstantContext : public kivora::test::FakeAppContext {
 public:
  QCoro::Task<QByteArray> downloadImage(QString address) override {
    Q_UNUSED(address);
    co_return body;
  }
  QByteArray body = QByteArray(2048, 'x');
};

// Pictures through the real REST client, as the program's context fetches
// them.
class ServiceContext : public kivora::test::FakeAppContext {
 public:
  explicit ServiceContext(const QString& apiBase) : api(apiBase) {
    sources.apiBase = QUrl(apiBase);
    sources.contentBases.clear();
    sources.siteOrigins.clear();
  }
  QCoro::Task<QByteArray> downloadImage(QString address) override {
    QCoro::Task<QByteArray> bytes = api.download(std::move(address));
    QByteArray body = co_await std::move(bytes);
    co_return body;
  }
  kivora::HttpApi api;
};

qint64 residentBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

bool waitFor(const std::function<bool()>& done, int ms = 30000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

QString file(const QString& id) { return QStringLiteral("/api/v1/files/") + id; }
QString generated(int index) { return file(QString::number(790000000000000001LL + index)); }

// ---- in memory ------------------------------------------------------------------

struct HitFigures {
  double hit = 0;
  double raw = 0;
};

// The least a recency-ordered byte cache can do on a hit: one QHash lookup
// and one list splice, called as the cache is called (out of line, the
// bytes' shared pointer returned by value), so that the figure compares the
// work and not what the compiler folds away once it sees both sides.
class PlainLru {
 public:
  void put(const QString& address, ImageBytesPtr bytes) {
    order_.emplace_back(address, std::move(bytes));
    index_.insert(address, std::prev(order_.end()));
  }
  Q_NEVER_INLINE ImageBytesPtr get(const QString& address) {
    auto found = index_.find(address);
    if (found == index_.end()) return nullptr;
    order_.splice(order_.end(), order_, found.value());
    return found.value()->second;
  }

 private:
  std::list<std::pair<QString, ImageBytesPtr>> order_;
  QHash<QString, std::list<std::pair<QString, ImageBytesPtr>>::iterator> index_;
};

HitFigures hits() {
  InstantContext app;
  ImageBytesCache& cache = ImageBytesCache::of(app);
  QStringList addresses;
  for (int i = 0; i < ImageBytesCache::kMaxEntries; ++i) addresses << generated(i);
  PlainLru plain;
  for (const QString& a : addresses) plain.put(a, cache.load(a));

  const int rounds = smoke ? 50 : 4000;
  qsizetype sink = 0;
  auto cached = [&] {
    for (int r = 0; r < rounds; ++r)
      for (const QString& a : addresses) sink += cache.load(a)->bytes().size();
  };
  auto raw = [&] {
    for (int r = 0; r < rounds; ++r)
      for (const QString& a : addresses) sink += plain.get(a)->bytes().size();
  };
  // Turn about, the best of each: the figure of the code, not of whatever
  // else the machine did meanwhile.
  HitFigures best{1e18, 1e18};
  QElapsedTimer t;
  for (int repeat = 0; repeat < 7; ++repeat) {
    t.start();
    cached();
    best.hit = std::min(best.hit, double(t.nsecsElapsed()) / (double(rounds) * addresses.size()));
    t.start();
    raw();
    best.raw = std::min(best.raw, double(t.nsecsElapsed()) / (double(rounds) * addresses.size()));
  }
  if (sink == 42) std::printf(" ");  // keeps the loops from being optimised away
  return best;
}

// The cost of a load of a new address into an empty cache, `distinct` at a
// time: beyond 128 every load evicts the oldest entry.
double newAddressNs(int distinct, int total) {
  InstantContext app;
  ImageBytesCache& cache = ImageBytesCache::of(app);
  const int rounds = std::max(1, total / distinct);
  std::vector<QStringList> batches(static_cast<size_t>(rounds));
  for (int r = 0; r < rounds; ++r)
    for (int i = 0; i < distinct; ++i) batches[size_t(r)] << QStringLiteral("/api/v1/files/%1-%2").arg(r).arg(i);
  qint64 ns = 0;
  QElapsedTimer t;
  for (const QStringList& batch : batches) {
    cache.clear();
    t.start();
    for (const QString& a : batch) cache.load(a);
    ns += t.nsecsElapsed();
  }
  return double(ns) / (double(rounds) * distinct);
}

// ---- over the network -------------------------------------------------------------

struct MissFigures {
  double miss = 0;
  double raw = 0;
};

MissFigures misses(const QString& base, int samples) {
  ServiceContext app(base + QStringLiteral("/api/v1"));
  ImageBytesCache& cache = ImageBytesCache::of(app);
  QNetworkAccessManager nam;
  std::vector<double> missMs, rawMs;
  auto rawGet = [&](const QString& address) {
    QElapsedTimer t;
    t.start();
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(base + address)));
    QEventLoop wait;
    QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    wait.exec();
    reply->readAll();
    reply->deleteLater();
    return double(t.nsecsElapsed()) / 1e6;
  };
  auto cachedGet = [&](const QString& address) {
    QElapsedTimer t;
    t.start();
    ImageBytesPtr bytes = cache.load(address);
    QEventLoop wait;
    bytes->whenSettled(&wait, [&wait] { wait.quit(); });
    if (!bytes->settled()) wait.exec();
    return double(t.nsecsElapsed()) / 1e6;
  };
  // Both connection pools warm, on addresses the figures do not use.
  for (int i = 0; i < 20; ++i) {
    rawGet(generated(avatarCount - 1 - i));
    cachedGet(generated(avatarCount - 21 - i));
  }
  for (int i = 0; i < samples; ++i) {
    // Alternating, so that neither side gets the quieter moments.
    missMs.push_back(cachedGet(generated(2 * i)));
    rawMs.push_back(rawGet(generated(2 * i + 1)));
  }
  return {median(missMs), median(rawMs)};
}

struct ScrollFigures {
  int entriesMax = 0;
  qint64 bytesMax = 0;
  double rssGrowthMib = 0;
  int failed = 0;
};

// Every avatar shown once at 40 px, a screenful at a time, as a long member
// list scrolls past; the views go as they leave the screen.
ScrollFigures scroll(const QString& base) {
  ScrollFigures out;
  ServiceContext app(base + QStringLiteral("/api/v1"));
  ImageBytesCache& cache = ImageBytesCache::of(app);
  auto window = kivora::test::themedWindow(&app, kivora::Brightness::dark, QStringLiteral("en"), QSize(800, 600));
  window->show();
  auto screenful = [&](int from, int count) {
    std::vector<kivora::KivoraImage*> views;
    for (int i = from; i < from + count && i < avatarCount; ++i) {
      kivora::KivoraImage::Options o;
      o.width = 40;
      o.height = 40;
      o.thumbnail = true;
      o.fullOnHover = true;
      o.circle = true;
      auto* v = new kivora::KivoraImage(generated(i), std::move(o), window.get());
      v->move((i % 16) * 48, ((i / 16) % 12) * 48);
      v->show();
      views.push_back(v);
    }
    waitFor([&] {
      out.entriesMax = std::max(out.entriesMax, cache.entryCount());
      out.bytesMax = std::max(out.bytesMax, cache.totalBytes());
      for (auto* v : views)
        if (v->shown() == kivora::KivoraImage::Shown::placeholder) return false;
      return true;
    });
    for (auto* v : views) {
      if (v->shown() != kivora::KivoraImage::Shown::picture) ++out.failed;
      delete v;
    }
    out.entriesMax = std::max(out.entriesMax, cache.entryCount());
    out.bytesMax = std::max(out.bytesMax, cache.totalBytes());
  };
  constexpr int kScreen = 64;
  // The first screen loads the decoders and warms the pools before the count.
  screenful(avatarCount - kScreen, kScreen);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const qint64 before = residentBytes();
  for (int from = 0; from < avatarCount - kScreen; from += kScreen) screenful(from, kScreen);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  out.rssGrowthMib = double(residentBytes() - before) / (1024.0 * 1024.0);
  return out;
}

qsizetype decodedPhotoBytes(const QString& base) {
  ServiceContext app(base + QStringLiteral("/api/v1"));
  ImageBytesPtr bytes = ImageBytesCache::of(app).load(file(QStringLiteral("700000000000000008")));
  waitFor([&] { return bytes->settled(); });
  if (bytes->status() != kivora::ImageBytes::Status::ready) return -1;
  const kivora::DecodedImage d = kivora::decodeImageBytes(bytes->bytes(), kivora::KImageFit::cover, 40, 40);
  if (d.intrinsic != QSize(4000, 3000)) return -1;
  return d.image.sizeInBytes();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  smoke = app.arguments().contains(QStringLiteral("--smoke"));
  if (smoke) avatarCount = 200;

  QProcess service;
  service.start(kivora::test::DevServiceProcess::binaryPath(),
                {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--generate-avatars"),
                 QString::number(avatarCount)});
  const QRegularExpression line(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
  QString base;
  while (base.isEmpty() && service.waitForReadyRead(10000)) {
    while (service.canReadLine()) {
      const auto m = line.match(QString::fromUtf8(service.readLine()));
      if (m.hasMatch()) base = m.captured(1);
    }
  }
  if (base.isEmpty()) {
    std::fprintf(stderr, "bench_image_cache: the development service did not start\n");
    return 1;
  }

  const HitFigures h = hits();
  const int total = smoke ? 1280 : 100000;
  const double evicting = newAddressNs(10000, total);
  const double fitting = newAddressNs(ImageBytesCache::kMaxEntries, total);
  const MissFigures m = misses(base, smoke ? 10 : 300);
  const qsizetype decoded = decodedPhotoBytes(base);
  const ScrollFigures s = scroll(base);

  std::printf("hit_ns=%.1f raw_hit_ns=%.1f hit_ratio=%.2f\n", h.hit, h.raw, h.hit / h.raw);
  std::printf("miss_ms_p50=%.3f raw_get_ms_p50=%.3f miss_ratio=%.2f\n", m.miss, m.raw, m.miss / m.raw);
  std::printf("load_ns_10000=%.1f load_ns_128=%.1f evict_ratio=%.2f\n", evicting, fitting, evicting / fitting);
  std::printf("cache_entries_max=%d cache_bytes_max=%lld\n", s.entriesMax, static_cast<long long>(s.bytesMax));
  std::printf("decoded_bytes_40px=%lld\n", static_cast<long long>(decoded));
  std::printf("rss_growth_mib=%.1f\n", s.rssGrowthMib);
  std::fflush(stdout);
  if (s.failed > 0) std::fprintf(stderr, "bench_image_cache: %d avatars did not show\n", s.failed);

  service.terminate();
  if (!service.waitForFinished(3000)) service.kill();
  return s.failed > 0 || decoded < 0 ? 1 : 0;
}
