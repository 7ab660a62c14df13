// The links that act inside the client: messages, invitations, group
// invitations, browser sign-in codes, guilds and channels.
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include "data/api_error.h"
#include "data/http_api.h"
#include "model/api_path.h"
#include "model/links/message_links.h"
#include "model/links/site_hosts.h"
#include "platform/preferences.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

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

}  // namespace

QCoro::Task<void> NavigationArea::handleLink(QString link, bool previewVoice) {
  QPointer<NavigationArea> self(this);
  const QUrl url(link, QUrl::StrictMode);
  if (!url.isValid()) co_return;
  const QStringList parts = segments(url);
  const bool site = url.scheme() == QLatin1String("https") && url.host() == SiteHosts::production().primary;

  if (site && parts.size() == 2 && parts[0] == QLatin1String("i")) {
    const QString invite = QStringLiteral("kivora://invite/") + QString::fromUtf8(QUrl::toPercentEncoding(parts[1]));
    co_await handleLink(invite);
    co_return;
  }
  // A link to one message opens its channel around it (a message of a
  // channel the user may not read is refused there); signed out it waits for
  // the next sign-in.
  if (const std::optional<MessageLinkTarget> target = parseMessageLink(link)) {
    if (!root().session().user()) {
      keepLink(link);
      co_return;
    }
    QCoro::Task<void> opening = root().messages().openMessageContext(
        Json{{"id", target->messageId.toStdString()}, {"channel_id", target->channelId.toStdString()}});
    co_await std::move(opening);
    co_return;
  }
  if (url.scheme() != QLatin1String("kivora")) co_return;
  KivoraState& state = root();
  const QString host = url.host();
  if (host == QLatin1String("group-invite") && parts.size() == 1 && longCode().match(parts[0]).hasMatch()) {
    pendingGroupInvite_ = parts[0];
    publish();
  } else if (host == QLatin1String("web-login") && parts.size() == 1 && longCode().match(parts[0]).hasMatch()) {
    state.session().receiveBrowserLogin(parts[0]);
  } else if (host == QLatin1String("invite") && !parts.isEmpty()) {
    pendingInvite_ = parts[0];
    revision().step();
    if (!state.session().user()) {
      if (state.preferences()) state.preferences()->setString(QStringLiteral("pending_invite"), parts[0]);
    } else {
      if (state.preferences()) state.preferences()->remove(QStringLiteral("pending_invite"));
      open(QStringLiteral("joinServer"));
    }
  } else if (host == QLatin1String("guild") && !parts.isEmpty()) {
    static const QRegularExpression id(QStringLiteral("^[1-9][0-9]{0,18}$"));
    if (!id.match(parts[0]).hasMatch()) co_return;
    if (!state.session().user()) {
      if (state.preferences()) state.preferences()->setString(QStringLiteral("pending_guild_link"), parts[0]);
    } else if (!state.session().restricted() && !state.session().sanction() && !state.session().guardianLocked()) {
      co_await selectGuild(parts[0]);
    }
  } else if (host == QLatin1String("channel") && !parts.isEmpty() && state.session().user()) {
    const QString channelId = parts[0];
    for (const Channel& dm : state.community().dms())
      if (dm.id() == channelId) {
        const Channel chosen = dm;
        co_await selectChannel(chosen);
        co_return;
      }
    for (const Guild& g : state.community().guilds())
      for (const Channel& c : g.channels())
        if (c.id() == channelId) {
          const QString guildId = g.id();
          const Channel chosen = c;
          co_await selectGuild(guildId, false);
          if (!self || page_ == QLatin1String("guildPreview")) co_return;
          ChannelSelection options;
          options.previewVoice = previewVoice;
          co_await selectChannel(chosen, options);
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
  // Live, profile, sign-in and store links belong to their areas.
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
    QCoro::Task<Json> fetch =
        state.api().request(QStringLiteral("GET"), apiPath({QStringLiteral("profiles"), QStringLiteral("by-username"), username}));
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
