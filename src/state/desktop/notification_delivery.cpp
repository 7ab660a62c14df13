// Which notifications of the service become desktop toasts, what they say,
// and what their buttons do.
#include <QPointer>

#include "model/async/detach.h"
#include "model/records/message.h"
#include "model/records/message_ids.h"
#include "model/records/social_invitation.h"
#include "model/records/user.h"
#include "services/desktop/desktop_alerts_interface.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

namespace {

// "a, else b": the second only when the first is missing or null (an empty
// text counts as given).
const Json& payloadEither(const Json& first, const Json& second) { return first.is_null() ? second : first; }

struct LoadedChannel {
  Channel channel;
  std::optional<Guild> guild;
};

// The channel among the loaded guilds (in their order), then the direct
// messages.
std::optional<LoadedChannel> findLoadedChannel(const KivoraState& s, const QString& channelId) {
  if (channelId.isEmpty()) return std::nullopt;
  for (const Guild& guild : s.community().guilds())
    for (const Channel& channel : guild.channels())
      if (channel.id() == channelId) return LoadedChannel{channel, guild};
  for (const Channel& dm : s.community().dms())
    if (dm.id() == channelId) return LoadedChannel{dm, std::nullopt};
  return std::nullopt;
}

// At or before the channel's read position: the same id, or both decimal
// and not greater.
bool alreadyRead(const Channel& channel, const QString& messageId) {
  const QString lastRead = stringAt(channel.json(), "last_read_id");
  if (lastRead.isEmpty()) return false;
  if (lastRead == messageId) return true;
  const std::optional<int> order = compareDecimalIds(messageId, lastRead);
  return order && *order <= 0;
}

bool ringingCall(const KivoraState& s, const QString& callId) {
  const std::optional<Json>& ringing = s.voice().incomingCall();
  return ringing && !callId.isEmpty() && stringAt(*ringing, "id") == callId;
}

}  // namespace

