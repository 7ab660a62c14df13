// Where a pressed notification leads: an invitation, a call, a live stream,
// a server's events, a page of requests or reports, or a conversation where
// the press may also read, reply, join muted or scroll to the message.
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

#include "model/records/message.h"
#include "model/records/social_invitation.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

namespace {

// The result refers to one of the two arguments, so both must outlive its use. Only null gives way
// to the second: an empty text in the first place is kept and hides a filled second one.
const Json& routedEither(const Json& first, const Json& second) { return first.is_null() ? second : first; }

// The first of the members that is present (an empty text counts).
QString firstPresent(std::initializer_list<const Json*> candidates) {
  for (const Json* candidate : candidates)
    if (!candidate->is_null()) return string(*candidate);
  // Callers test with isEmpty, so "no member present" and "present but empty" end the same way.
  return QString();
}

// The code becomes one path segment whatever it contains: "a/b" turns into "a%2Fb" and cannot
// split the path or start a query.
QString inviteLink(const QString& code) {
  return QStringLiteral("kivora://invite/") + QString::fromUtf8(QUrl::toPercentEncoding(code));
}

}  // namespace

void NavigationArea::requestHelpReports() {
  // Set before the page opens, because open() notifies and the help screen may look for the
  // request as soon as it is built.
  openHelpReports_ = true;
  open(QStringLiteral("help"));
}

// Reads and clears in one step, so a second take gives false until the next request.
bool NavigationArea::takeHelpReportsRequest() { return std::exchange(openHelpReports_, false); }

void NavigationArea::requestFriendsTab(bool requests, bool accepted) {
  // Both flags are overwritten, so a newer request replaces one no screen has taken yet: (true,
  // false) followed by (false, true) leaves only the accepted tab wanted.
  openFriendRequests_ = requests;
  openFriendAccepted_ = accepted;
  open(QStringLiteral("friends"));
}

bool NavigationArea::takeFriendRequestsRequest() { return std::exchange(openFriendRequests_, false); }

bool NavigationArea::takeFriendAcceptedRequest() { return std::exchange(openFriendAccepted_, false); }

void NavigationArea::selectFriendsTab(const QString& tab) {
  openFriendRequests_ = false;
  openFriendAccepted_ = false;
  friendsTab_ = tab;
  revision().step();
}

