// The events calendar's deps over the one state.
#include "ui/events/events_deps.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>

#include "data/api_error.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/shell/app_visibility.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

namespace {

// Arguments are taken by value so that they live in the coroutine's frame while the request is
// pending. If the state is gone, the ApiError reaches the caller where it awaits the task, like a
// failed request would.
QCoro::Task<Json> requestOf(QPointer<KivoraState> root, QString method, QString path, std::optional<Json> body,
                            std::optional<QueryMap> query) {
  if (!root) throw ApiError(QStringLiteral("session_changed"), QString(), 0);
  QCoro::Task<Json> sending = root->api().request(std::move(method), std::move(path), std::move(body), std::move(query));
  Json answer = co_await std::move(sending);
  co_return answer;
}

QCoro::Task<void> browserOf(QPointer<KivoraState> root, QString url) {
  if (!root) co_return;
  QCoro::Task<void> opening = root->desktop().openExternal(std::move(url));
  co_await std::move(opening);
}

// StrictMode leaves malformed text as an invalid QUrl, where the default mode would try to repair
// it. Being a coroutine, it hands the immediate result over as a task.
QCoro::Task<bool> launcherOf(QString url) { co_return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode)); }

}  // namespace

// Every callback that needs the state checks the guarded pointer when it is called, not when it is
// made, so the deps can be kept by views that outlast the state.
EventsDeps eventsDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  EventsDeps deps;
  deps.texts = screenTexts(state);
  deps.request = [root](QString method, QString path, std::optional<Json> body, std::optional<QueryMap> query) {
    return requestOf(root, std::move(method), std::move(path), std::move(body), std::move(query));
  };
  // Nothing is cached: each call reads the guild open at that moment, and a missing state looks
  // the same as no open guild.
  deps.guild = [root]() -> std::optional<Guild> { return root ? root->navigation().guild() : std::nullopt; };
  deps.user = [root]() -> std::optional<User> { return root ? root->session().user() : std::nullopt; };
  deps.openExternal = [root](QString url) { return browserOf(root, std::move(url)); };
  deps.launchUrl = [](QString url) { return launcherOf(std::move(url)); };
  deps.copyText = [](QString text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
  };
  deps.now = [root]() -> Instant {
    // Falls back to an Instant of 0 microseconds when the state is gone, so callers always get a
    // value.
    return Instant(Micros(root ? root->clock().nowMicros() : 0));
  };
  return deps;
}

// Wraps eventsDeps with what a whole page needs in addition: change notifications, permissions,
// error texts and visibility.
EventsPageDeps eventsPageDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  EventsPageDeps deps;
  deps.events = eventsDeps(state);
  deps.follow = [root](QObject* receiver, std::function<void()> changed) {
    if (root) QObject::connect(root.data(), &KivoraState::notified, receiver, std::move(changed));
  };
  // Separate from follow because this signal carries the id of the guild event that changed.
  deps.followGuildEvents = [root](QObject* receiver, std::function<void(QString)> changed) {
    if (root)
      QObject::connect(&root->community(), &CommunityArea::guildEventChanged, receiver,
                       [changed = std::move(changed)](const QString& id) { changed(id); });
  };
  // A missing state grants nothing.
  deps.can = [root](quint64 bits) { return root && root->community().can(bits); };
  deps.languageRevision = [root]() -> qint64 { return root ? root->languageRevision() : 0; };
  // Without the state to word the error, the error's own message is shown.
  deps.errorMessage = [root](const ApiError& error) { return root ? root->errorMessage(error) : error.message(); };
  deps.followVisibility = followAppVisibility;
  return deps;
}

}  // namespace kivora
