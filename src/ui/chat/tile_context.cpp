/*
 * Builds the bundle of values and callbacks that message tiles draw and act with, and carries out
 * what a click on a tile hit. The values (viewer, time, guild, open channel) are taken once when
 * the context is made, while callbacks such as the member lookup ask the live areas through
 * guarded pointers at each call. Plain pointers in the bundle, such as the members, the api and
 * the clock, are borrowed, so their owners must outlive it. User actions take one path: a step
 * that makes a small coroutine goes to perform with a widget, and detach lets the result run on
 * unawaited.
 */
#include "ui/chat/tile_context.h"

#include "model/build_settings.h"
#include "model/links/site_hosts.h"
#include "ui/invites/invite_card.h"

#include <QUrl>

#include "platform/message_players.h"

#include "data/http_api.h"
#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/app_context_interface.h"
#include "ui/chat/attachment_rules.h"
#include "ui/chat/emoji_pictures.h"
#include "ui/chat/markdown_rules.h"
#include "ui/chat/thread_pane.h"
#include "ui/chat/tile_rules.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/perform.h"

namespace kivora {

namespace {

// The static is made on the first call and starts out null. Returning a reference lets the setter
// replace the pointer in place.
std::shared_ptr<MessagePlayers>& playersSlot() {
  static std::shared_ptr<MessagePlayers> players;
  return players;
}

// The parameters are taken by value so that they live in the coroutine's frame while it is
// suspended. The area is tested before its one use and not touched after the await, so it may go
// away meanwhile. The three helpers below follow the same pattern.
QCoro::Task<void> markAnnouncementRead(QPointer<CommunityArea> community, Message announcement) {
  if (!community) co_return;
  QCoro::Task<void> reading = community->readAnnouncement(std::move(announcement));
  co_await std::move(reading);
}

QCoro::Task<void> followLink(QPointer<NavigationArea> navigation, QString href) {
  if (!navigation) co_return;
  QCoro::Task<void> following = navigation->handleLink(std::move(href));
  co_await std::move(following);
}

QCoro::Task<void> openOutside(QPointer<DesktopArea> desktop, QString href) {
  if (!desktop) co_return;
  QCoro::Task<void> opening = desktop->openExternal(std::move(href));
  co_await std::move(opening);
}

QCoro::Task<void> tapReaction(QPointer<MessagesArea> messages, Message message, QString kind, QString emoji) {
  if (!messages) co_return;
  QCoro::Task<void> acting = messages->messageAction(std::move(message), std::move(kind), emoji);
  co_await std::move(acting);
}

// The thread chip's way in: the tile's context may be made anew while a
// narrow window's thread page is open, so the deps go with the opening.
QCoro::Task<void> openThreadFrom(QPointer<QWidget> context, std::shared_ptr<ChatDeps> deps, Message root) {
  // The context may have been destroyed between the click and this start. The dereferenced deps
  // are copied into the by-value parameter of openMessageThread.
  if (!context || !deps) co_return;
  QCoro::Task<void> opening = openMessageThread(context, *deps, std::move(root));
  co_await std::move(opening);
}

}  // namespace

// Drops the previous players; if this slot was their last owner, pointers handed out by
// messagePlayers dangle from here on. Passing null empties the slot.
void setMessagePlayers(std::shared_ptr<MessagePlayers> players) { playersSlot() = std::move(players); }

// Null until players are set. The pointer is borrowed, so ask again rather than keep it.
MessagePlayers* messagePlayers() { return playersSlot().get(); }

TileContext makeTileContext(ChatDeps& deps, QWidget* view, EmojiPictures* emoji, LinkPreviewCards* previews) {
  AppContext* app = KivoraContext::find(view);
  TileContext c;
  c.theme = &KivoraTheme::of(view);
  c.surfaces = KivoraSurfaces::of(view);
  c.t = deps.texts.t;
  c.language = deps.texts.language ? deps.texts.language() : QStringLiteral("en");
  const std::optional<User>& user = deps.session.user();
  c.viewerId = user ? user->id() : QString();
  c.streamer = deps.desktop.streamer();
  for (const Channel& dm : deps.community.dms()) c.directMessageIds.insert(dm.id());
  // A pointer into the area's own list, not a copy, unlike the direct message ids gathered above.
  c.members = &deps.community.members();
  c.guild = deps.navigation.guild();
  // Fixed at this moment: ages reckoned from it stand still until a context is made anew. The
  // clock set further down gives the running time.
  c.now = KivoraContext(view).clock().now();
  const QPointer<CommunityArea> community(&deps.community);
  const std::optional<Guild> guild = c.guild;
  c.markdown.names.memberName = [community](const QString& id) -> std::optional<QString> {
    if (!community) return std::nullopt;
    for (const Json& m : community->members())
      if (stringAt(field(m, "user"), "id") == id) return User(field(m, "user")).name();
    return std::nullopt;
  };
  // Searches the guild copied above, so it needs no guard, but channels added later are found only
  // by a new context.
  c.markdown.names.channelName = [guild](const QString& id) -> std::optional<QString> {
    if (!guild) return std::nullopt;
    for (const Channel& ch : guild->channels())
      if (ch.id() == id) return ch.name();
    return std::nullopt;
  };
  c.markdown.names.emojiUrl = [community](const QString& id) -> std::optional<QString> {
    if (!community) return std::nullopt;
    const auto it = community->guildEmojis().constFind(id);
    if (it == community->guildEmojis().cend()) return std::nullopt;
    const QString url = stringAt(*it, "url");
    // An emoji without an address counts as unknown, so the caller gets no value rather than an
    // empty address.
    return url.isEmpty() ? std::nullopt : std::optional<QString>(url);
  };
  c.markdown.names.spoilerLabel = deps.texts.t ? deps.texts.t(QStringLiteral("spoiler")) : QStringLiteral("spoiler");
  QSet<QString> addresses;
  for (const Json& e : deps.community.guildEmojis()) addresses.insert(stringAt(e, "url"));
  const ImageSources sources = app ? app->imageSources() : ImageSources{};
  const QPointer<EmojiPictures> pictures(emoji);
  // A custom emoji whose picture cannot be had shows its name instead.
  c.markdown.imageAllowed = [addresses, sources, pictures](const QString& address) {
    // Both conditions must hold. When there is no picture loader, or it is gone, the address rules
    // alone decide.
    return markdownImageAllowed(address, addresses, sources) && !(pictures && pictures->failed(address));
  };
  c.markdown.picture = [pictures](const QString& address) { return pictures ? pictures->picture(address) : QImage(); };
  const QPointer<NavigationArea> navigation(&deps.navigation);
  const QPointer<QWidget> owner(view);
  c.openLink = [owner, navigation](QString link) {
    if (!owner) return;
    // The step captures copies and makes a fresh task at each call, so it depends neither on this
    // lambda nor on its argument.
    KAction step = [navigation, link] { return followLink(navigation, link); };
    detach(perform(owner, std::move(step)), "link");
  };
  const QPointer<DesktopArea> desktop(&deps.desktop);
  c.openExternal = [owner, desktop](QString href) {
    if (!owner) return;
    KAction step = [desktop, href] { return openOutside(desktop, href); };
    detach(perform(owner, std::move(step)), "external link");
  };
  c.viewer = user;
  c.settings = deps.desktop.settings().is_object() ? deps.desktop.settings() : Json::object();
  // Reads the settings stored on the line before, so the order matters. A signed-out viewer counts
  // as not a teen.
  c.sensitiveFilter = sensitiveFilter(user && user->teen(), c.settings);
  c.relationships = deps.community.relationships();
  c.sources = sources;
  c.api = &deps.api;
  const QPointer<CommunityArea> rights(&deps.community);
  c.can = [rights](quint64 bits) { return rights && rights->can(bits); };
  c.readAnnouncement = [rights](QWidget* context, Message announcement) {
    detach(perform(context, [rights, announcement] { return markAnnouncementRead(rights, announcement); }),
           "announcement read");
  };
  c.threadsAvailable = deps.community.threadsAvailable();
  // One copy of the deps, shared by the thread and invite callbacks, so these work after the
  // caller's own deps are gone. The copy refers to the same areas and does not keep them alive.
  const auto held = std::make_shared<ChatDeps>(deps);
  c.openThread = [held](QWidget* context, Message root) {
    if (context) detach(openThreadFrom(QPointer<QWidget>(context), held, std::move(root)), "thread chip");
  };
  c.linkPreviews = previews;
  Clock* cardClock = &KivoraContext(view).clock();
  c.inviteCard = [held, cardClock](const Json& invite, bool bannerRoom, QWidget* parent) -> QWidget* {
    // The values fill the fields by position, so a field added to or moved in DiscoveryDeps has to
    // be matched here.
    DiscoveryDeps cardDeps{held->session, held->community, held->navigation, held->desktop,
                           held->api,     nullptr,         held->texts,      *cardClock,
                           {},            SiteHosts::production().primary, distributionChannel()};
    return new InviteCard(std::move(cardDeps), invite, bannerRoom, parent);
  };
  c.players = deps.players;
  c.clock = &KivoraContext(view).clock();
  const QPointer<SessionArea> session(&deps.session);
  // Asks the session at each call, whereas viewerId keeps the user of the moment the context was
  // made.
  c.currentUserId = [session]() -> QString {
    if (!session || !session->user()) return QString();
    return session->user()->id();
  };
  const QPointer<HttpApi> api(&deps.api);
  // The token is fetched at each use instead of being stored, so a renewed one is picked up.
  c.accessToken = [api]() -> std::optional<QString> { return api ? api->accessToken() : std::nullopt; };
  c.selfDeaf = deps.selfDeaf;
  c.soundboardPlayers = deps.soundboardPlayers;
  c.appVolume = deps.appVolume;
  c.changePoll = [community](Message message, std::optional<QList<int>> options) -> QCoro::Task<void> {
    // The inner lambda is the coroutine and captures nothing; all it needs comes in as parameters,
    // which its frame owns. Were the outer lambda itself the coroutine, its captures would live in
    // the lambda object, and destroying the context during the await would leave them dangling.
    return [](QPointer<CommunityArea> area, Message m, std::optional<QList<int>> chosen) -> QCoro::Task<void> {
      if (!area) co_return;
      QCoro::Task<void> changing = area->changePoll(std::move(m), std::move(chosen));
      co_await std::move(changing);
    }(community, std::move(message), std::move(options));
  };
  c.notifier = deps.notifier;
  c.windowVisible = &deps.desktop.windowVisible();
  const std::optional<Channel> open = deps.navigation.channel();
  // The first match wins: the open channel's copy, then direct messages, then the channels of each
  // guild. The open channel is thus answered even when the community area is gone or does not list
  // it.
  c.channelOf = [open, community](const QString& id) -> std::optional<Channel> {
    if (id.isEmpty()) return std::nullopt;
    if (open && open->id() == id) return open;
    if (!community) return std::nullopt;
    for (const Channel& dm : community->dms())
      if (dm.id() == id) return dm;
    for (const Guild& g : community->guilds())
      for (const Channel& ch : g.channels())
        if (ch.id() == id) return ch;
    return std::nullopt;
  };
  return c;
}

// Message and hit are references that need to last only for this call, since the steps started
// here capture copies. Hit kinds without a case of their own do nothing.
void activateTileHit(QWidget* context, ChatDeps& deps, const Message& message, const TileHit& hit,
                     const QRectF& windowRect, const std::function<void()>& revealSpoilers) {
  switch (hit.kind) {
    case TileHitKind::link: {
      const LinkRoute route = routeMessageLink(hit.href);
      if (route.action == LinkAction::revealSpoilers) {
        if (revealSpoilers) revealSpoilers();
      } else if (route.action == LinkAction::profile) {
        // A mention of someone outside the member list does nothing.
        if (!deps.showProfile) return;
        for (const Json& m : deps.community.members())
          if (stringAt(field(m, "user"), "id") == route.profileId) {
            deps.showProfile(context, User(field(m, "user")), windowRect);
            return;
          }
      } else if (route.action == LinkAction::external) {
        const QString href = hit.href;
        // The browser gets web pages over TLS only; a plain http link says
        // why nothing opens rather than doing nothing.
        if (!DesktopArea::opensExternally(href)) {
          // Only plain http gets the toast, and only when texts can be looked up; other refused
          // schemes end silently.
          if (QUrl(href).scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 && deps.texts.t)
            showKToast(context, deps.texts.t(QStringLiteral("linkNotSecure")), {}, true);
          return;
        }
        QPointer<DesktopArea> desktop(&deps.desktop);
        KAction step = [desktop, href] { return openOutside(desktop, href); };
        detach(perform(context, std::move(step)), "external link");
      } else if (route.action == LinkAction::inApp) {
        // The router keeps the confirmations its acting flows ask for.
        QPointer<NavigationArea> navigation(&deps.navigation);
        const QString href = hit.href;
        KAction step = [navigation, href] { return followLink(navigation, href); };
        detach(perform(context, std::move(step)), "link");
      }
      return;
    }
    case TileHitKind::reaction: {
      const Json& reactions = field(message.json(), "reactions");
      // The hit's index counts chips in the message's reactions array: with three chips, 0 to 2
      // pass and 3 returns. The sign is tested before the cast to an unsigned size.
      if (!reactions.is_array() || hit.reaction < 0 || std::size_t(hit.reaction) >= reactions.size()) return;
      const Json& chip = reactions[std::size_t(hit.reaction)];
      // The action and emoji are read out now because the chip is a reference into the message's
      // json, while the step may run after the caller's message is gone.
      const QString kind = reactionChipAction(chip);
      const QString emoji = stringAt(chip, "emoji");
      QPointer<MessagesArea> messages(&deps.messages);
      const Message target = message;
      KAction step = [messages, target, kind, emoji] { return tapReaction(messages, target, kind, emoji); };
      detach(perform(context, std::move(step)), "reaction");
      return;
    }
    case TileHitKind::avatar:
    case TileHitKind::name:
      // The author comes from the message itself, so unlike a mention this works for someone
      // outside the member list.
      if (deps.showProfile) deps.showProfile(context, message.author(), windowRect);
      return;
    default:
      return;
  }
}

}  // namespace kivora
