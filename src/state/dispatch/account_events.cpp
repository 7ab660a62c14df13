// Gateway events about the signed-in account as a whole: READY, which
// replaces the account's data with the service's snapshot, and the account,
// settings, sessions, standing, family and notification events.
#include <algorithm>

#include "data/http_api.h"
#include "data/socket_gateway.h"
#include "model/async/detach.h"
#include "platform/preferences.h"
#include "state/desktop/desktop_area.h"
#include "state/dispatch/event_handlers.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

namespace {

using dispatch::Frame;

// Applies account-wide gateway events by passing each payload to the area that owns the data.
// READY is the broad case: the session must accept it first, then applyReady replaces the stored
// lists, and only then do the follow-up reloads start. The handlers here all return true, so the
// dispatcher's closing steps follow even when an event was ignored. Slow work is detached or
// queued, and such work needs its own copy of the payload because the frame only refers to it.
bool welcomeDismissed(const KivoraState& state) {
  const std::optional<User>& user = state.session().user();
  if (!state.preferences() || !user) return false;
  // The key includes the user id, so each account on this device has its own answer; a preference
  // that was never stored counts as not dismissed.
  return state.preferences()->getBool(QStringLiteral("community-welcome:") + user->id()).value_or(false);
}

// READY replaces the account's data with the service's snapshot.
void applyReady(KivoraState& s, const Json& payload) {
  CommunityArea& people = s.community();
  people._clearTyping();
  people.receiveTypingCapability(isTrue(field(payload, "capabilities"), "digitando_v1"));

  QList<Guild> nextGuilds;
  for (Json& g : objects(field(payload, "guilds"))) nextGuilds.append(Guild(std::move(g)));
  CommunityArea::putOfficialFirst(nextGuilds);
  // Worked out before setGuilds, because the list is moved away there and could no longer be
  // searched.
  const bool anyOfficial =
      std::any_of(nextGuilds.cbegin(), nextGuilds.cend(), [](const Guild& g) { return isTrue(g.json(), "official"); });
  people.setGuilds(std::move(nextGuilds));
  s.navigation().showCommunityWelcome(anyOfficial && !welcomeDismissed(s));

  people.setDms(objects(field(payload, "dms")));
  detach(people.hydrateDmRecipients(), "dm recipients");
  people.setRelationships(objects(field(payload, "relationships")));
  people.refreshGameMasterBadges();

  s.desktop().receiveReadySettings(object(field(payload, "settings")));

  people.setPresences(objects(field(payload, "presences")));

  // Read states edit channels by id, so this loop runs after the guilds and direct messages have
  // been put in place.
  for (const Json& r : objects(field(payload, "read_states"))) {
    const Json& lastRead = field(r, "last_read_id");
    const Json& mentions = field(r, "mention_count");
    people.editChannel(field(r, "channel_id"), [&](Json& c) {
      c["mention_count"] = mentions.is_null() ? Json(0) : mentions;
      c["last_read_id"] = lastRead;
      const Json& last = field(c, "last_message_id");
      // A channel without a last message is never unread. Otherwise it is unread when nothing was
      // read yet or the ids differ: last "50" with read "48" gives true, "50" with "50" gives
      // false.
      c["unread"] = last.is_null() ? false : !dispatch::sameText(last, lastRead) || lastRead.is_null();
      return true;
    });
  }

  if (s.session().guardianLocked()) {
    s.navigation().showPage(QStringLiteral("family"));
    s.navigation().closePlace();
  }
  detach(people.refreshSocialInvitations(), "social invitations");
}

}  // namespace

bool dispatch::onReady(KivoraState& s, const Frame& f) {
  // When the session does not accept the READY, neither the snapshot nor any of the reloads below
  // is applied.
  if (!s.session().receiveReady(f.d)) return true;
  applyReady(s, f.d);
  detach(s.voice().refreshLiveNow(), "live refresh");
  const QString& openGuild = s.navigation().guildId();
  if (!openGuild.isEmpty()) detach(s.community().reloadMembers(openGuild), "members reload");
  s._scheduleGateway(s.presenceSignal());
  // KivoraState::setWindowFocus sends this flag only when it is called, so the present value is
  // sent here without waiting for a focus change.
  s.gateway().send(QStringLiteral("focus"), Json{{"active", s.desktop().windowActive()}});
  detach(s.messages().refreshUnreadSummary(), "unread summary");
  const QString& openChannel = s.navigation().channelId();
  if (!openChannel.isEmpty()) detach(s.community().loadChatAttention(openChannel), "attention reload");
  return true;
}

bool dispatch::onSessionRevoked(KivoraState& s, const Frame&) {
  detach(s.session()._gatewayRevoked(), "session revocation");
  return true;
}

