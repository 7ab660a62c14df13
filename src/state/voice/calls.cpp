// Direct calls: placing one, ringing for an incoming one, accepting and
// declining it, and making the call of a start or accept reply the current
// one. Start and accept run on the media chain and claim the account's one
// media session like a voice join.
#include <initializer_list>
#include <string_view>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "state/voice/voice_internal.h"

namespace kivora {

namespace {

// A null participant is in none of the states, so callers can pass the result of ownParticipant
// straight in without testing it first.
bool participantIn(const Json* participant, std::initializer_list<std::string_view> states) {
  if (!participant) return false;
  const Json& state = field(*participant, "state");
  for (std::string_view s : states)
    if (isText(state, s)) return true;
  return false;
}

// Ringing, starting and accepting all ask this. Start and accept ask inside their queued step, so
// what counts is the session as it is when the step runs, not when the user pressed the button.
bool mayHoldMedia(const SessionArea& session) {
  return session.user() && !session.restricted() && !session.sanction() && !session.guardianLocked();
}

// Both are defined at the end of the file. The steps handed to the media chain are plain lambdas
// that only call these coroutines, so the guard and the arguments live in the coroutine's own
// frame and do not depend on the lambda staying alive.
QCoro::Task<void> startCallStep(QPointer<VoiceArea> self, qint64 ticket, Channel channel, bool transfer, bool video);
QCoro::Task<void> acceptCallStep(QPointer<VoiceArea> self, qint64 ticket, bool transfer, bool video);

// Goes in through startCall again, so the retry takes a new ticket and a new place in the media
// chain instead of continuing the attempt that was refused.
QCoro::Task<void> retryStart(QPointer<VoiceArea> self, Channel channel, bool video) {
  if (self) co_await self->startCall(std::move(channel), true, video);
}

// Carries no call id: the retry accepts whatever call is the incoming one when its step runs, and
// does nothing if none is left.
QCoro::Task<void> retryAccept(QPointer<VoiceArea> self, bool video) {
  if (self) co_await self->acceptCall(true, video);
}

// Used by _prepareCall only when the reply brought no "ice" object of its own.
QCoro::Task<Json> fetchIce(HttpApi* api) {
  QCoro::Task<Json> request = api->request(QStringLiteral("GET"), QStringLiteral("/calls/ice"));
  co_return co_await std::move(request);
}

}  // namespace

// The result points into the given record, so it is valid only while that record lives unchanged.
// It is null when nobody is signed in, when "participants" is no array and when the user is not
// listed.
const Json* VoiceArea::ownParticipant(const Json& call) const {
  const std::optional<User>& user = root().session().user();
  const Json& list = field(call, "participants");
  if (!user || !list.is_array()) return nullptr;
  for (const Json& participant : list) {
    const Json& nested = field(field(participant, "user"), "id");
    // The id of the nested user object wins; "user_id" is read only where that one is missing or
    // null.
    const QString id = nested.is_null() ? stringAt(participant, "user_id") : string(nested);
    if (id == user->id()) return &participant;
  }
  return nullptr;
}

// The ticket is drawn here, before queuing, so a newer start or accept outdates this one even
// while it waits. With two quick starts holding tickets 5 and 6, the step of 5 finds
// mediaGeneration_ at 6 and returns without having touched anything.
QCoro::Task<void> VoiceArea::startCall(Channel channel, bool transfer, bool video) {
  const qint64 ticket = ++mediaGeneration_;
  QPointer<VoiceArea> self(this);
  std::function<QCoro::Task<void>()> step = [self, ticket, channel, transfer, video] {
    return startCallStep(self, ticket, channel, transfer, video);
  };
  QCoro::Task<void> queued = _serializeMedia(std::move(step));
  co_await std::move(queued);
}

// Gives up the running call, the voice channel and any ringing call first, and only then asks the
// service for the new one. The ticket is compared up to the leaving of voice; after that the start
// is carried through, and only the life of the area is checked.
QCoro::Task<void> VoiceArea::_startCall(qint64 ticket, Channel channel, bool transfer, bool video) {
  QPointer<VoiceArea> self(this);
  if (mediaGeneration_ != ticket) co_return;
  KivoraState& state = root();
  // Only a channel outside any guild whose type contains "dm" can be called, so a type such as
  // "group_dm" passes as well.
  if (!mayHoldMedia(state.session()) || !channel.guildId().isEmpty() || !channel.type().contains(QLatin1String("dm")))
    throw voice_detail::notAllowed(state);
  if (video && !videoAllowed()) throw voice_detail::guardianLiveRequired(state);
  // A start in the channel of the current call only brings the call page back. This has to come
  // before the hang-up below, which would end that very call.
  if (call_ && stringAt(*call_, "channel_id") == channel.id()) {
    state.navigation().showPage(QStringLiteral("call"));
    publish();
    co_return;
  }
  QCoro::Task<void> hangingUp = _hangUp();
  co_await std::move(hangingUp);
  if (!self || mediaGeneration_ != ticket) co_return;
  QCoro::Task<void> leaving = leaveVoice();
  co_await std::move(leaving);
  if (!self || mediaGeneration_ != ticket) co_return;
  QCoro::Task<void> clearing = _clearIncoming();
  co_await std::move(clearing);
  if (!self) co_return;

  Json body = {{"channel_id", channel.id().toStdString()}, {"video", video}};
  if (transfer) body["transfer"] = true;
  // Needed only if the service wants a transfer but names no active call: _admitMedia then throws,
  // and whoever catches the exception receives this as the way to try again with the transfer set.
  std::function<QCoro::Task<void>()> retry = [self, channel, video] { return retryStart(self, channel, video); };
  QCoro::Task<Json> admitting = _admitMedia(QStringLiteral("/calls"), std::move(body), std::move(retry));
  Json reply = co_await std::move(admitting);
  if (!self) co_return;

  // A start in a channel whose call is running joins that call: the reply
  // names who is in it already, and the newcomer offers to them (nobody
  // else would, and the call would never connect).
  QStringList peers = voice_detail::peerIds(reply);
  // This pointer leads into the reply, whose "call" the merge below may replace, so it must not be
  // read after that.
  const Json* own = ownParticipant(field(reply, "call"));
  // Being listed without having joined takes an accept as well. If the own state is "ringing", for
  // example, the accept is posted, the peers are taken from its answer, and its top-level keys
  // replace those of the start reply; an "ice" that only the start reply had stays.
  if (own && !participantIn(own, {"joined", "accepted", "active"})) {
    const QString callId = stringAt(field(reply, "call"), "id");
    const QStringList path = {QStringLiteral("calls"), callId, QStringLiteral("accept")};
    HttpApi* api = &root().api();
    QCoro::Task<Json> accepting =
        api->request(QStringLiteral("POST"), apiPath(path), transfer ? Json{{"transfer", true}} : Json::object());
    const Json accepted = co_await std::move(accepting);
    if (!self) co_return;
    peers = voice_detail::peerIds(accepted);
    if (accepted.is_object())
      for (auto it = accepted.begin(); it != accepted.end(); ++it) reply[it.key()] = it.value();
  }
  QCoro::Task<void> preparing = _prepareCall(reply, video);
  co_await std::move(preparing);
  // _prepareCall returns without making the call current when its id is already among the handled
  // ones, and the call can also end while it is being prepared. Without a current call there are
  // no peers to join.
  if (!self || !call_) co_return;
  QCoro::Task<void> joining = callEngine_->joined(peers);
  co_await std::move(joining);
}

// The record comes either under "call" or as the payload itself. The checks up to rememberSeenCall
// drop the event without a trace, so a later event for the same call may still ring; those after
// it silence the id for as long as it is remembered.
QCoro::Task<void> VoiceArea::receiveCall(Json payload) {
  QPointer<VoiceArea> self(this);
  KivoraState& state = root();
  const Json& inner = field(payload, "call");
  Json call = _normalizeCall(inner.is_object() ? inner : payload);
  const QString id = stringAt(call, "id");
  if (id.isEmpty() || _handledCalls_.contains(id)) co_return;
  const SessionArea& session = state.session();
  const std::optional<User>& signedIn = session.user();
  if (!signedIn || !mayHoldMedia(session)) co_return;
  if (signedIn->teen() && !session.guardianNotificationsAllowed()) co_return;
  if (isText(field(call, "state"), "ended")) co_return;
  if (call_ && stringAt(*call_, "id") == id) co_return;
  if (_ringingCalls_.contains(id)) co_return;
  // Stored before the next two checks on purpose: a call that stays quiet because another one is
  // up, or because it was answered elsewhere, does not start ringing when its event is repeated.
  rememberSeenCall(id);
  // Answered on another device of the account.
  if (participantIn(ownParticipant(call), {"joined", "accepted", "active"})) co_return;
  if (incomingCall_ || call_) co_return;

  ring(call);
  const QString channelId = stringAt(call, "channel_id");
  DesktopAlerts& alerts = state.alerts();
  // The policy decides only about the sound here. The incoming call is already set by ring(), and
  // the notification below is delivered either way.
  if (alerts.policy.allows(state.clock().nowMs(), channelId, alerts.doNotDisturb, QStringLiteral("call"), QString()))
    alerts.startRinging();
  // ring() has published by now, and the call may have been cleared or replaced in response; a
  // notification would then announce a call that no longer rings.
  if (!incomingCall_ || stringAt(*incomingCall_, "id") != id) co_return;

  // The author is looked for in the payload's "author", then its "caller", then the first
  // participant who is not the signed-in user. With the participants me, A and B that gives A. If
  // nobody is found the notification carries null.
  Json author = field(payload, "author");
  if (!author.is_object()) author = field(payload, "caller");
  if (!author.is_object()) {
    const QString own = session.user()->id();
    for (const Json& participant : objects(field(call, "participants"))) {
      const Json& user = field(participant, "user");
      if (stringAt(user, "id") != own) {
        author = user;
        break;
      }
    }
  }
  Json notification = {
      {"kind", "call"},
      {"call_id", id.toStdString()},
      {"channel_id", channelId.toStdString()},
      {"author", author.is_object() ? author : Json(nullptr)},
      {"body",
       state.t(isTrue(call, "video") ? QStringLiteral("videoCall") : QStringLiteral("voiceCall")).toStdString()}};
  QCoro::Task<void> delivering = state.desktop().deliverNotification(std::move(notification), false);
  co_await std::move(delivering);
}

// Shares the ticket counter with startCall, so of all starts and accepts only the newest goes on.
// No call is named: the step takes the one that is incoming when it runs.
QCoro::Task<void> VoiceArea::acceptCall(bool transfer, bool video) {
  const qint64 ticket = ++mediaGeneration_;
  QPointer<VoiceArea> self(this);
  std::function<QCoro::Task<void>()> step = [self, ticket, transfer, video] {
    return acceptCallStep(self, ticket, transfer, video);
  };
  QCoro::Task<void> queued = _serializeMedia(std::move(step));
  co_await std::move(queued);
}

// Unlike a start, this leaves the incoming call in place until the service has admitted the
// accept. If _admitMedia throws, the ring is still there for retryAccept, unless the ring timer or
// a cancellation cleared it meanwhile.
QCoro::Task<void> VoiceArea::_acceptCall(qint64 ticket, bool transfer, bool video) {
  QPointer<VoiceArea> self(this);
  if (mediaGeneration_ != ticket || !incomingCall_) co_return;
  // A copy, because incomingCall_ can be reset during any of the awaits below and is reset by
  // _clearIncoming before the record is used again.
  const Json ringing = *incomingCall_;
  const QString id = stringAt(ringing, "id");
  KivoraState& state = root();
  if (!mayHoldMedia(state.session())) throw voice_detail::notAllowed(state);
  if (video && !videoAllowed()) throw voice_detail::guardianLiveRequired(state);
  QCoro::Task<void> hangingUp = _hangUp();
  co_await std::move(hangingUp);
  if (!self || mediaGeneration_ != ticket) co_return;
  QCoro::Task<void> leaving = leaveVoice();
  co_await std::move(leaving);
  if (!self || mediaGeneration_ != ticket) co_return;

  const QStringList path = {QStringLiteral("calls"), id, QStringLiteral("accept")};
  std::function<QCoro::Task<void>()> retry = [self, video] { return retryAccept(self, video); };
  QCoro::Task<Json> admitting =
      _admitMedia(apiPath(path), transfer ? Json{{"transfer", true}} : Json::object(), std::move(retry));
  const Json reply = co_await std::move(admitting);
  if (!self) co_return;
  QCoro::Task<void> clearing = _clearIncoming();
  co_await std::move(clearing);
  if (!self) co_return;
  // The ringing record is the current call for a moment, so the reply's
  // participants find their user objects in it.
  call_ = ringing;

  // C++ allows no co_await inside a catch block, so the exception is kept here and the hang-up
  // follows after it.
  std::exception_ptr failure;
  try {
    // The answer's top-level keys replace those of the ringing record and the others stay: if the
    // answer has "id" and "participants" but no "video", the "video" of the ringing record is
    // kept.
    Json merged = ringing;
    const Json& answered = field(reply, "call");
    if (answered.is_object())
      for (auto it = answered.begin(); it != answered.end(); ++it) merged[it.key()] = it.value();
    Json prepared = object(reply);
    prepared["call"] = _normalizeCall(merged);
    QCoro::Task<void> preparing = _prepareCall(std::move(prepared), video);
    co_await std::move(preparing);
    if (!self) co_return;
    // A call that ended meanwhile was never prepared: it is not current.
    if (call_ && _handledCalls_.contains(stringAt(*call_, "id")) && callEngine_->id() != stringAt(*call_, "id")) {
      call_.reset();
      publish();
    }
    if (!call_) co_return;
    QCoro::Task<void> joining = callEngine_->joined(voice_detail::peerIds(reply));
    co_await std::move(joining);
    if (!self) co_return;
    root().navigation().showPage(QStringLiteral("call"));
    publish();
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  // The service has admitted the call by now, so a failure must not leave it half open.
  // _prepareCall hangs up after its own failures; this also covers the joining and the steps after
  // it.
  QCoro::Task<void> hangingUpAgain = _hangUp();
  co_await std::move(hangingUpAgain);
  std::rethrow_exception(failure);
}

// The id is read first because clearing resets the incoming call. The ringing stops before the
// request goes out, so it stays stopped even if the service refuses; that error goes to the
// caller.
QCoro::Task<void> VoiceArea::declineCall() {
  QPointer<VoiceArea> self(this);
  const QString id = incomingCall_ ? stringAt(*incomingCall_, "id") : QString();
  QCoro::Task<void> clearing = _clearIncoming();
  co_await std::move(clearing);
  if (!self || id.isEmpty()) co_return;
  HttpApi* api = &root().api();
  const QStringList path = {QStringLiteral("calls"), id, QStringLiteral("decline")};
  QCoro::Task<Json> request = api->request(QStringLiteral("POST"), apiPath(path));
  co_await std::move(request);
}

// Sets the incoming call and gives it kRingMs to be answered. Running out only clears it on this
// device; no decline is sent.
void VoiceArea::ring(Json call) {
  incomingCall_ = std::move(call);
  QPointer<VoiceArea> self(this);
  _ringTimer_.start(kRingMs, [self] {
    if (self) detach(self->_clearIncoming(), "ring timeout");
  });
  publish();
}

// Returns false and changes nothing for a call already handled, so a late record cannot bring an
// ended call back.
bool VoiceArea::makeCallCurrent(Json call) {
  if (_handledCalls_.contains(stringAt(call, "id"))) return false;
  call_ = std::move(call);
  publish();
  return true;
}

// The common path of start, accept and take-over from the reply to a running engine. An end can
// arrive at each await, so the code keeps asking whether the area lives and the call is still the
// current one, and stops quietly if not. An error hangs up and is thrown on.
QCoro::Task<void> VoiceArea::_prepareCall(Json reply, bool video) {
  QPointer<VoiceArea> self(this);
  Json record = object(field(reply, "call"));
  const Json& ownership = field(reply, "media_ownership_id");
  if (!ownership.is_null()) record["media_ownership_id"] = ownership;
  const Json call = _normalizeCall(record);
  const QString id = stringAt(call, "id");
  if (_handledCalls_.contains(id)) co_return;

  call_ = call;
  // _mediaTaken later compares this with the notice's "from_ownership_id" to tell whether the
  // session that moved away is the one held here.
  heldMediaOwnership_ = voice_detail::optionalText(reply, "media_ownership_id");
  root().navigation().showPage(QStringLiteral("call"));
  publish();
  // Compares ids instead of only testing call_, since another call may have taken the place of
  // this one while the coroutine was suspended.
  auto current = [this, &id] { return call_ && stringAt(*call_, "id") == id; };

  std::exception_ptr failure;
  try {
    Json ice = field(reply, "ice");
    if (!ice.is_object()) {
      QCoro::Task<Json> fetching = fetchIce(&root().api());
      ice = co_await std::move(fetching);
      if (!self) co_return;
    }
    if (!current()) co_return;
    noiseSuppression_->apply(voice_detail::voiceSensitivity(root()));
    if (!current()) co_return;
    // The engine learns the deafened state before begin(), so the call already starts with it.
    QCoro::Task<void> deafening = callEngine_->deafen(selfDeaf_);
    co_await std::move(deafening);
    if (!self) co_return;
    const std::optional<User>& user = root().session().user();
    // With push-to-talk the key opens the call's microphone too.
    const bool muted = selfMute_ || voice_detail::pushToTalkMode(root());
    QCoro::Task<void> beginning =
        callEngine_->begin(call, ice, muted, _voiceOptions(), user ? user->id() : QString(), video);
    co_await std::move(beginning);
    if (!self) co_return;
    // The call ended while the engine was starting, so the engine is closed again here.
    if (!current()) {
      QCoro::Task<void> closing = callEngine_->close();
      co_await std::move(closing);
      co_return;
    }
    // Takes the record from call_ and not the local copy that begin() got, so changes that arrived
    // in between reach the engine.
    QCoro::Task<void> updating = callEngine_->update(*call_);
    co_await std::move(updating);
    if (!self) co_return;
    QCoro::Task<void> volumes = _applyParticipantVolumes();
    co_await std::move(volumes);
    if (!self) co_return;
    // Signals that came before the engine had the call, in arrival order.
    std::vector<Json> early = std::exchange(_pendingCallSignals_, {});
    // The member list was emptied in one go before this loop, so a signal stored during an await
    // lands in the fresh list and cannot disturb the iteration.
    for (Json& signal : early) {
      QCoro::Task<void> handling = callEngine_->handleSignal(std::move(signal));
      co_await std::move(handling);
      if (!self) co_return;
    }
    // The remembered id keeps the join sound to once per call, even if the same call is prepared
    // again.
    if (current() && connectedCallId_ != id) {
      connectedCallId_ = id;
      QCoro::Task<void> sound = voiceSound(QStringLiteral("join"));
      co_await std::move(sound);
      if (!self) co_return;
    }
    if (current()) _configurePtt();
    publish();
    // Asked once more, because the call may have ended during the early signals, the sound or the
    // publish.
    if (!current()) {
      QCoro::Task<void> closing = callEngine_->close();
      co_await std::move(closing);
    }
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  QCoro::Task<void> hangingUp = _hangUp();
  co_await std::move(hangingUp);
  std::rethrow_exception(failure);
}

// Removing before appending moves a repeated id to the young end. With a limit of 3, say, a, b, c
// followed by a again becomes b, c, a, and d then pushes out b.
void VoiceArea::rememberHandledCall(const QString& callId) {
  _handledCalls_.removeAll(callId);
  _handledCalls_.append(callId);
  while (_handledCalls_.size() > kHandledCallsKept) _handledCalls_.removeFirst();
}

// Holds the calls that were seen, whether or not they rang. Beyond kSeenCallsKept the entry in
// first place is dropped.
void VoiceArea::rememberSeenCall(const QString& callId) {
  _ringingCalls_.insert(callId, true);
  while (_ringingCalls_.size() > kSeenCallsKept) _ringingCalls_.remove(_ringingCalls_.at(0).first);
}

// The id is marked as handled before the first await, so a _prepareCall or _acceptCall that comes
// to its check later finds the call ended, and receiveCall no longer rings for it. The ringing and
// the current call are tested separately, and an id matching neither is still remembered.
QCoro::Task<void> VoiceArea::endCall(QString callId) {
  QPointer<VoiceArea> self(this);
  rememberHandledCall(callId);
  if (incomingCall_ && stringAt(*incomingCall_, "id") == callId) {
    QCoro::Task<void> clearing = _clearIncoming();
    co_await std::move(clearing);
    if (!self) co_return;
  }
  if (call_ && stringAt(*call_, "id") == callId) {
    QCoro::Task<void> hangingUp = _hangUp(false);
    co_await std::move(hangingUp);
    if (!self) co_return;
  }
  publish();
}

QCoro::Task<void> VoiceArea::cancelCallNotification(Json payload) {
  const QString id = stringAt(payload, "call_id");
  if (id.isEmpty()) co_return;
  QCoro::Task<void> ending = endCall(id);
  co_await std::move(ending);
}

// Contains no await, so all of it is done by the time the call returns its task. It is harmless
// when nothing rings, and it tells the service nothing; declineCall does that.
QCoro::Task<void> VoiceArea::_clearIncoming() {
  incomingCall_.reset();
  _ringTimer_.cancel();
  root().alerts().stopRinging();
  publish();
  co_return;
}

// Gives each participant without a "user" object one from what is known locally and leaves
// existing ones alone. The given record is not changed, and one without a participants array comes
// back as it is.
Json VoiceArea::_normalizeCall(const Json& record) const {
  Json out = object(record);
  const Json& list = field(out, "participants");
  if (!list.is_array()) return out;
  const KivoraState& state = root();
  // Later sources replace earlier ones: the signed-in user, the direct
  // messages' recipients, the current call's participants, the caller.
  QHash<QString, Json> known;
  if (const std::optional<User>& user = state.session().user()) known.insert(user->id(), user->json());
  for (const Channel& channel : state.community().dms())
    for (const Json& recipient : objects(field(channel.json(), "recipients")))
      known.insert(stringAt(recipient, "id"), recipient);
  if (call_)
    for (const Json& participant : objects(field(*call_, "participants"))) {
      const Json& user = field(participant, "user");
      if (user.is_object()) known.insert(stringAt(user, "id"), user);
    }
  const Json& caller = field(record, "caller");
  if (caller.is_object()) known.insert(stringAt(caller, "id"), caller);

  Json participants = Json::array();
  for (Json participant : list) {
    // An entry that is no object becomes an empty one instead of being skipped, so the number of
    // participants stays the same.
    if (!participant.is_object()) participant = Json::object();
    if (!field(participant, "user").is_object()) {
      const QString id = stringAt(participant, "user_id");
      const auto found = known.constFind(id);
      // For somebody unknown the id also serves as the name: "42" becomes a user with the id "42"
      // and the display name "42".
      participant["user"] = found != known.cend()
                                ? *found
                                : Json{{"id", field(participant, "user_id")}, {"display_name", id.toStdString()}};
    }
    participants.push_back(std::move(participant));
  }
  // Replaced only after the loop, because list refers to this same array inside out.
  out["participants"] = std::move(participants);
  return out;
}

namespace {

// The chain may reach the step after the area is gone; the start then ends without an error.
QCoro::Task<void> startCallStep(QPointer<VoiceArea> self, qint64 ticket, Channel channel, bool transfer, bool video) {
  if (self) co_await self->_startCall(ticket, std::move(channel), transfer, video);
}

QCoro::Task<void> acceptCallStep(QPointer<VoiceArea> self, qint64 ticket, bool transfer, bool video) {
  if (self) co_await self->_acceptCall(ticket, transfer, video);
}

}  // namespace

}  // namespace kivora
