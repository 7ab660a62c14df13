/*
 * Builds the widgets of a profile from three sources: the User record handed in, the presence kept
 * by the app state, and JSON replies fetched through HttpApi. The avatar and the linked account
 * are put together once in their constructors, while the activity section rebuilds itself when the
 * presence notifier fires. The collection and the mutual counts pass a load coroutine and a build
 * function to AsyncContent, so the request and the widgets made from its answer stay separate.
 * Free functions turn JSON into texts or lists without touching a widget. Objects used after a
 * wait or a tap are held by QPointer, as they may be gone by then.
 */
#include "ui/people/profile_sections.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/connection_providers.h"
#include "model/async/detach.h"
#include "state/desktop/desktop_area.h"
#include "ui/design/kivora_context.h"
#include "ui/kit/avatar.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_wrap_layout.h"
#include "ui/kit/live_avatar_mark.h"
#include "ui/kit/perform.h"
#include "ui/layout/async_content.h"
#include "ui/layout/layout_controls.h"
#include "ui/people/profile_labels.h"
#include "ui/people/profile_metrics.h"
#include "ui/people/profile_rules.h"
#include "ui/people/status_editor.h"

namespace kivora {

namespace {

// Passing the owner to the constructor installs the layout on it, which is why ProfileActivity can
// later reach it through layout(). An owner must not have a layout yet.
QVBoxLayout* sectionStack(QWidget* owner, int spacing = 0) {
  auto* c = new QVBoxLayout(owner);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(spacing);
  return c;
}

// Gives a null Json when the context has no app; the callers then read empty texts from it.
Json sectionPresenceOf(const QWidget* context, const QString& userId) {
  const KivoraContext k(context);
  return k.hasApp() ? k.app().presence(userId) : Json();
}

}  // namespace

// A missing status and an empty one both count as "offline", unlike ownStatus, which falls back to
// "online" for the user's own settings.
QString presenceStatusOf(const QWidget* context, const QString& userId) {
  const QString status = stringAt(sectionPresenceOf(context, userId), "status");
  return status.isEmpty() ? QStringLiteral("offline") : status;
}

// The colour index comes from the decoration, not from the name. The own status is read from the
// desktop settings and another user's from the presence state; without `presence` the option stays
// unset.
ProfileDecoratedAvatar::ProfileDecoratedAvatar(User user, QString name, QString decoration, bool own, bool presence,
                                               double size, DesktopArea& desktop, QWidget* parent)
    : QWidget(parent), colourIndex_(decorationColourIndex(decoration)), size_(size) {
  setObjectName(QStringLiteral("profile-decorated-avatar"));
  Avatar::Options o;
  o.image = user.avatar();
  o.colorIndex = colourIndex_;
  if (presence) o.presence = own ? ownStatus(desktop) : presenceStatusOf(this, user.id());
  auto* c = sectionStack(this);
  c->addWidget(new LiveAvatarMark(user.id(), new Avatar(std::move(name), size, o)));
}

// The conversion drops the fraction, so a size of 96.5 asks for 96 by 96.
QSize ProfileDecoratedAvatar::sizeHint() const { return {int(size_), int(size_)}; }

// "game" stands in when "name" is null, not when it is an empty text: {"name": null, "game":
// "Chess"} gives "Chess", while {"name": "", "game": "Chess"} gives no playing line. The favourite
// may be an object with a "name" or a plain text.
ActivityLines activityLines(const Json& presence, const User& user) {
  ActivityLines out;
  const Json& activity = field(presence, "activity");
  out.playing = stringAt(activity, "name");
  if (field(activity, "name").is_null()) out.playing = stringAt(activity, "game");
  const Json& favourite = field(user.json(), "favorite_game");
  out.favourite = favourite.is_object() ? stringAt(favourite, "name") : string(favourite);
  return out;
}

// The layout has to exist before rebuild() runs, which empties and refills it. Without an app, or
// with a notifier of another type, nothing is connected and the section keeps its first content.
ProfileActivity::ProfileActivity(User user, QWidget* parent) : QWidget(parent), user_(std::move(user)) {
  setObjectName(QStringLiteral("profile-activity"));
  sectionStack(this, kProfilePage.gap);
  if (KivoraContext(this).hasApp())
    if (auto* presence = qobject_cast<ValueSignalBase*>(KivoraContext(this).app().presenceNotifier()))
      connect(presence, &ValueSignalBase::changed, this, [this] { rebuild(); });
  rebuild();
}

// takeAt hands over the layout item but not its widget, so both need deleting. The widget goes
// through deleteLater, which waits for the event loop.
void ProfileActivity::rebuild() {
  while (QLayoutItem* item = layout()->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  const KivoraContext k(this);
  // Without an app the key itself is shown as the text.
  auto t = [&](const char* key) { return k.hasApp() ? k.t(QString::fromLatin1(key)) : QString::fromLatin1(key); };
  const ActivityLines lines = activityLines(sectionPresenceOf(this, user_.id()), user_);
  if (lines.playing.isEmpty() && lines.favourite.isEmpty()) {
    layout()->addWidget(profileLabel(this, t("noProfileActivity"), &KTypography::bodyMedium, LabelTone::muted));
    return;
  }
  // The key is both the translation key of the subtitle and the end of the tile's object name. A
  // line without a value is skipped, so one of the two may stand alone.
  for (const auto& [key, value] : {std::pair{"playing", lines.playing}, std::pair{"favoriteGame", lines.favourite}}) {
    if (value.isEmpty()) continue;
    KivoraTile::Options o;
    o.leading = new KAdaptiveIcon(lineIcon(KLineGlyph::game), 24);
    o.subtitle = profileLabel(nullptr, t(key), &KTypography::bodySmall, LabelTone::muted);
    auto* tile = new KivoraTile(profileLabel(nullptr, value, &KTypography::bodyLarge), o);
    tile->setObjectName(QStringLiteral("profile-activity-") + QString::fromLatin1(key));
    layout()->addWidget(tile);
  }
}

// Walks the catalog, not `wanted`, so the order and repeats of `wanted` have no effect: a catalog
// of a, b, c with c, a, c wanted gives a, c. Ids the catalog lacks are dropped.
std::vector<Json> collectionOf(const Json& catalog, const QStringList& wanted) {
  std::vector<Json> out;
  const Json& list = field(catalog, "decorations");
  if (!list.is_array()) return out;
  for (const Json& d : list)
    if (d.is_object() && wanted.contains(stringAt(d, "id"))) out.push_back(d);
  return out;
}

ProfileCollection::ProfileCollection(HttpApi& api, User user, bool own, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("profile-collection"));
  auto* c = sectionStack(this);
  QPointer<HttpApi> service(&api);
  auto load = [service, user, own]() -> QCoro::Task<std::vector<Json>> {
    if (!service) co_return std::vector<Json>{};
    QCoro::Task<Json> reading = service->request(QStringLiteral("GET"), QStringLiteral("/store/catalog"));
    const Json catalog = co_await std::move(reading);
    QStringList wanted;
    if (own) {
      // The service may have been destroyed while the catalog was being read, so it is checked
      // again before the second request.
      if (!service) co_return std::vector<Json>{};
      QCoro::Task<Json> owned = service->request(QStringLiteral("GET"), QStringLiteral("/store/entitlements"));
      const Json entitlements = co_await std::move(owned);
      const Json& ids = field(entitlements, "decorations");
      if (ids.is_array())
        for (const Json& id : ids) wanted << string(id);
    } else {
      // The values are the worn ids and the keys are ignored: {"frame": "f1", "effect": "e2"}
      // makes f1 and e2 wanted.
      const Json& worn = field(user.json(), "decorations");
      if (worn.is_object())
        for (auto it = worn.begin(); it != worn.end(); ++it) wanted << string(it.value());
    }
    co_return collectionOf(catalog, wanted);
  };
  auto build = [user](QWidget* context, const std::vector<Json>& items) -> QWidget* {
    const KivoraContext k(context);
    if (items.empty())
      return profileLabel(nullptr, k.t(QStringLiteral("noCollection")), &KTypography::bodyMedium, LabelTone::muted);
    auto* list = new QWidget;
    auto* lc = sectionStack(list, kProfilePage.gap);
    for (const Json& d : items) {
      auto* row = new QWidget(list);
      auto* rl = new QHBoxLayout(row);
      rl->setContentsMargins(0, 0, 0, 0);
      Avatar::Options o;
      o.image = user.avatar();
      // The picture is the user's in each row; the colour index follows the decoration's id.
      o.colorIndex = decorationColourIndex(stringAt(d, "id"));
      rl->addWidget(new Avatar(user.name(), 58, o));
      rl->addWidget(profileLabel(row, stringAt(d, "name"), &KTypography::bodyLarge), 1);
      row->setObjectName(QStringLiteral("profile-collection-") + stringAt(d, "id"));
      lc->addWidget(row);
    }
    // The stretch takes spare height, so a short list stays at the top.
    lc->addStretch(1);
    list->setMaximumHeight(kProfilePage.collectionHeight);
    return list;
  };
  c->addWidget(new AsyncContent<std::vector<Json>>(load, build, false, this));
}

// Being live wins over playing, so an account with both shows the live title.
QString connectionActivity(const ScreenTexts& texts, const Json& connection) {
  const Json& live = field(connection, "live");
  if (isTrue(live, "is_live")) return texts.t(QStringLiteral("connectionLive")) + QStringLiteral(": ") + stringAt(live, "title");
  const QString playing = stringAt(live, "playing");
  if (!playing.isEmpty()) return texts.t(QStringLiteral("playing")) + QLatin1Char(' ') + playing;
  return {};
}

// Strict parsing refuses malformed addresses instead of repairing them. An http address fails on
// the scheme, and an https one without a host fails on the last test.
bool connectionOpens(const QString& url) {
  const QUrl parsed(url, QUrl::StrictMode);
  return parsed.isValid() && parsed.scheme() == QLatin1String("https") && !parsed.host().isEmpty();
}

ProfileConnection::ProfileConnection(ScreenTexts texts, DesktopArea& desktop, Json connection, QWidget* parent)
    : QWidget(parent) {
  const QString provider = stringAt(connection, "provider");
  setObjectName(QStringLiteral("profile-connection-") + provider);
  setMinimumHeight(48);
  const QString url = stringAt(connection, "url");
  QPointer<DesktopArea> area(&desktop);
  QPointer<QWidget> self(this);
  std::function<void()> open;
  // Tells merely that there is an address; whether it may be opened is decided by connectionOpens
  // at the tap.
  opens_ = !url.isEmpty();
  if (opens_) {
    open = [area, self, url] {
      if (!area || !self || !connectionOpens(url)) return;
      detach(perform(self, [area, url]() -> QCoro::Task<void> {
               // The lambda has to return a task in either case, so a vanished area yields one
               // that finishes at once.
               if (!area) return []() -> QCoro::Task<void> { co_return; }();
               return area->openExternal(url);
             }),
             "open connection");
    };
  }
  KivoraTile::Options o;
  o.leading = new KAdaptiveIcon(lineIcon(KLineGlyph::connections), 24);
  const QString activity = connectionActivity(texts, connection);
  if (!activity.isEmpty()) o.subtitle = profileLabel(nullptr, activity, &KTypography::bodySmall, LabelTone::muted);
  if (opens_) o.trailing = new KIcon(lineIcon(KLineGlyph::external), QStringLiteral("open"), open);
  // Without an address `open` is an empty function, so the tile gets no tap action.
  o.onTap = open;
  auto* c = sectionStack(this);
  auto* tile = new KivoraTile(profileLabel(nullptr, connectionName(provider) + QStringLiteral(" · ") +
                                                        stringAt(connection, "account_name"),
                                           &KTypography::bodyLarge),
                              o, this);
  c->addWidget(tile);
}

// A field that is not a list is left out, while an empty list still counts: three servers and an
// empty friends list give "… · 3" and "… · 0".
QStringList mutualTexts(const ScreenTexts& texts, const Json& answer) {
  QStringList out;
  for (const auto& [fieldName, key] :
       {std::pair{"mutual_guilds", "mutualServers"}, std::pair{"mutual_friends", "mutualFriends"}}) {
    const Json& list = field(answer, fieldName);
    if (!list.is_array()) continue;
    out << texts.t(QString::fromLatin1(key)) + QStringLiteral(" · ") + QString::number(list.size());
  }
  return out;
}

ProfileMutuals::ProfileMutuals(HttpApi& api, ScreenTexts texts, QString userId, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("profile-mutuals"));
  auto* c = sectionStack(this);
  QPointer<HttpApi> service(&api);
  auto load = [service, userId]() -> QCoro::Task<Json> {
    // An empty object holds neither list, so the block is then built without labels.
    if (!service) co_return Json::object();
    QCoro::Task<Json> reading = service->request(QStringLiteral("GET"), apiPath({QStringLiteral("users"), userId}));
    co_return co_await std::move(reading);
  };
  auto build = [texts](QWidget*, const Json& answer) -> QWidget* {
    auto* row = new QWidget;
    auto* wrap = new KWrapLayout(kProfilePage.gap, kProfilePage.gap, row);
    for (const QString& text : mutualTexts(texts, answer)) wrap->addWidget(profileLabel(row, text, &KTypography::bodyMedium));
    return row;
  };
  c->addWidget(new AsyncContent<Json>(load, build, false, this));
}

}  // namespace kivora
