/*
 * Loads the feed over HTTP, keeps the latest result for one user and emits notified() when a
 * current load ends or a stored choice is changed. load() starts or joins a flight, whose fetch()
 * stores its reply only if its generation is still the newest and the signed-in user is unchanged.
 * fetch() holds the session through a QPointer and tests it again after the wait, since the home
 * area may drop the session while a request runs.
 */
#include "state/home/home_feed_session.h"

#include "data/http_api.h"
#include "model/async/detach.h"
#include "platform/preferences.h"
#include "state/home/home_area.h"
#include "state/kivora_state.h"

namespace kivora {

HomeFeedSession::HomeFeedSession(KivoraState& app, std::optional<QString> userId, QObject* parent)
    : QObject(parent), app_(app), userId_(std::move(userId)) {}

std::vector<HomeItem> HomeFeedSession::items() const {
  std::vector<HomeItem> out;
  if (!feed_) return out;
  for (const HomeItem& item : feed_->hero())
    if (!item.sponsored()) out.push_back(item);
  return out;
}

bool HomeFeedSession::hidden() const {
  const Preferences* prefs = app_.preferences();
  if (!prefs) return false;
  return HomeHidePolicy::isHidden(prefs->getString(QLatin1String(kHiddenUntilKey)), app_.clock().now());
}

bool HomeFeedSession::dataSaver() const {
  const Preferences* prefs = app_.preferences();
  return prefs && prefs->getBool(QLatin1String(kDataSaverKey)).value_or(false);
}

QCoro::Task<void> HomeFeedSession::load() {
  const QString language = app_.language();
  // The local copy keeps the flight alive after fetch() clears pending_. With "en" in flight, a
  // call for "en" joins it and a call for "de" starts the next generation.
  std::shared_ptr<SharedTask<void>> flight = pending_;
  if (!flight || language_ != language) {
    // A load of another language supersedes the pending one without
    // cancelling its request: the generation keeps it from changing anything.
    language_ = language;
    const qint64 generation = ++generation_;
    loading_ = true;
    flight = std::make_shared<SharedTask<void>>();
    pending_ = flight;
    QPointer<HomeFeedSession> self(this);
    detach(flight->run([self, generation, language] { return fetch(self, generation, language); }), "home feed");
  }
  // Joins the flight; when it already settled, the no-op ends at once.
  QCoro::Task<void> joined = flight->run([]() -> QCoro::Task<void> { co_return; });
  co_await std::move(joined);
}

// Static, with its arguments copied into the coroutine, so nothing here reaches the session except
// through self.
QCoro::Task<void> HomeFeedSession::fetch(QPointer<HomeFeedSession> self, qint64 generation, QString language) {
  if (!self) co_return;
  Json reply;
  bool failed = false;
  try {
    QCoro::Task<Json> request = self->app_.api().request(QStringLiteral("GET"), QStringLiteral("/home/feed"),
                                                         std::nullopt, QueryMap{{QStringLiteral("locale"), language}});
    reply = co_await std::move(request);
  } catch (...) {
    failed = true;
  }
  // Leaves loading_ and pending_ alone, as they belong to the newer load: with "en" as generation
  // 1 and "de" as 2, the "en" reply finds 1 against 2 and ends here.
  if (!self || generation != self->generation_) co_return;
  if (failed) {
    // A stale feed is worse than none: the hero shows nothing instead.
    self->feed_.reset();
  } else if (self->app_.home().currentUserId() == self->userId_) {
    self->feed_ = HomeFeed(HomeJson::_map(reply));
  }
  self->loading_ = false;
  // Without this, the next load() in the same language would join the finished flight and send no
  // request.
  self->pending_.reset();
  emit self->notified();
}

void HomeFeedSession::event(const HomeItem& item, const QString& type) {
  if (item.kind() == QLatin1String("local")) return;
  if (type == QLatin1String("impression")) {
    if (impressions_.contains(item.id())) return;
    // Recorded before sending, so an impression whose request fails is not sent again by this
    // session.
    impressions_.insert(item.id());
  }
  detach(send(QPointer<HomeFeedSession>(this), Json{{"id", item.id().toStdString()}, {"type", type.toStdString()}}),
         "home feed event");
}

QCoro::Task<void> HomeFeedSession::send(QPointer<HomeFeedSession> self, Json body) {
  if (!self) co_return;
  try {
    QCoro::Task<Json> request =
        self->app_.api().request(QStringLiteral("POST"), QStringLiteral("/home/feed/events"), std::move(body));
    co_await std::move(request);
  } catch (...) {
    // Counting is best effort: nothing is retried or shown.
  }
}

QCoro::Task<void> HomeFeedSession::hide() {
  if (Preferences* prefs = app_.preferences()) prefs->setString(QLatin1String(kHiddenUntilKey), HomeHidePolicy::hide());
  emit notified();
  co_return;
}

QCoro::Task<void> HomeFeedSession::show() {
  if (Preferences* prefs = app_.preferences()) prefs->remove(QLatin1String(kHiddenUntilKey));
  emit notified();
  co_return;
}

QCoro::Task<void> HomeFeedSession::toggleDataSaver() {
  // A missing entry reads as false, so the first toggle stores true.
  if (Preferences* prefs = app_.preferences()) prefs->setBool(QLatin1String(kDataSaverKey), !dataSaver());
  emit notified();
  co_return;
}

}  // namespace kivora
