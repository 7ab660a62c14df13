#pragma once
// The application state as the design system sees it, for tests: texts come
// back as "[key]" unless a test sets them, settings, presences and live
// broadcasts are plain maps, time is a FakeClock, and picture downloads are
// recorded and answered from a table or held until the test settles them.
#include <QHash>
#include <QObject>
#include <QStringList>
#include <coroutine>
#include <functional>
#include <memory>
#include <vector>
#include "model/async/clock.h"
#include "model/async/value_signal.h"
#include "ui/app_context_interface.h"

namespace kivora::test {

// What the state's notified() is to the views: a test emits it after a change.
class FakeStateNotifier : public QObject {
  Q_OBJECT
 signals:
  void notified();
};

class FakeAppContext : public AppContext {
 public:
  QString t(const QString& key) const override { return texts.value(key, QStringLiteral("[%1]").arg(key)); }
  QString language() const override { return lang; }
  QString themeMode() const override { return mode; }
  Json setting(const QString& key) const override {
    auto it = settings.find(key.toStdString());
    return it == settings.end() ? Json() : *it;
  }
  QString textSize() const override { return size; }
  QString errorMessage(const ApiError& failure) const override { return QStringLiteral("server:") + failure.code(); }
  bool signedIn() const override { return signedInFlag; }
  bool teen() const override { return teenFlag; }
  void verifyAge() override { ++verifyAgeCalls; }
  Json presence(const QString& userId) const override {
    auto it = presences.find(userId.toStdString());
    return it == presences.end() ? Json() : *it;
  }
  QObject* notifier() override { return &stateNotifier; }
  QObject* presenceNotifier() override { return &presenceSignal; }
  Clock& clock() override { return fakeClock; }
  QString userId() const override { return user; }
  ImageSources imageSources() const override { return sources; }
  Json liveRecord(const QString& userId) const override {
    auto it = lives.find(userId.toStdString());
    return it == lives.end() ? Json() : *it;
  }
  QObject* liveNotifier() override { return &liveSignal; }
  void openLive(const QString& username) override {
    if (openLive_hook) openLive_hook();
    openedLives << username;
  }

  // One picture download as the fake saw it.
  struct ImageDownload {
    QString address;
    bool done = false;
    QByteArray bytes;
    QString error;
    std::coroutine_handle<> waiter;
  };
  // Answers from `imageFiles` at once (an address it lacks fails with
  // "HTTP 404"), unless `holdImageDownloads` is set: then each download waits
  // for settleImageDownload.
  QCoro::Task<QByteArray> downloadImage(QString address) override {
    auto d = std::make_shared<ImageDownload>();
    d->address = address;
    imageDownloads.push_back(d);
    if (!holdImageDownloads) {
      d->done = true;
      if (imageFiles.contains(address)) {
        d->bytes = imageFiles.value(address);
      } else {
        d->error = QStringLiteral("HTTP 404");
      }
    }
    struct Wait {
      ImageDownload* d;
      bool await_ready() const noexcept { return d->done; }
      void await_suspend(std::coroutine_handle<> h) noexcept { d->waiter = h; }
      void await_resume() const noexcept {}
    };
    co_await Wait{d.get()};
    if (!d->error.isEmpty()) throw ApiError(QStringLiteral("file_unavailable"), d->error, 404);
    co_return d->bytes;
  }
  // Completes download `index` (in request order) with bytes, or with a
  // failure when `error` is given.
  void settleImageDownload(size_t index, QByteArray bytes, QString error = {}) {
    ImageDownload& d = *imageDownloads.at(index);
    if (d.done) return;
    d.done = true;
    d.bytes = std::move(bytes);
    d.error = std::move(error);
    if (d.waiter) std::exchange(d.waiter, {}).resume();
  }
  QStringList downloadedAddresses() const {
    QStringList out;
    for (const auto& d : imageDownloads) out << d->address;
    return out;
  }
  // Signs another account in (an empty id: signs out).
  void switchAccount(const QString& id) {
    user = id;
    signedInFlag = !id.isEmpty();
    emit accountChanged();
  }
  // The full address of a service file, as the picture cache asks for it.
  static QString serviceFile(const QString& id) { return QStringLiteral("https://api.kivora.test/api/v1/files/") + id; }

  QHash<QString, QString> texts;
  QString lang = QStringLiteral("en");
  QString mode = QStringLiteral("dark");
  Json settings = Json::object();
  Json presences = Json::object();
  QString size;
  bool signedInFlag = true;
  bool teenFlag = false;
  int verifyAgeCalls = 0;
  FakeStateNotifier stateNotifier;
  ValueSignalBase presenceSignal;
  FakeClock fakeClock;
  QString user = QStringLiteral("u1");
  ImageSources sources{QUrl(QStringLiteral("https://api.kivora.test/api/v1")),
                       {QUrl(QStringLiteral("https://cdn.kivora.test/conteudo"))},
                       {QStringLiteral("https://kivora.test")}};
  QHash<QString, QByteArray> imageFiles;
  bool holdImageDownloads = false;
  std::vector<std::shared_ptr<ImageDownload>> imageDownloads;
  Json lives = Json::object();
  ValueSignalBase liveSignal;
  QStringList openedLives;
  // Runs as the viewer opens, to see what is true at that moment.
  std::function<void()> openLive_hook;
};

}  // namespace kivora::test
