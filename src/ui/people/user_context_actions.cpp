/*
 * Builds the menu of things the user can do to a person and carries out the chosen one.
 * userContextFacts reads the state once, userContextLabels turns those facts into an ordered list
 * of label keys, and userContextActions gives each key its icon and handler. A handler may run
 * long after the menu was built, so it holds a Reach of guarded pointers instead of the
 * dependencies and checks them before use and again after a wait. Steps that depend on changeable
 * state, such as joining or answering a friend request, read that state afresh when they run.
 */
#include "ui/people/user_context_actions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include "data/http_api.h"
#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "ui/chat/report_dialog.h"
#include "ui/design/kivora_context.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_menu_slider.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/perform.h"

namespace kivora {

namespace {

// The right that userContextFacts asks the community area for before it offers the server mute,
// deafen and stop stream entries.
constexpr quint64 kModerateVoice = 0x200;
constexpr int kVolumeDialogWidth = 300;

// The areas an action reaches after the menu closed; each is checked before
// it is used.
struct Reach {
  // A QPointer turns null when its object is destroyed, which is what makes the later checks
  // possible.
  QPointer<SessionArea> session;
  QPointer<CommunityArea> community;
  QPointer<NavigationArea> navigation;
  QPointer<VoiceArea> voice;
  QPointer<HttpApi> api;
  QPointer<QWidget> context;

