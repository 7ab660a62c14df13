// The desktop alerts' own costs: the policy's decision as the scopes grow, a
// refused toast, a sender's picture drawn and served again, and the sound
// players a burst of toasts keeps alive.
//   bench_desktop_alerts [--smoke]
// Prints:
//   policy_ns_10_scopes=… policy_ns_5000_scopes=… policy_ratio=…   one decision with 10 and 5000 scopes
//   notify_refused_ns=… notify_refused_files=…                     a toast of a muted channel, and the files it left
//   avatar_first_ms=… avatar_cached_us=…                           a 1 MiB JPEG to its badge file, then served again
//   burst_sound_players=…                                          players alive at most over 500 "message" toasts in 1
//   s
// --smoke (the ctest run) uses a few iterations and asserts no figure.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/messenger_link.h"
#include "platform/fake/fake_alert_audio.h"
#include "platform/fake/fake_toast_service.h"
#include "services/desktop/desktop_channel_alerts.h"
#include "services/desktop/notification_images.h"
#include "services/desktop/notification_policy.h"
#include "support/await.h"

namespace {

using namespace kivora;

// Set once in main before anything is measured; the functions below read it to choose their number
// of rounds.
bool smoke = false;

// Each scope adds two entries, one under a "g" id and one under a "c" id, so 5000 scopes make
// 10000 entries. The keys must keep the form policyNs asks for, or its lookups would miss.
NotificationPolicy policyWith(int scopes) {
  NotificationPolicy policy;
  for (int i = 0; i < scopes; ++i) {
    policy.scopes.insert(QStringLiteral("g%1").arg(i), Json{{"level", "all"}, {"muted_until", "2020-01-01T00:00:00"}});
    policy.scopes.insert(QStringLiteral("c%1").arg(i), Json{{"level", "mentions"}, {"suppress_everyone", true}});
  }
  policy.quietHours = Json{{"enabled", true}, {"tz", "Asia/Tokyo"}, {"start", "23:00"}, {"end", "07:00"}};
  return policy;
}

// Nanoseconds per decision, the best of five rounds.
double policyNs(int scopes) {
  // Built before any timer starts, so filling the scopes is not part of the figure.
  const NotificationPolicy policy = policyWith(scopes);
  const int rounds = smoke ? 200 : 200000;
  const qint64 now = 1'750'000'000'000;
  double best = 1e18;
  // Volatile, so the compiler has to store every result and cannot drop the loop as unused work.
  volatile bool sink = false;
  for (int round = 0; round < 5; ++round) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) {
      // Walks through the scopes in turn, which needs at least one scope. With 5000 scopes a full
      // round asks for each pair 40 times; a smoke round of 200 reaches only the first 200.
      const int n = i % scopes;
      sink = policy.allows(now, QStringLiteral("c%1").arg(n), false, QStringLiteral("mention"),
                           QStringLiteral("g%1").arg(n), true, false);
    }
    best = std::min(best, double(timer.nsecsElapsed()) / rounds);
  }
  Q_UNUSED(sink);
  return best;
}

// The same loop without the decision: the ids' text costs as much as in the
// loop above and is taken off.
double idsNs(int scopes) {
  // The rounds and the two id patterns must stay the same as in policyNs, since main subtracts
  // this result from that one.
  const int rounds = smoke ? 200 : 200000;
  double best = 1e18;
  volatile qsizetype sink = 0;
  for (int round = 0; round < 5; ++round) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) {
      const int n = i % scopes;
      sink = QStringLiteral("c%1").arg(n).size() + QStringLiteral("g%1").arg(n).size();
    }
    best = std::min(best, double(timer.nsecsElapsed()) / rounds);
  }
  Q_UNUSED(sink);
  return best;
}

// Members are destroyed in reverse order, so alerts goes first, while the link, the folder and the
// clock it was given still exist. Keep it declared last. The two raw pointers own nothing: the
// fakes were handed over with the parts.
struct Alerts {
  MessengerLink link;
  QTemporaryDir dir;
  FakeClock clock{1'750'000'000'000};
  FakeToastService* toasts = nullptr;
  FakeAlertAudio* audio = nullptr;
  std::unique_ptr<DesktopChannelAlerts> alerts;
  Alerts() {
    DesktopAlertsParts parts;
    auto t = std::make_unique<FakeToastService>();
    // Taken before the move below, which leaves t null.
    toasts = t.get();
    parts.toasts = std::move(t);
    auto a = std::make_unique<FakeAlertAudio>();
    audio = a.get();
    parts.audio = std::move(a);
    parts.imageFolder = folder();
    parts.clock = &clock;
    MethodChannel runner(&link.runner(), QStringLiteral("com.kivora.app/desktop"));
    // Answers true to every method called on this channel, and is in place before init runs.
    runner.setMethodCallHandler([](MethodCall) -> QCoro::Task<EncodableValue> { co_return EncodableValue(true); });
    alerts =
        std::make_unique<DesktopChannelAlerts>(MethodChannel(&link.application(), runner.name()), std::move(parts));
    // Waits for init to finish, so a scene is ready to notify as soon as it is constructed.
    test::await(alerts->init());
  }
  QString folder() const { return dir.filePath(QStringLiteral("notification-images")); }
  // A folder that was never created lists as empty and counts as 0.
  int files() const { return int(QDir(folder()).entryList(QDir::Files).size()); }
};

NotifyRequest dm(const char* channel) {
  NotifyRequest r;
  r.title = QStringLiteral("Ana");
  r.body = QStringLiteral("hello");
  r.type = QStringLiteral("dm");
  r.channel = QString::fromLatin1(channel);
  r.image = QStringLiteral("https://kivora.app/media/avatars/7.png");
  return r;
}

