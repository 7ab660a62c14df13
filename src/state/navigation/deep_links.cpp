// The links that act inside the client: messages, live streams and clips,
// profiles, invitations of every kind, sign-in codes, QR actions, calls,
// family codes, the store, the account's connections and age check, guilds
// and channels. The readings are tried in a fixed order and the first that
// fits acts; a link that fits none is ignored without a word.
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include "data/api_error.h"
#include "data/http_api.h"
#include "model/api_path.h"
#include "model/family_code.h"
#include "model/links/kivora_qr_action.h"
#include "model/links/live_links.h"
#include "model/links/message_links.h"
#include "model/links/profile_links.h"
#include "model/links/site_hosts.h"
#include "platform/preferences.h"
#include "services/voice/adaptive_voice_interface.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

namespace {

const QRegularExpression& longCode() {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
  return re;
}

QStringList segments(const QUrl& url) {
  QStringList out;
  for (const QString& s : url.path(QUrl::FullyDecoded).split(QLatin1Char('/')))
    if (!s.isEmpty()) out.push_back(s);
  return out;
}

// The code a group-invitation link carries, before its shape is checked.
std::optional<QString> groupInviteCandidate(const QUrl& url, const QStringList& parts, bool site) {
  if (url.scheme() == QLatin1String("kivora") && url.host() == QLatin1String("group-invite") && parts.size() == 1)
    return parts[0];
  if (site && url.path(QUrl::FullyDecoded) == QLatin1String("/app/")) {
    const QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("group-invite")))
      return query.queryItemValue(QStringLiteral("group-invite"), QUrl::FullyDecoded);
  }
  return std::nullopt;
}

}  // namespace

QCoro::Task<void> NavigationArea::handleLink(QString link, bool previewVoice) {
  QPointer<NavigationArea> self(this);
  KivoraState& state = root();
  const bool signedIn = state.session().user().has_value();

  // A link to one message opens its channel around it (a message of a
  // channel the user may not read is refused there); signed out it waits for
  // the next sign-in.
  if (const std::optional<MessageLinkTarget> target = parseMessageLink(link)) {
    if (!signedIn) {
      keepLink(link);
      co_return;
    }
    QCoro::Task<void> opening = state.messages().openMessageContext(
        Json{{"id", target->messageId.toStdString()}, {"channel_id", target->channelId.toStdString()}});
    co_await std::move(opening);
    co_return;
  }
  if (const std::optional<LiveLinkTarget> live = parseLiveLink(link)) {
    if (live->kind == QLatin1String("clip"))
      openLive(QString(), live->target);
    else
      openLive(live->target);
    co_return;
  }
  if (const std::optional<QString> username = profileUsernameFromLink(link)) {
    QCoro::Task<void> opening = openProfileLink(*username);
    co_await std::move(opening);
    co_return;
  }

  const QUrl url(link, QUrl::StrictMode);
  if (!url.isValid()) co_return;
  const QStringList parts = segments(url);
  const QString scheme = url.scheme();
  const QString host = url.host();
  const bool site = scheme == QLatin1String("https") && host == SiteHosts::production().primary;

  // The conversation view offers a group invitation once someone is signed
  // in, so it is kept either way.
  if (const std::optional<QString> code = groupInviteCandidate(url, parts, site);
      code && longCode().match(*code).hasMatch()) {
    pendingGroupInvite_ = *code;
    publish();
    co_return;
  }
  if (scheme == QLatin1String("kivora") && host == QLatin1String("web-login") && parts.size() == 1 &&
      longCode().match(parts[0]).hasMatch()) {
    state.session().receiveBrowserLogin(parts[0]);
    co_return;
  }
  if (scheme == QLatin1String("qosocial-kivora") && host == QLatin1String("social")) {
    QCoro::Task<bool> polling = state.session().pollSocial();
    co_await std::move(polling);
    co_return;
  }
  if (site && parts.size() == 2 && parts[0] == QLatin1String("i")) {
    const QString invite = QStringLiteral("kivora://invite/") + QString::fromUtf8(QUrl::toPercentEncoding(parts[1]));
    QCoro::Task<void> again = handleLink(invite);
    co_await std::move(again);
    co_return;
  }
  if (scheme != QLatin1String("kivora")) co_return;

  if (host == QLatin1String("login") || host == QLatin1String("friend")) {
    // The link is only parked for this account and sign-in; the scanner
    // page shows what it asks and approves nothing without a press. A
    // restricted, sanctioned or guardian-locked session reaches no settings
    // page, so nothing is parked for it either.
    if (!signedIn || locked() || !KivoraQrAction::parse(link)) co_return;
    state.session().keepQrAction(link);
    openSettings(QStringLiteral("scanQr"));
    state.notifyListeners();
  } else if (host == QLatin1String("invitation")) {
    if (parts.size() != 1) co_return;
    QCoro::Task<void> routing = routeNotification(Json{{"kind", "invite"}, {"invite_id", parts[0].toStdString()}});
    co_await std::move(routing);
  } else if (host == QLatin1String("voice")) {
    if (state.voice().call())
      open(QStringLiteral("call"));
    else if (state.voice().engine().connected())
      open(QStringLiteral("voice"));
  } else if (host == QLatin1String("social")) {
    QCoro::Task<bool> polling = state.session().pollSocial();
    co_await std::move(polling);
  } else if (host == QLatin1String("family")) {
    // Only a whole code is kept: the family page fills its prompt with it
    // and the guardian's press there is what links; the link sends nothing.
    std::optional<QString> code;
    if (!parts.isEmpty()) {
      const QString normalised = familyCode(parts[0]);
      if (completeFamilyCode(normalised)) code = normalised;
    }
    state.desktop().setFamilyLinkCode(std::move(code));
    open(QStringLiteral("family"));
  } else if (host == QLatin1String("store")) {
    if (signedIn) open(QStringLiteral("store"));
  } else if (host == QLatin1String("connections") || host == QLatin1String("age-verified")) {
    if (!signedIn) co_return;
    // The reply counts only for the account and sign-in that asked.
    QCoro::Task<bool> reloading = state.session().reloadUser();
    const bool current = co_await std::move(reloading);
    if (!self || !current) co_return;
    if (host == QLatin1String("connections")) openSettings(QStringLiteral("connections"));
    state.notifyListeners();
  } else if (host == QLatin1String("invite") && !parts.isEmpty()) {
    pendingInvite_ = parts[0];
    revision().step();
    if (!signedIn) {
      if (state.preferences()) state.preferences()->setString(QStringLiteral("pending_invite"), parts[0]);
    } else {
      if (state.preferences()) state.preferences()->remove(QStringLiteral("pending_invite"));
      open(QStringLiteral("joinServer"));
    }
  } else if (host == QLatin1String("guild") && !parts.isEmpty()) {
    static const QRegularExpression id(QStringLiteral("^[1-9][0-9]{0,18}$"));
    if (!id.match(parts[0]).hasMatch()) co_return;
    if (!signedIn) {
      if (state.preferences()) state.preferences()->setString(QStringLiteral("pending_guild_link"), parts[0]);
    } else if (!state.session().restricted() && !state.session().sanction() && !state.session().guardianLocked()) {
      QCoro::Task<void> selecting = selectGuild(parts[0]);
      co_await std::move(selecting);
    }
  } else if (host == QLatin1String("channel") && !parts.isEmpty() && signedIn) {
    const QString channelId = parts[0];
    for (const Channel& dm : state.community().dms())
      if (dm.id() == channelId) {
        const Channel chosen = dm;  // NOLINT(performance-unnecessary-copy-initialization): kept over the await
        QCoro::Task<void> selecting = selectChannel(chosen);
        co_await std::move(selecting);
        co_return;
      }
    for (const Guild& g : state.community().guilds())
      for (const Channel& c : g.channels())
        if (c.id() == channelId) {
          const QString guildId = g.id();
          const Channel chosen = c;
          QCoro::Task<void> selectingGuild = selectGuild(guildId, false);
          co_await std::move(selectingGuild);
          if (!self || page_ == QLatin1String("guildPreview")) co_return;
          ChannelSelection options;
          options.previewVoice = previewVoice;
          QCoro::Task<void> selecting = selectChannel(chosen, options);
          co_await std::move(selecting);
          co_return;
        }
    const QString guildId = QUrlQuery(url).queryItemValue(QStringLiteral("guild_id"), QUrl::FullyDecoded);
    if (!guildId.isEmpty()) {
      QCoro::Task<void> preview = state.community().openGuildPreview(guildId);
      co_await std::move(preview);
      co_return;
    }
    state.session().showFailure(state.t(QStringLiteral("noPermission")));
    state.notifyListeners();
  }
}

