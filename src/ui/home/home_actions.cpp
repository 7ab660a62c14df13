/*
 * Turns a press on a home entry into navigation, a voice join, an invite, a preview or an external
 * address. activateHomeItem() records the click, then picks the path by the item's action type;
 * voice entries go through openPulseGuild(), while server and address entries run inside
 * perform(). Membership decides between opening a server directly and offering a way in. The areas
 * are held as guarded pointers, which are tested before use because some may be unset or gone
 * after an await.
 */
#include "ui/home/home_actions.h"

#include <QUrl>
#include <QWidget>

#include "model/records/channel.h"
#include "model/records/guild.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/home/home_area.h"
#include "state/navigation/navigation_area.h"
#include "state/voice/voice_area.h"
#include "ui/home/home_hero_art_rules.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/perform.h"

namespace kivora {

// A linear search of the user's servers; a missing community area or an empty id counts as not a
// member.
bool HomeActions::isMember(const QString& guildId) const {
  if (!community || guildId.isEmpty()) return false;
  for (const Guild& g : community->guilds())
    if (g.id() == guildId) return true;
  return false;
}

namespace {

// The arguments are copies kept in the coroutine frame, since the caller's lambda may be gone
// before the server has opened.
QCoro::Task<void> openMemberGuild(HomeActions a, QString guildId, QString channelId, bool joinVoice) {
  if (!a.navigation) co_return;
  QCoro::Task<void> selecting = a.navigation->selectGuild(guildId);
  co_await std::move(selecting);
  // The navigation area can be destroyed while the selection is awaited, so the pointer is tested
  // again.
  if (!a.navigation) co_return;
  // The channel step only follows a server that did open.
  const std::optional<Guild> open = a.navigation->guild();
  if (!open || channelId.isEmpty()) co_return;
  for (const Channel& channel : open->channels()) {
    if (channel.id() != channelId) continue;
    // A voice channel is entered just when joinVoice is set; otherwise the server opens and its
    // channel is left alone.
    if (!channel.voice()) {
      QCoro::Task<void> opening = a.navigation->selectChannel(channel);
      co_await std::move(opening);
    } else if (joinVoice && a.voice) {
      QCoro::Task<void> joining = a.voice->joinVoice(channel);
      co_await std::move(joining);
    }
    co_return;
  }
}

QCoro::Task<void> runGuildOrUrl(QPointer<QWidget> context, HomeActions a, HomeItem item) {
  const QString type = item.ctaText("type");
  if (type == QLatin1String("guild")) {
    const QString id = homeGuildTarget(item);
    const QString invite = item.ctaText("invite_code");
    // Membership comes first, then the invite, then a join by id, so a member who presses an item
    // with an invite code simply opens the server.
    if (a.isMember(id)) {
      if (!a.navigation) co_return;
      QCoro::Task<void> selecting = a.navigation->selectGuild(id);
      co_await std::move(selecting);
    } else if (!invite.isEmpty()) {
      if (!a.navigation) co_return;
      // The code is one path segment of the link, whatever it holds.
      const QString link =
          QStringLiteral("kivora://invite/") + QString::fromLatin1(QUrl::toPercentEncoding(invite));
      QCoro::Task<void> handling = a.navigation->handleLink(link);
      co_await std::move(handling);
    } else if (!id.isEmpty() && a.joinDiscoveryGuild && context) {
      QCoro::Task<void> joining = a.joinDiscoveryGuild(context, Json{{"id", id.toStdString()}});
      co_await std::move(joining);
    }
    co_return;
  }
  if (type == QLatin1String("url")) {
    const QUrl url(item.ctaText("url"), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")) || !a.desktop)
      co_return;
    QCoro::Task<void> opening = a.desktop->openExternal(url.toString());
    co_await std::move(opening);
  }
}

}  // namespace

QCoro::Task<void> openPulseGuild(QWidget* context, HomeActions actions, QString guildId, QString channelId,
                                 bool joinVoice, Json preview) {
  QPointer<QWidget> ctx(context);
  if (actions.isMember(guildId)) {
    QCoro::Task<void> performing =
        perform(context, [actions, guildId, channelId, joinVoice] {
          return openMemberGuild(actions, guildId, channelId, joinVoice);
        });
    co_await std::move(performing);
    co_return;
  }
  Json guild = Json{{"id", guildId.toStdString()}};
  // Preview fields are laid over the seeded id, so {"name": "A"} adds a name beside it, while an
  // "id" in the preview would replace it.
  if (preview.is_object())
    for (auto it = preview.begin(); it != preview.end(); ++it) guild[it.key()] = it.value();
  if (!actions.openDiscoveryGuild || !ctx) co_return;
  QCoro::Task<void> showing = actions.openDiscoveryGuild(ctx, std::move(guild), anchorRectOf(ctx));
  co_await std::move(showing);
}

QCoro::Task<void> activateHomeItem(QWidget* context, HomeActions actions, HomeItem item) {
  QPointer<QWidget> ctx(context);
  // Recorded before the type is looked at, so an entry whose action turns out to do nothing still
  // counts as clicked.
  if (actions.home) actions.home->feedSession().event(item, QStringLiteral("click"));
  const QString type = item.ctaText("type");
  if (type == QLatin1String("live")) {
    if (actions.navigation) actions.navigation->openLive(item.ctaText("username"));
    co_return;
  }
  if (type == QLatin1String("route")) {
    QString route = item.ctaText("route");
    if (route.isEmpty()) route = QStringLiteral("home");
    if (actions.navigation) actions.navigation->open(route);
    co_return;
  }
  if (type == QLatin1String("voice")) {
    // The item's own title and icon fill the preview shown to someone who is not a member;
    // joinVoice stays false, so a member lands in the server without joining the room.
    Json preview = Json{{"name", item.title().toStdString()}, {"icon_url", item.iconUrl().toStdString()}};
    QCoro::Task<void> opening = openPulseGuild(ctx, actions, item.ctaText("guild_id"), item.ctaText("channel_id"),
                                               false, std::move(preview));
    co_await std::move(opening);
    co_return;
  }
  if (type != QLatin1String("guild") && type != QLatin1String("url")) co_return;
  if (!ctx) co_return;
  // The item and actions are captured by value, so a feed refresh during the work cannot change
  // what it acts on.
  QCoro::Task<void> performing = perform(ctx, [ctx, actions, item] { return runGuildOrUrl(ctx, actions, item); });
  co_await std::move(performing);
}

}  // namespace kivora