bool dispatch::onUserUpdate(KivoraState& s, const Frame& f) {
  // Updates about other users are dropped, and so is any update while no user is set, since a null
  // stored id matches nothing.
  if (!dispatch::sameId(field(f.d, "id"), dispatch::signedInUserId(s))) return true;
  s.session().receiveUserUpdate(f.d);
  // Once the account is locked, running and ringing calls are ended too. The three steps are
  // detached separately, so none waits for another.
  if (s.session().guardianLocked()) {
    s.navigation().showPage(QStringLiteral("family"));
    detach(s.voice().hangUp(), "hang up");
    detach(s.voice()._clearIncoming(), "incoming call");
    detach(s.voice().leaveVoice(), "voice leave");
  }
  return true;
}

bool dispatch::onUserBadges(KivoraState& s, const Frame& f) {
  const QString userId = stringAt(f.d, "user_id");
  const Json& gm = field(f.d, "gm");
  // The badge changes only on an explicit true or false; a missing or differently typed value
  // leaves it as it was.
  if (!userId.isEmpty() && gm.is_boolean()) s.community().applyGameMasterBadge(userId, gm.get<bool>());
  return true;
}

bool dispatch::onSettings(KivoraState& s, const Frame& f) {
  detach(s.desktop().receiveSettings(f.d), "settings");
  return true;
}

bool dispatch::onSessions(KivoraState& s, const Frame&) {
  s.session().receiveSessionsUpdate();
  return true;
}

bool dispatch::onStanding(KivoraState& s, const Frame& f) {
  s.desktop().receiveStanding(f.d);
  const Json& action = field(f.d, "action");
  // Every standing update reaches the desktop area, but only these actions also become a session
  // sanction.
  if (isText(action, "ban") || isText(action, "suspensao") || isText(action, "suspend") ||
      isText(action, "suspension")) {
    Json sanction = f.d;
    const Json& reason = field(f.d, "reason");
    // A null or missing reason is replaced by the letter's body, so a payload with only a letter
    // still carries a text under "reason".
    sanction["reason"] = reason.is_null() ? field(field(f.d, "letter"), "body") : reason;
    s.session().receiveSanction(std::move(sanction));
  }
  return true;
}

bool dispatch::onFamilyRequest(KivoraState& s, const Frame& f) {
  // Only a guardian link goes to the session; the desktop notification below is raised for every
  // kind of request.
  if (isText(field(f.d, "kind"), "guardian_link")) detach(s.session().receiveGuardianRequest(f.d), "guardian request");
  s.desktop().desktopNotify(QStringLiteral("system"), s.t(QStringLiteral("family")),
                            s.t(QStringLiteral("approvalRequests")), QStringLiteral("family"));
  return true;
}

bool dispatch::onNotification(KivoraState& s, const Frame& f) {
  const Json& kind = field(f.d, "kind");
  QPointer<VoiceArea> voice(&s.voice());
  if (isText(kind, "call_end")) {
    Json payload = f.d;
    // The lambda captures nothing and takes its values as parameters. Parameters are kept in the
    // coroutine's own frame, whereas captures would live in the closure, which may be gone when
    // the coroutine resumes.
    auto cancel = [](QPointer<VoiceArea> voice, Json payload) -> QCoro::Task<void> {
      if (voice) co_await voice->cancelCallNotification(payload);
    };
    std::function<QCoro::Task<void>()> step = [cancel, voice, payload] { return cancel(voice, payload); };
    s.voice().queueCallEvent(std::move(step));
  } else if (isText(kind, "call")) {
    // A call notification is ignored while another call is ringing or running. The check is made
    // on arrival, not when the queued step runs.
    if (!s.voice().incomingCall() && !s.voice().call()) {
      Json launch = {{"call_id", field(f.d, "call_id")}};
      auto open = [](QPointer<VoiceArea> voice, Json launch) -> QCoro::Task<void> {
        if (voice) co_await voice->handleCallLaunch(launch);
      };
      std::function<QCoro::Task<void>()> step = [open, voice, launch] { return open(voice, launch); };
      s.voice().queueCallEvent(std::move(step));
    }
  } else if (isText(kind, "break_reminder")) {
    s.desktop().showBreakReminder();
  } else {
    auto deliver = [](QPointer<DesktopArea> desktop, Json payload, bool reminder) -> QCoro::Task<void> {
      try {
        if (desktop) co_await desktop->deliverNotification(std::move(payload), reminder);
      } catch (...) {
        // A notification that cannot be shown is not worth a failure text.
      }
    };
    // The payload is copied into the coroutine, and the last argument is true only for
    // REMINDER_DUE.
    detach(deliver(QPointer<DesktopArea>(&s.desktop()), f.d, f.name == "REMINDER_DUE"), "notification");
  }
  return true;
}

}  // namespace kivora