QCoro::Task<void> NavigationArea::openProfileLink(QString username) {
  QPointer<NavigationArea> self(this);
  KivoraState& state = root();
  const qint64 lookup = ++_profileLinkGeneration_;
  const std::optional<User>& user = state.session().user();
  const QString userId = user ? user->id() : QString();
  auto keep = [&] {
    pendingProfile_ = username;
    if (state.preferences()) state.preferences()->setString(QStringLiteral("pending_profile"), username);
    revision().step();
  };
  if (userId.isEmpty() || locked()) {
    keep();
    co_return;
  }
  auto current = [&] {
    const std::optional<User>& now = state.session().user();
    return self && !state.disposed() && lookup == _profileLinkGeneration_ && now && now->id() == userId;
  };
  try {
    QCoro::Task<Json> fetch = state.api().request(
        QStringLiteral("GET"), apiPath({QStringLiteral("profiles"), QStringLiteral("by-username"), username}));
    const Json answer = co_await std::move(fetch);
    if (!current()) co_return;
    linkedProfileUser_ = User(object(answer));
    pendingProfile_.reset();
    if (state.preferences()) state.preferences()->remove(QStringLiteral("pending_profile"));
    open(linkedProfileUser_->id() == userId ? QStringLiteral("profile") : QStringLiteral("linkedProfile"));
  } catch (const ApiError& e) {
    if (!current()) co_return;
    if (e.status() == 404) {
      // The account is gone: there is nothing to retry later.
      pendingProfile_.reset();
      if (state.preferences()) state.preferences()->remove(QStringLiteral("pending_profile"));
      revision().step();
      co_return;
    }
    keep();
    state.session().showFailure(state.errorMessage(e));
    state.notifyListeners();
  }
}

}  // namespace kivora