// Times whole notify calls one after another, the wait for each task included. The channel muted
// here must be the one named in the request, or the toasts would not be refused for it.
double refusedNs(Alerts& scene) {
  scene.alerts->mutedChannels.insert(QStringLiteral("muted"));
  const int rounds = smoke ? 100 : 100000;
  const NotifyRequest request = dm("muted");
  double best = 1e18;
  for (int round = 0; round < 3; ++round) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) {
      QCoro::Task<void> refused = scene.alerts->notify(request);
      test::await(std::move(refused));
    }
    best = std::min(best, double(timer.nsecsElapsed()) / rounds);
  }
  return best;
}

// A photo of about 1 MiB: smooth light, shapes and the grain of a camera.
QByteArray photo() {
  QImage image(3000, 2000, QImage::Format_RGB32);
  // A fixed seed draws the same picture on every run, so the timings compare like with like.
  QRandomGenerator random(7);
  {
    QPainter painter(&image);
    QLinearGradient light(0, 0, image.width(), image.height());
    light.setColorAt(0, QColor(30, 90, 160));
    light.setColorAt(1, QColor(220, 180, 90));
    painter.fillRect(image.rect(), light);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 400; ++i) {
      painter.setBrush(QColor(random.bounded(256), random.bounded(256), random.bounded(256), 120));
      painter.drawEllipse(QPoint(random.bounded(image.width()), random.bounded(image.height())), random.bounded(200),
                          random.bounded(200));
    }
  }
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // From -12 to 11, the same for all three colours, so a pixel gets lighter or darker. A
      // channel at 250 with grain 11 would reach 261 and is held at 255.
      const int grain = int(random.bounded(24)) - 12;
      const QRgb px = line[x];
      line[x] =
          qRgb(qBound(0, qRed(px) + grain, 255), qBound(0, qGreen(px) + grain, 255), qBound(0, qBlue(px) + grain, 255));
    }
  }
  QByteArray best;
  // Raises the quality until the file first reaches 1048576 bytes. If even 95 stays below that,
  // the file made at 95 is returned.
  for (int quality = 60; quality <= 95; quality += 1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    best = bytes;
    if (bytes.size() >= qsizetype(1024) * 1024) break;
  }
  return best;
}

// Takes the bytes by value, so the coroutine's frame holds its own copy until the task is done.
QCoro::Task<QByteArray> answer(QByteArray bytes) { co_return bytes; }

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform plugin when constructed; a value
  // already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  for (int i = 1; i < argc; ++i)
    if (QByteArray(argv[i]) == "--smoke") smoke = true;

  const double ten = policyNs(10) - idsNs(10);
  const double many = policyNs(5000) - idsNs(5000);
  std::printf("policy_ns_10_scopes=%.1f\n", ten);
  std::printf("policy_ns_5000_scopes=%.1f\n", many);
  // Both figures are differences of two timings and can come out at zero or below; the ratio is
  // then printed as 0.00.
  std::printf("policy_ratio=%.2f\n", ten > 0 ? many / ten : 0.0);

  {
    Alerts scene;
    std::printf("notify_refused_ns=%.0f\n", refusedNs(scene));
    std::printf("notify_refused_files=%d\n", scene.files());
  }

  {
    QTemporaryDir dir;
    NotificationImages images(dir.filePath(QStringLiteral("notification-images")));
    const QByteArray bytes = photo();
    const NotificationImages::Fetcher fetch = [bytes](QString) { return answer(bytes); };
    const int rounds = smoke ? 2 : 20;
    double first = 1e18;
    double cached = 1e18;
    for (int i = 0; i < rounds; ++i) {
      // A new address each round, so the first request cannot be served from an earlier round's
      // badge; the ten requests after it repeat the address.
      const QString address = QStringLiteral("https://kivora.app/media/avatars/%1.jpg").arg(i);
      QElapsedTimer timer;
      timer.start();
      const std::optional<QString> made = test::await(images.avatar(address, QStringLiteral("Ana"), fetch, {}));
      first = std::min(first, timer.nsecsElapsed() / 1e6);
      for (int j = 0; j < 10; ++j) {
        timer.restart();
        const std::optional<QString> again = test::await(images.avatar(address, QStringLiteral("Ana"), fetch, {}));
        cached = std::min(cached, timer.nsecsElapsed() / 1e3);
        if (!made || again != made) std::fprintf(stderr, "the badge was not served again\n");
      }
    }
    std::printf("avatar_first_ms=%.2f\n", first);
    std::printf("avatar_cached_us=%.1f\n", cached);
  }

  {
    Alerts scene;
    int most = 0;
    const int toasts = smoke ? 20 : 500;
    for (int i = 0; i < toasts; ++i) {
      test::await(scene.alerts->notify(dm("c1")));
      // Read after each toast and before the clock moves on, so the peak includes the player a
      // toast has just started.
      most = std::max(most, scene.audio->counters->alive);
      // 500 in one second; a sound lasts longer than two milliseconds.
      scene.clock.advance(1000 / toasts);
      QCoreApplication::processEvents();
    }
    std::printf("burst_sound_players=%d\n", most);
    // The player count stands for the whole burst only if every toast was shown. The message goes
    // to stderr, apart from the figures, and the exit code stays 0.
    if (scene.toasts->shown.size() != size_t(toasts)) std::fprintf(stderr, "not every toast showed\n");
  }
  return 0;
}