// Works as a chain of cases that each end the routing; what matches none of them is treated as
// being about a conversation. The order of the cases decides when a payload fits several.
QCoro::Task<void> NavigationArea::routeNotification(Json payload) {
  // Turns null if the area is destroyed during a wait; members may be touched after a wait only
  // once this has been checked.
  QPointer<NavigationArea> self(this);
  KivoraState& s = root();
  const Json map = object(payload);
  // "kind" wins over "type". With neither, the default "message" matches no kind test below, so
  // the payload reaches the conversation part unless it carries a case id.
  const QString kind = string(routedEither(field(map, "kind"), field(map, "type")), QStringLiteral("message"));
  const bool signedIn = s.session().user().has_value();
  // Whoever is signed in when the press arrives; a reply sent after the
  // link's waits is theirs or nobody's.
  const QString pressedBy = signedIn ? s.session().user()->id() : QString();

  // Looked at before the kind, so a valid invitation id decides the route whatever kind the
  // payload names.
  const QString inviteId = stringAt(map, "invite_id");
  if (SocialInvitation::validId(inviteId)) {
    if (!signedIn) {
      // Only these two members are kept; the id alone is enough to reach this branch again when
      // the kept payload is routed after sign-in.
      keepNotification(Json{{"kind", field(map, "kind")}, {"invite_id", inviteId.toStdString()}});
    } else {
      QCoro::Task<void> opening = s.community().openSocialInvitation(inviteId);
      co_await std::move(opening);
    }
    co_return;
  }

  const Json& nestedCode = field(field(map, "invite"), "code");
  // Signed out, an invite goes through the link handling and any other payload is kept whole. An
  // invite without a code is dropped.
  if (!signedIn) {
    if (kind == QLatin1String("invite")) {
      // Signed out, "invite_code" comes first: with code "A" and invite_code "B" this takes "B",
      // while the signed-in branch further down takes "A".
      const QString code = firstPresent({&field(map, "invite_code"), &field(map, "code"), &nestedCode});
      if (!code.isEmpty()) {
        QCoro::Task<void> linking = handleLink(inviteLink(code));
        co_await std::move(linking);
      }
    } else {
      keepNotification(map);
    }
    co_return;
  }

  if (kind == QLatin1String("event_start")) {
    // The nested guild id is preferred here; the conversation part below prefers the flat
    // "guild_id".
    const QString guildId = string(routedEither(field(field(map, "guild"), "id"), field(map, "guild_id")));
    for (const Guild& guild : s.community().guilds())
      if (guild.id() == guildId) {
        QCoro::Task<void> selecting = selectGuild(guildId);
        co_await std::move(selecting);
        // The page is opened after the selection, which lands on the guild's entry channel and
        // would otherwise replace the events page.
        if (self) open(QStringLiteral("events"));
        // Leaving the loop here is needed: the guild list may have changed during the wait, so the
        // iteration must not go on.
        co_return;
      }
    // A guild outside the user's list can only be previewed; without an id nothing opens.
    if (!guildId.isEmpty()) {
      QCoro::Task<void> preview = s.community().openGuildPreview(guildId);
      co_await std::move(preview);
    }
    co_return;
  }
  if (kind == QLatin1String("live")) {
    const QString username = stringAt(map, "username");
    const Json& clip = field(map, "clip_slug");
    if (username.isEmpty() && clip.is_null()) co_return;
    openLive(username, clip.is_null() ? std::nullopt : std::optional<QString>(string(clip)));
    co_return;
  }
  if (kind == QLatin1String("call")) {
    const QString callId = stringAt(map, "call_id");
    const std::optional<Json>& current = s.voice().call();
    // The call is already the current one, so showing its page is enough and no launch is started.
    if (current && stringAt(*current, "id") == callId) {
      open(QStringLiteral("call"));
      co_return;
    }
    const Json& action = field(map, "action");
    // "answer" is renamed to "accept", a missing action becomes "open", and any other text passes
    // unchanged.
    const QString launchAction =
        isText(action, "answer") ? QStringLiteral("accept") : string(action, QStringLiteral("open"));
    QCoro::Task<void> launching =
        s.voice().handleCallLaunch(Json{{"call_id", callId.toStdString()}, {"action", launchAction.toStdString()}});
    co_await std::move(launching);
    co_return;
  }
  if (kind == QLatin1String("invite")) {
    // Signed in, "code" comes first.
    const QString code = firstPresent({&field(map, "code"), &field(map, "invite_code"), &nestedCode});
    if (!code.isEmpty()) {
      QCoro::Task<void> linking = handleLink(inviteLink(code));
      co_await std::move(linking);
    }
    co_return;
  }
  if (kind == QLatin1String("bolto_relato")) {
    requestHelpReports();
    co_return;
  }
  if (kind == QLatin1String("friend_request") || kind == QLatin1String("friend_accept")) {
    // Exactly one of the two arguments is true here, so the other tab's waiting request is
    // dropped.
    requestFriendsTab(kind == QLatin1String("friend_request"), kind == QLatin1String("friend_accept"));
    co_return;
  }
  // A case id leads to the safety page for any kind not handled above; a call that carries one has
  // already gone its own way.
  if (kind == QLatin1String("security") || kind == QLatin1String("safety") || !field(map, "case_id").is_null()) {
    open(QStringLiteral("safety"));
    co_return;
  }

  // The conversation the notification is about.
  const QString channelId = string(routedEither(field(map, "channel_id"), field(field(map, "channel"), "id")));
  const QString guildId = string(routedEither(field(map, "guild_id"), field(field(map, "guild"), "id")));
  if (channelId.isEmpty()) {
    if (!guildId.isEmpty()) {
      QCoro::Task<void> preview = s.community().openGuildPreview(guildId);
      co_await std::move(preview);
    }
    co_return;
  }
  QUrl link;
  link.setScheme(QStringLiteral("kivora"));
  link.setHost(QStringLiteral("channel"));
  link.setPath(QLatin1Char('/') + channelId);
  if (!guildId.isEmpty()) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("guild_id"), guildId);
    link.setQuery(query);
  }
  // A "golive" press joins the voice channel itself further down, so the preview is turned off for
  // it.
  QCoro::Task<void> linking = handleLink(link.toString(QUrl::FullyEncoded), kind != QLatin1String("golive"));
  co_await std::move(linking);
  // handleLink returns no outcome, so the open channel and page are compared next. The actions
  // below depend on that: acknowledge and sendMessage are given no channel id.
  if (!self || s.disposed()) co_return;

  // Only where the channel really opened.
  if (channelId_ != channelId || (page_ != QLatin1String("chat") && page_ != QLatin1String("voice"))) co_return;
  const Json& action = field(map, "action");
  if (isText(action, "read")) {
    QCoro::Task<void> reading = s.messages().acknowledge();
    co_await std::move(reading);
    co_return;
  }
  // A reply with nothing but spaces is not sent; the press goes on like one without an action and
  // may still scroll to the message.
  if (isText(action, "reply")) {
    const QString input = stringAt(map, "input").trimmed();
    if (!input.isEmpty()) {
      std::optional<QString> replyTo;
      if (const QString messageId = stringAt(map, "message_id"); !messageId.isEmpty()) replyTo = messageId;
      MessageDraft draft;
      draft.expectedUserId = pressedBy;
      QCoro::Task<std::optional<Message>> sending = s.messages().sendMessage(input, replyTo, std::move(draft));
      co_await std::move(sending);
      co_return;
    }
  }
  // A copy, so it stays valid through the join. From here on the name hides the member function
  // open().
  const std::optional<Channel> open = channel();
  if (kind == QLatin1String("golive") && open && open->voice()) {
    // Muted before the join starts, so the user does not enter with an open microphone.
    s.voice().setSelfMute(true);
    QCoro::Task<void> joining = s.voice().joinVoice(*open);
    co_await std::move(joining);
    co_return;
  }
  if (kind == QLatin1String("missed_call")) {
    setPendingThread(channelId);
    s.notifyListeners();
    co_return;
  }
  const QString messageId = string(routedEither(field(map, "message_id"), field(field(map, "message"), "id")));
  if (messageId.isEmpty()) co_return;
  bool cached = false;
  const auto held = s.messages().messageCache().constFind(channelId);
  if (held != s.messages().messageCache().cend())
    for (const Message& message : *held)
      if (message.id() == messageId) cached = true;
  // Jumping works only for a message already in the channel's cached history. Voice channels,
  // thread replies and messages not held go through the context request below.
  if (cached && open && !open->voice() && field(map, "thread_root_id").is_null()) {
    s.messages().jumpTo(messageId);
    s.notifyListeners();
    co_return;
  }
  QCoro::Task<void> context =
      s.messages().openMessageContext(Json{{"id", messageId.toStdString()}, {"channel_id", channelId.toStdString()}});
  co_await std::move(context);
}

}  // namespace kivora