// Every check that can refuse runs before the first wait, so two payloads of
// one message and kind can never both pass the duplicate check.
QCoro::Task<void> DesktopArea::deliverNotification(Json payload, bool reminder) {
  KivoraState& s = root();
  if (disposed()) co_return;
  s.voice()._configureAlertAudio();
  const Json p = object(payload);

  const QString kind = reminder ? QStringLiteral("reminder")
                                : string(payloadEither(field(p, "kind"), field(p, "type")), QStringLiteral("message"));
  const QString channelId = string(payloadEither(field(p, "channel_id"), field(field(p, "channel"), "id")));
  const QString messageId = string(payloadEither(field(p, "message_id"), field(field(p, "message"), "id")));

  const QString inviteId = stringAt(p, "invite_id");
  if (SocialInvitation::validId(inviteId)) {
    CommunityArea& community = s.community();
    if (!community._allowsSocialInvitations() || !community._rememberSocialInvitation(inviteId)) co_return;
    if (!streamer()) {
      const bool shownThere = s.navigation().page() == QLatin1String("invitations") &&
                              community.openInvitation() == std::optional<QString>(inviteId);
      if (!shownThere) community.showInvitationBanner(p);
    }
    if (!community.loadingSocialInvitations()) {
      bool listed = false;
      for (const SocialInvitation& invitation : community.socialInvitations())
        if (invitation.id == inviteId) listed = true;
      if (!listed) detach(community.refreshSocialInvitations(), "social invitations");
    }
  }

  const std::optional<LoadedChannel> loaded = findLoadedChannel(s, channelId);
  if (!reminder && !messageId.isEmpty() && loaded && alreadyRead(loaded->channel, messageId)) co_return;

  if (kind == QLatin1String("call_end")) {
    QPointer<VoiceArea> voice(&s.voice());
    QCoro::Task<void> cancelling = voice->cancelCallNotification(p);
    co_await std::move(cancelling);
    co_return;
  }
  const QString callId = stringAt(p, "call_id");
  if (kind == QLatin1String("call") && !ringingCall(s, callId)) co_return;
  // The guardian's switch covers every toast of a teen's account, not only
  // calls: a message toast would show what the guardian chose to keep off
  // the desktop.
  if (s.session().teen() && !s.session().guardianNotificationsAllowed()) co_return;

  if (!messageId.isEmpty()) {
    const QString key = kind + QLatin1Char(':') + messageId;
    if (_deliveredKeys_.contains(key)) co_return;
    _deliveredKeys_.insert(key);
    _deliveredOrder_.push_back(key);
    while (_deliveredOrder_.size() > kDeliveredNotificationsKept) _deliveredKeys_.remove(_deliveredOrder_.takeFirst());
  }

  Json author = field(p, "author");
  if (!author.is_object()) {
    author = Json::object();
    const auto cached = s.messages().messageCache().constFind(channelId);
    if (cached != s.messages().messageCache().cend())
      for (const Message& message : *cached)
        if (message.id() == messageId && field(message.json(), "author").is_object())
          author = field(message.json(), "author");
  }
  const QString name =
      string(payloadEither(field(author, "display_name"), field(p, "title")), QStringLiteral("Kivora"));

  QString channelName = stringAt(field(p, "channel"), "name");
  if (field(field(p, "channel"), "name").is_null() && loaded) {
    // A direct message is named after the other person.
    const Channel& channel = loaded->channel;
    const std::optional<SharedJson> other = channel.type() == QLatin1String("dm") ? channel.recipient() : std::nullopt;
    channelName = other ? User(*other).name() : channel.name();
  }
  QString serverName = stringAt(field(p, "guild"), "name");
  if (field(field(p, "guild"), "name").is_null() && loaded && loaded->guild) serverName = loaded->guild->name();

  QString title = stringAt(p, "title");
  if (title.isEmpty()) {
    if (kind == QLatin1String("reply")) {
      title = s.t(QStringLiteral("notificationReplyTitle")).replace(QStringLiteral("{name}"), name);
    } else if (kind != QLatin1String("friend_request") && !author.empty()) {
      const QString where = serverName.isEmpty()
                                ? channelName
                                : QLatin1Char('#') + channelName + QStringLiteral(" (") + serverName + QLatin1Char(')');
      title = name + QStringLiteral(" \u2022 ") + where;
    } else {
      title = name;
    }
  }

  NotifyRequest request;
  request.title = title;
  request.body = string(payloadEither(field(p, "body"), field(field(p, "message"), "content")));
  request.type = kind == QLatin1String("safety") || kind == QLatin1String("security") || !field(p, "case_id").is_null()
                     ? QStringLiteral("security")
                     : kind;
  request.channel = channelId;
  request.guild = string(field(field(p, "guild"), "id"));
  if (request.guild.isEmpty() && loaded && loaded->guild) request.guild = loaded->guild->id();
  request.image = string(payloadEither(field(p, "notification_avatar_url"), field(author, "avatar_url")));
  request.serverImage = stringAt(field(p, "guild"), "icon_url");
  request.mention = kind == QLatin1String("mention") || kind == QLatin1String("reply");
  request.canReply = !isFalse(p, "can_reply");
  request.everyone = isTrue(p, "mention_everyone");

  Json routing = p;
  routing["kind"] = kind.toStdString();
  routing["channel_id"] = channelId.toStdString();
  routing["message_id"] = messageId.toStdString();
  if (const QString token = stringAt(p, "action_token"); !token.isEmpty())
    routing["action_token"] = token.toStdString();
  request.routing = routing;

  // Every toast of a notification carries its routing data: its presses,
  // the buttons' included, go to routeNotification through the alerts,
  // which act only for the account the toast was shown to.
  request.owner = toastOwner();
  QPointer<DesktopArea> self(this);
  QCoro::Task<void> showing = s.alerts().notify(std::move(request));
  co_await std::move(showing);
  if (!self || disposed()) co_return;
  detach(s.messages().refreshUnreadSummary(), "unread summary");
}

QString DesktopArea::toastOwner() const {
  const SessionArea& session = root().session();
  const std::optional<User>& user = session.user();
  if (!user || user->id().isEmpty()) return QString();
  const std::optional<QString>& family = session.sessionFamily();
  // A family is marked so that none and an empty one stay apart.
  return user->id() + QLatin1Char('\n') + (family ? QLatin1Char('+') + *family : QStringLiteral("-"));
}

void DesktopArea::desktopNotify(const QString& type, const QString& title, const QString& body, const QString& page) {
  if (disposed()) return;
  NotifyRequest request;
  request.type = type;
  request.title = title;
  request.body = body;
  request.owner = toastOwner();
  QPointer<KivoraState> state(&root());
  const QString owner = request.owner;
  DesktopAlerts::OpenAction onOpen = [state, owner, page] {
    if (state && !state->disposed() && !owner.isEmpty() && state->desktop().toastOwner() == owner)
      state->navigation().open(page);
  };
  detach(root().alerts().notify(std::move(request), std::move(onOpen)), "desktop alert");
}

}  // namespace kivora