  // Covers the four areas that inputs() dereferences, so call it before inputs() when time has
  // passed. The api and the context are checked separately where they are needed.
  bool alive() const { return session && community && navigation && voice; }
  UserActionInputs inputs() const { return userActionInputs(*session, *community, *navigation, *voice); }
  void run(KAction action, const char* what) const {
    // Without the widget there is nothing to perform the action on, so it is dropped.
    if (!context) return;
    detach(perform(context, std::move(action)), what);
  }
};

// Returned by value, so each handler can keep its own copy after deps is gone.
Reach reachOf(const UserContextDeps& deps, QWidget* context) {
  return Reach{&deps.session, &deps.community, &deps.navigation, &deps.voice, deps.api, context};
}

MenuAction entry(const QString& label, KIconData icon, std::function<void()> onTap) {
  MenuAction a;
  a.label = label;
  a.icon = icon;
  a.onTap = std::move(onTap);
  return a;
}

// Tries the nearest way to the person first: show the audio already shared, then accept the
// ringing call, then join the voice channel. The parameters are taken by value because the
// coroutine goes on after its caller has returned.
QCoro::Task<void> joinSteps(Reach r, QString userId) {
  if (!r.alive()) co_return;
  const UserActionInputs in = r.inputs();
  if (sharesUserAudio(in, userId)) {
    // Nothing has to be joined here; the user is only taken to the page of the call, or of the
    // voice channel when there is no call.
    r.navigation->open(r.voice->call() ? QStringLiteral("call") : QStringLiteral("voice"));
    co_return;
  }
  if (canAcceptUserCall(in, userId)) {
    QCoro::Task<void> accepting = r.voice->acceptCall();
    co_await std::move(accepting);
    co_return;
  }
  const std::optional<std::pair<Guild, Channel>> found = joinableUserVoice(in, userId);
  if (!found) co_return;
  // Kept as a copy so that its id can be compared after the wait below.
  const Channel channel = found->second;
  ChannelSelection selection;
  selection.previewVoice = false;
  QCoro::Task<void> selecting = r.navigation->selectChannel(channel, selection);
  co_await std::move(selecting);
  // The areas may have been destroyed while the coroutine was suspended, and inputs() would
  // dereference them.
  if (!r.alive()) co_return;
  // The person may have left, or the rights changed, while the channel opened.
  const std::optional<std::pair<Guild, Channel>> again = joinableUserVoice(r.inputs(), userId);
  // If the person moved from channel 7 to channel 9 in the meantime, 7 stays open and neither is
  // joined.
  if (!again || again->second.id() != channel.id()) co_return;
  QCoro::Task<void> joining = r.voice->joinVoice(again->second);
  co_await std::move(joining);
}

// A friend answer: sent only while the relationship is still the captured one.
QCoro::Task<void> answer(Reach r, QString userId, QString captured, bool yes) {
  // If the request was withdrawn or answered elsewhere since the menu was built, the types differ
  // and nothing is sent.
  if (!r.alive() || relationshipType(r.inputs(), userId) != captured) co_return;
  if (yes) {
    QCoro::Task<void> accepting = r.community->acceptFriendRequest(userId);
    co_await std::move(accepting);
  } else {
    // Cancelling an outgoing request, rejecting an incoming one and removing a friend are all the
    // same call.
    QCoro::Task<void> dropping = r.community->dropRelationship(userId);
    co_await std::move(dropping);
  }
  if (!r.community) co_return;
  // An exception from the step above leaves the coroutine there, so the list is read again only
  // after a success.
  QCoro::Task<void> refreshing = r.community->refreshRelationships();
  co_await std::move(refreshing);
}

QCoro::Task<void> addFriend(Reach r, User user) {
  const QString userId = user.id();
  // A relationship that came up since the menu was built, such as a request from the other side,
  // stops this one.
  if (!r.alive() || !relationshipType(r.inputs(), userId).isEmpty()) co_return;
  QString username = user.username();
  // The request is sent by username, not by id, so a record that lacks the name is completed by
  // fetching the user first.
  if (username.isEmpty()) {
    QCoro::Task<Json> reading = r.community->fetchUser(userId);
    const Json person = co_await std::move(reading);
    if (!r.community) co_return;
    username = stringAt(person, "username");
  }
  QCoro::Task<void> asking = r.community->sendFriendRequest(username);
  co_await std::move(asking);
  if (!r.community) co_return;
  QCoro::Task<void> refreshing = r.community->refreshRelationships();
  co_await std::move(refreshing);
}

// Blocking has a call of its own, while unblocking drops the relationship just as removing a
// friend does.
QCoro::Task<void> blockOrUnblock(Reach r, QString userId, bool block) {
  if (!r.community) co_return;
  if (block) {
    QCoro::Task<void> blocking = r.community->blockUser(userId);
    co_await std::move(blocking);
  } else {
    QCoro::Task<void> unblocking = r.community->dropRelationship(userId);
    co_await std::move(unblocking);
  }
  if (!r.community) co_return;
  QCoro::Task<void> refreshing = r.community->refreshRelationships();
  co_await std::move(refreshing);
}

// The flag is the field read from the voice state and change is the field sent, as in
// "server_mute" and "mute". Both are bare pointers read by a coroutine, so pass string literals,
// which outlive it.
QCoro::Task<void> moderate(Reach r, QString userId, const char* flag, const char* change) {
  if (!r.voice) co_return;
  // The flag as it is now, not as it was when the menu was built.
  const bool current = isTrue(r.voice->voiceStateFor(userId), flag);
  Json changes = Json::object();
  // With "server_mute" true at this moment, the request carries "mute": false.
  changes[change] = !current;
  QCoro::Task<void> sending = r.voice->moderateVoice(userId, std::move(changes));
  co_await std::move(sending);
}

QCoro::Task<void> stopStream(Reach r, QString userId) {
  if (!r.context) co_return;
  QCoro::Task<bool> asking = confirmAction(r.context, QStringLiteral("stopStreamConfirm"));
  const bool confirmed = co_await std::move(asking);
  // The question can stay open for a long time, so the widget and the voice area are checked again
  // even after a yes.
  if (!confirmed || !r.context || !r.voice) co_return;
  r.run(
      [r, userId]() -> QCoro::Task<void> {
        // This lambda is not a coroutine itself: it passes on the voice area's task, or that of an
        // empty coroutine when the area is gone, so its caller has a task to await either way.
        if (!r.voice) return []() -> QCoro::Task<void> { co_return; }();
        return r.voice->stopParticipantScreen(userId);
      },
      "stop stream");
}

// The slider's 0 to 2 reads as 0% to 200%; 1.25 becomes "125%".
QString percentOf(double value) { return QString::number(qRound(value * 100)) + QLatin1Char('%'); }

// The person's voice (or screen audio) volume, 0 to 2 where 1 is unchanged,
// stored and applied at every move of the slider: the last move wins.
QWidget* volumeRow(Reach r, QString userId, bool stream, QWidget* parent, const QString& labelKey) {
  // Without a voice area the slider starts at 1, the unchanged volume.
  const double value = !r.voice ? 1.0
                       : stream ? r.voice->participantScreenVolume(userId)
                                : r.voice->participantVolume(userId);
  KMenuSlider::Options o;
  // Each move starts its own detached action, which checks the voice area again because the slider
  // can outlive it.
  o.onChanged = [r, userId, stream](double v) {
    r.run(
        [r, userId, stream, v]() -> QCoro::Task<void> {
          if (!r.voice) return []() -> QCoro::Task<void> { co_return; }();
          return stream ? r.voice->setParticipantScreenVolume(userId, v) : r.voice->setParticipantVolume(userId, v);
        },
        "user volume");
  };
  // Nothing is left to do on release, since the last move has already been sent.
  o.onChangeEnd = [](double) {};
  o.semanticFormatter = percentOf;
  // The dialog passes no parent, so the texts then come from the context widget; one of the two
  // must exist.
  const QString label = KivoraContext(parent ? parent : r.context.data()).t(labelKey);
  auto* slider = new KMenuSlider(label, value, 0.0, 2.0, std::move(o), parent);
  slider->setObjectName(stream ? QStringLiteral("user-stream-volume") : QStringLiteral("user-volume"));
  return slider;
}

QCoro::Task<void> volumeDialog(Reach r, User user, bool stream) {
  if (!r.context) co_return;
  // The builder captures copies, because it is handed over and must not refer to this coroutine's
  // parameters.
  KDialogBuilder builder = [r, user, stream](KDialogHost& dialog) -> QWidget* {
    const KivoraContext c(r.context.data());
    const QString kind = stream ? QStringLiteral("streamVolume") : QStringLiteral("volume");
    QWidget* body = volumeRow(r, user.id(), stream, nullptr, kind);
    body->setMinimumWidth(kVolumeDialogWidth);
    // The button's handler holds the host weakly, so a press after the dialog is gone does
    // nothing.
    QPointer<KDialogHost> host(&dialog);
    auto* close = new KButton(QStringLiteral("close"), [host] {
      if (host) host->close(std::nullopt);
    });
    return kDialogCard(dialog, c.t(kind) + QStringLiteral(" · ") + user.name(), true, body, {close});
  };
  // The coroutine lasts until the dialog closes. Its result is not used, as the volume was applied
  // while the slider moved.
  QCoro::Task<std::optional<std::any>> shown = showKivoraDialog(std::move(builder), r.context);
  co_await std::move(shown);
}

}  // namespace

QStringList userRelationshipLabels(const QString& relationship) {
  if (relationship == QLatin1String("outgoing")) return {QStringLiteral("cancelFriendRequest")};
  if (relationship == QLatin1String("incoming")) return {QStringLiteral("accept"), QStringLiteral("reject")};
  if (relationship == QLatin1String("friend")) return {QStringLiteral("removeFriend")};
  // A blocked person gets no friend entry; userContextLabels adds "unblock" for them instead.
  if (relationship == QLatin1String("blocked")) return {};
  // Reached with the empty type that relationshipType gives when there is no relationship.
  return {QStringLiteral("addFriend")};
}

// The order here is the order of the menu. userContextActions matches these same keys, so a new
// key needs a branch there too, or its entry does not appear. For the user's own person just
// "profile" and "copyId" remain.
QStringList userContextLabels(const UserContextFacts& f) {
  QStringList out{QStringLiteral("profile")};
  if (!f.self) {
    out << QStringLiteral("message");
    if (f.canJoin) out << QStringLiteral("joinCall");
    if (f.moderates) {
      out << (f.serverMuted ? QStringLiteral("serverUnmute") : QStringLiteral("serverMute"));
      out << (f.serverDeafened ? QStringLiteral("serverUndeafen") : QStringLiteral("serverDeafen"));
      if (f.sharing) out << QStringLiteral("stopStream");
    }
    // Volume and mute act on what the user hears, so they need shared audio; the stream entries
    // also need the person to be sharing.
    if (f.sharesAudio) {
      out << QStringLiteral("volume");
      if (f.sharing) {
        out << QStringLiteral("streamVolume");
        out << (f.streamMuted ? QStringLiteral("unmuteStream") : QStringLiteral("muteStream"));
      }
      out << (f.voiceMuted ? QStringLiteral("unmuteUser") : QStringLiteral("muteUser"));
    }
    out << userRelationshipLabels(f.relationship);
    out << (f.relationship == QLatin1String("blocked") ? QStringLiteral("unblock") : QStringLiteral("block"));
    out << QStringLiteral("report");
  }
  out << QStringLiteral("copyId");
  return out;
}

UserContextFacts userContextFacts(const UserContextDeps& deps, const QString& userId) {
  UserContextFacts f;
  const UserActionInputs in = userActionInputs(deps.session, deps.community, deps.navigation, deps.voice);
  // With nobody signed in, or with an empty id, the person is treated as the user, which leaves
  // the short menu and the other facts at their defaults.
  f.self = !in.user || in.user->id() == userId || userId.isEmpty();
  if (f.self) return f;
  f.sharesAudio = sharesUserAudio(in, userId);
  // Someone already heard also counts as joinable, because joinSteps then opens the page they
  // share. The three tests follow the same order as the steps there.
  f.canJoin = f.sharesAudio || canAcceptUserCall(in, userId) || joinableUserVoice(in, userId).has_value();
  const Json& voiceState = deps.voice.voiceStateFor(userId);
  // Three things must hold: a server is open, the user has the right in it, and the person has a
  // voice state that is not empty.
  f.moderates = !deps.navigation.guildId().isEmpty() && deps.community.can(kModerateVoice) && voiceState.is_object() &&
                !voiceState.empty();
  f.serverMuted = isTrue(voiceState, "server_mute");
  f.serverDeafened = isTrue(voiceState, "server_deaf");
  f.sharing = deps.voice.participantSharing(userId);
  // Muted means a volume of exactly 0; a person turned down to 1% still gets "muteUser".
  f.voiceMuted = deps.voice.participantVolume(userId) == 0.0;
  f.streamMuted = deps.voice.participantScreenVolume(userId) == 0.0;
  f.relationship = relationshipType(in, userId);
  return f;
}

std::vector<MenuAction> userRelationshipActions(const UserContextDeps& deps, QWidget* context, const User& user) {
  const Reach r = reachOf(deps, context);
  const QString userId = user.id();
  // The relationship is fixed at this moment and travels with the handlers, so answer can tell
  // whether it has changed by the time of the tap.
  const QString captured = relationshipType(r.inputs(), userId);
  std::vector<MenuAction> out;
  for (const QString& label : userRelationshipLabels(captured)) {
    if (label == QLatin1String("addFriend")) {
      // The inner lambda calls the coroutine with copies of its captures, so the task does not
      // depend on the lambda staying alive.
      out.push_back(entry(label, lineIcon(KLineGlyph::add),
                          [r, user] { r.run([r, user] { return addFriend(r, user); }, "add friend"); }));
      continue;
    }
    // Only "accept" is a yes; cancel, reject and remove go to answer as a no.
    const bool yes = label == QLatin1String("accept");
    const KIconData icon = yes                                      ? lineIcon(KLineGlyph::check)
                           : label == QLatin1String("removeFriend") ? lineIcon(KLineGlyph::personRemove)
                                                                    : lineIcon(KLineGlyph::close);
    out.push_back(entry(label, icon, [r, userId, captured, yes] {
      r.run([r, userId, captured, yes] { return answer(r, userId, captured, yes); }, "friend answer");
    }));
  }
  return out;
}

std::vector<MenuAction> userContextActions(const UserContextDeps& deps, QWidget* context, const User& user,
                                           std::optional<Json> member) {
  const Reach r = reachOf(deps, context);
  const QString userId = user.id();
  const UserContextFacts f = userContextFacts(deps, userId);
  std::vector<MenuAction> out;
  // A key without a branch of its own is looked up among the friend entries, which are built anew
  // for that key. For "incoming", the passes for "accept" and "reject" each take their one match,
  // which keeps the order of the labels.
  for (const QString& label : userContextLabels(f)) {
    if (label == QLatin1String("profile")) {
      // Copied out of deps, which is a reference and may be gone when the entry is tapped.
      std::function<void(QWidget*, User, std::optional<Json>)> show = deps.showProfile;
      out.push_back(entry(label, lineIcon(KLineGlyph::person), [r, show, user, member] {
        if (show && r.context) show(r.context, user, member);
      }));
    } else if (label == QLatin1String("message")) {
      std::function<QCoro::Task<void>(User)> open = deps.openDm;
      out.push_back(entry(label, lineIcon(KLineGlyph::message), [r, open, user] {
        // An empty openDm makes the entry do nothing, as calling an empty std::function would
        // throw.
        if (open) r.run([open, user] { return open(user); }, "message");
      }));
    } else if (label == QLatin1String("joinCall")) {
      out.push_back(entry(label, lineIcon(KLineGlyph::phone),
                          [r, userId] { r.run([r, userId] { return joinSteps(r, userId); }, "join call"); }));
    } else if (label == QLatin1String("serverMute") || label == QLatin1String("serverUnmute")) {
      // Both labels share one handler, since moderate works out the direction from the current
      // flag.
      out.push_back(entry(label, lineIcon(KLineGlyph::microphoneOff), [r, userId] {
        r.run([r, userId] { return moderate(r, userId, "server_mute", "mute"); }, "server mute");
      }));
    } else if (label == QLatin1String("serverDeafen") || label == QLatin1String("serverUndeafen")) {
      out.push_back(entry(label, lineIcon(KLineGlyph::headphonesOff), [r, userId] {
        r.run([r, userId] { return moderate(r, userId, "server_deaf", "deaf"); }, "server deafen");
      }));
    } else if (label == QLatin1String("stopStream")) {
      // Detached directly rather than through run, because the action proper goes through run only
      // after the user has confirmed.
      out.push_back(entry(label, lineIcon(KLineGlyph::stop),
                          [r, userId] { detach(stopStream(r, userId), "stop stream question"); }));
    } else if (label == QLatin1String("volume") || label == QLatin1String("streamVolume")) {
      const bool stream = label == QLatin1String("streamVolume");
      // The entry carries two forms of the same control: a tap opens the slider in a dialog, while
      // rowBuilder makes it as a row for a menu that shows it in place.
      MenuAction a = entry(label, lineIcon(KLineGlyph::speaker),
                           [r, user, stream] { detach(volumeDialog(r, user, stream), "user volume"); });
      a.rowBuilder = [r, userId, stream]() -> QWidget* {
        return volumeRow(r, userId, stream, r.context,
                         stream ? QStringLiteral("streamVolume") : QStringLiteral("userVolume"));
      };
      out.push_back(std::move(a));
    } else if (label == QLatin1String("muteStream") || label == QLatin1String("unmuteStream")) {
      out.push_back(entry(label, lineIcon(KLineGlyph::soundOff), [r, userId] {
        r.run(
            [r, userId]() -> QCoro::Task<void> {
              // The voice area is checked at the moment the action runs, not when the menu was
              // built.
              if (!r.voice) return []() -> QCoro::Task<void> { co_return; }();
              return r.voice->toggleParticipantScreenMute(userId);
            },
            "stream mute");
      }));
    } else if (label == QLatin1String("muteUser") || label == QLatin1String("unmuteUser")) {
      out.push_back(entry(label, lineIcon(KLineGlyph::mute), [r, userId] {
        r.run(
            [r, userId]() -> QCoro::Task<void> {
              if (!r.voice) return []() -> QCoro::Task<void> { co_return; }();
              return r.voice->toggleParticipantMute(userId);
            },
            "user mute");
      }));
    } else if (label == QLatin1String("block") || label == QLatin1String("unblock")) {
      // Fixed when the menu is built, so the tap does what the label said.
      const bool block = label == QLatin1String("block");
      out.push_back(entry(label, lineIcon(KLineGlyph::block), [r, userId, block] {
        r.run([r, userId, block] { return blockOrUnblock(r, userId, block); }, "block");
      }));
    } else if (label == QLatin1String("report")) {
      out.push_back(entry(label, lineIcon(KLineGlyph::report), [r, userId] {
        // The report needs the api as well as a widget to show its dialog on; with either gone the
        // tap does nothing.
        if (!r.context || !r.api) return;
        detach(reportDialog(r.context, r.api, QStringLiteral("user"), userId, ReportOptions{std::nullopt, r.session}),
               "report user");
      }));
    } else if (label == QLatin1String("copyId")) {
      // Needs the id alone, so it works even when the areas are gone.
      out.push_back(
          entry(label, lineIcon(KLineGlyph::copy), [userId] { QGuiApplication::clipboard()->setText(userId); }));
    } else {
      // The friend entries, with the relationship captured as the list was made.
      for (MenuAction& a : userRelationshipActions(deps, context, user))
        if (a.label == label) out.push_back(std::move(a));
    }
  }
  return out;
}

}  // namespace kivora
