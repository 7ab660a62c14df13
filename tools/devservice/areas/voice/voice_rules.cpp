/*
 * Keeps the voice and call bookkeeping that ties one media session to each account. Admission
 * checks the session an account already holds, refuses or transfers it when another sign-in family
 * has it, releases it when the target changes, then stores a new session under a fresh ownership
 * id. Release undoes the matching side: a voice record is dropped from its channel, or a call
 * participant is marked as left and the call may end. All of it works on the one state object that
 * voiceService() returns, and changes others must hear of go out as gateway events.
 */
#include "areas/voice/voice_rules.h"

#include "core/dev_service.h"
#include "core/request_context.h"
#include "store/community_rules.h"

namespace kivora::devservice {

// Builds a plain JSON picture of the whole area. The maps are ordered by key, so the same state
// gives the same order of sessions, channels and calls each time.
Json VoiceServiceState::toJson() const {
  Json out = Json::object();
  Json held = Json::object();
  for (const auto& [user, s] : sessions)
    held[utf8(user)] = Json{{"kind", utf8(s.kind)},
                            {"target", utf8(s.target)},
                            {"media_ownership_id", utf8(s.ownershipId)},
                            {"family", utf8(s.family)}};
  out["sessions"] = std::move(held);
  Json states = Json::object();
  for (const auto& [channel, list] : voiceStates) {
    Json records = Json::array();
    for (const Json& r : list) records.push_back(r);
    states[utf8(channel)] = std::move(records);
  }
  out["voice_states"] = std::move(states);
  Json calls = Json::array();
  // The local array above hides the member of the same name, hence the explicit this.
  for (const auto& [id, call] : this->calls) {
    Json participants = Json::array();
    for (const CallParticipant& p : call.participants)
      participants.push_back(Json{{"user_id", utf8(p.userId)}, {"state", utf8(p.state)}});
    calls.push_back(Json{{"id", utf8(id)},
                         {"channel_id", utf8(call.channelId)},
                         {"ended", call.ended},
                         {"mode", utf8(call.mode)},
                         {"participants", std::move(participants)}});
  }
  out["calls"] = std::move(calls);
  Json modes = Json::object();
  for (const auto& [channel, mode] : roomModes) modes[utf8(channel)] = utf8(mode);
  out["room_modes"] = std::move(modes);
  Json logs = Json::object();
  for (const auto& [key, log] : peerLogs) {
    Json beats = Json::object();
    for (const auto& [user, count] : log.heartbeats) beats[utf8(user)] = count;
    Json reports = Json::array();
    for (const Json& r : log.stats) reports.push_back(r);
    logs[utf8(key)] = Json{{"heartbeats", std::move(beats)},
                           {"stats", std::move(reports)},
                           {"relayed_signals", log.relayedSignals},
                           {"dropped_signals", log.droppedSignals}};
  }
  out["peer_sessions"] = std::move(logs);
  return out;
}

// Every function here reaches the state through this accessor, so the seed's records are in place
// before the first lookup or change, whichever request comes first.
VoiceServiceState& voiceService(DevService& service) {
  VoiceServiceState& st = service.store().area<VoiceServiceState>();
  // People the seed puts in a voice channel are there from the start; the
  // area is fresh after every load of the seed.
  if (!st.seeded) {
    // Set even when the seed has no voice states, so the import runs once per state object. A
    // second run would append the same people to their channels again.
    st.seeded = true;
    const Json& seeded = member(service.store().doc(), "voice_states");
    if (seeded.is_object())
      for (auto it = seeded.begin(); it != seeded.end(); ++it)
        for (const Json& record : it.value())
          if (record.is_object()) {
            // As a join records it: with the person it is about, so a
            // roster can name them.
            Json state = record;
            if (!state.contains("user")) {
              Json person = service.store().publicUser(text(state, "user_id"));
              if (person.is_object() && !person.empty()) state["user"] = std::move(person);
            }
            st.voiceStates[QString::fromStdString(it.key())].push_back(std::move(state));
          }
  }
  return st;
}

namespace {

Json activeSession(const MediaSession& s) {
  Json active = {{"kind", utf8(s.kind)}, {"target", utf8(s.target)}};
  // The target is repeated under a key that says what it is: a voice session on "c1" gives
  // channel_id "c1", while a session of another kind on "k1" gives call_id "k1".
  active[s.kind == QLatin1String("voice") ? "channel_id" : "call_id"] = utf8(s.target);
  return active;
}

// Looks through every channel, so the caller need not know where the user is. A channel that
// becomes empty keeps its entry with an empty list.
void removeVoiceState(VoiceServiceState& st, const QString& userId) {
  for (auto& [channel, list] : st.voiceStates)
    std::erase_if(list, [&](const Json& r) { return text(r, "user_id") == userId; });
}

}  // namespace

Admission admitMedia(RequestContext& ctx, const QString& kind, const QString& target, bool transfer) {
  DevService& service = ctx.service;
  VoiceServiceState& st = voiceService(service);
  const auto held = st.sessions.find(ctx.userId);
  if (held != st.sessions.end()) {
    // A copy, not a reference: releaseMedia() further down erases this map entry, which would
    // leave a reference dangling.
    const MediaSession previous = held->second;
    // When the target is unchanged, nothing is released. A device taking over the same channel
    // keeps the voice record in place and the others see no departure.
    const bool sameTarget = previous.kind == kind && previous.target == target;
    if (previous.family != ctx.sessionFamily) {
      if (!transfer) {
        const Json active = activeSession(previous);
        if (service.knobs().flag(QStringLiteral("voice.transfer_top_level"))) {
          // Both refusals are a 409 with the same facts. Here transfer_required and active_call
          // sit beside the error object; the other form passes them to Reply::error() as extra
          // details.
          Json body = {{"transfer_required", true},
                       {"active_call", active},
                       {"error", {{"code", "conflict"}, {"message", "Another device holds the media session."}}}};
          return Reply::json(409, body);
        }
        return Reply::error(409, QStringLiteral("conflict"), QStringLiteral("Another device holds the media session."),
                            Json{{"transfer_required", true}, {"active_call", active}});
      }
      // The old device learns that its session moved; it ends it locally
      // and tells the service nothing.
      service.gateway().dispatch(QStringLiteral("MEDIA_SESSION_TRANSFER"),
                                 Json{{"from_family", utf8(previous.family)},
                                      {"to_family", utf8(ctx.sessionFamily)},
                                      {"kind", utf8(previous.kind)},
                                      {"target", utf8(previous.target)},
                                      {"from_ownership_id", utf8(previous.ownershipId)}},
                                 QStringList{ctx.userId});
    }
    // The session moves on to the new target: what the old one held goes.
    if (!sameTarget) releaseMedia(service, ctx.userId);
  }
  // The counter is raised before use, so the first id is "own-1" and the next "own-2". Joining the
  // same target again also takes a new id, and from then on heldSession() refuses a request that
  // quotes the earlier one.
  MediaSession session{kind, target, QStringLiteral("own-%1").arg(++st.nextOwnership), ctx.sessionFamily};
  st.sessions[ctx.userId] = session;
  return session;
}

void releaseMedia(DevService& service, const QString& userId) {
  VoiceServiceState& st = voiceService(service);
  const auto held = st.sessions.find(userId);
  if (held == st.sessions.end()) return;
  // Copied before the erase, because kind and target are still needed to decide what else has to
  // be undone.
  const MediaSession session = held->second;
  st.sessions.erase(held);
  if (session.kind == QLatin1String("voice")) {
    QString channelId;
    // A voice session may exist without a published record. In that case there is nothing to
    // remove and no event is sent.
    if (voiceStateOf(service, userId, &channelId)) {
      removeVoiceState(st, userId);
      // The channel id was copied out by voiceStateOf(), so it remains usable after the record is
      // gone.
      service.gateway().dispatchToChannel(
          QStringLiteral("VOICE_STATE_UPDATE"),
          Json{{"channel_id", utf8(channelId)}, {"user_id", utf8(userId)}, {"left", true}}, channelId);
    }
    return;
  }
  const auto call = st.calls.find(session.target);
  // An ended call keeps its participants' final states; a late release must neither change them
  // nor announce the call again.
  if (call == st.calls.end() || call->second.ended) return;
  for (CallParticipant& p : call->second.participants)
    if (p.userId == userId && p.state == QLatin1String("joined")) p.state = QStringLiteral("left");
  // The update goes out before the check for the end, so participants see who left first and
  // receive CALL_END after it.
  service.gateway().dispatch(QStringLiteral("CALL_UPDATE"), Json{{"call", callJson(service, call->second)}},
                             callAudience(call->second));
  endCallIfOver(service, call->second);
}

// Returns null on any mismatch. The pointer refers to the entry in the session map, so it must not
// be used after that session is released or its call ends.
const MediaSession* heldSession(DevService& service, const QString& userId, const Json& ownershipId,
                                const QString& kind, const QString& target) {
  VoiceServiceState& st = voiceService(service);
  const auto held = st.sessions.find(userId);
  if (held == st.sessions.end() || held->second.kind != kind) return nullptr;
  if (!target.isEmpty() && held->second.target != target) return nullptr;
  // A JSON null skips the ownership check. Any other value is compared as text, so an id from
  // before a transfer or a new join does not match.
  if (!ownershipId.is_null() && text(ownershipId) != held->second.ownershipId) return nullptr;
  return &held->second;
}

// Gives access to the stored record itself, so edits through the pointer change the state.
// Removing or adding records can invalidate it; fetch it again after publishVoiceState() or
// releaseMedia().
Json* voiceStateOf(DevService& service, const QString& userId, QString* channelId) {
  for (auto& [channel, list] : voiceService(service).voiceStates)
    for (Json& r : list)
      if (text(r, "user_id") == userId) {
        if (channelId) *channelId = channel;
        return &r;
      }
  return nullptr;
}

// Keeps at most one record per user across all channels. If the user is already in the channel,
// the record is overwritten where it stands and the arrival order holds. For a move from A to B,
// the record in A is erased and the new one goes to the end of B; only B's audience gets the event
// from here.
void publishVoiceState(DevService& service, const QString& channelId, const Json& record, const QString& eventType) {
  VoiceServiceState& st = voiceService(service);
  const QString userId = text(record, "user_id");
  bool replaced = false;
  for (auto& [channel, list] : st.voiceStates) {
    for (auto it = list.begin(); it != list.end();) {
      if (text(*it, "user_id") != userId) {
        ++it;
      } else if (channel == channelId && !replaced) {
        *it = record;
        replaced = true;
        ++it;
      } else {
        // Reached for a record in another channel, or for a second one in this channel. The erase
        // returns the next position, so the iterator is not advanced again.
        it = list.erase(it);
      }
    }
  }
  if (!replaced) st.voiceStates[channelId].push_back(record);
  service.gateway().dispatchToChannel(eventType, record, channelId);
}

// Looks the users up in the store at each call, so the result carries their profiles as they are
// now, not as they were when the call began.
Json callJson(DevService& service, const CallRecord& call) {
  Store& store = service.store();
  Json participants = Json::array();
  for (const CallParticipant& p : call.participants)
    participants.push_back(Json{{"user_id", utf8(p.userId)},
                                {"user", store.publicUser(p.userId)},
                                {"state", utf8(p.state)},
                                {"screen", p.screen}});
  return Json{{"id", utf8(call.id)},
              {"channel_id", utf8(call.channelId)},
              {"video", call.video},
              {"caller", store.publicUser(call.callerId)},
              {"state", call.ended ? "ended" : "active"},
              {"mode", utf8(call.mode)},
              {"participants", std::move(participants)}};
}

QStringList callAudience(const CallRecord& call) {
  QStringList out;
  for (const CallParticipant& p : call.participants) out << p.userId;
  return out;
}

// Safe to call after any change of a participant's state, since it returns at once for a call that
// has ended or should go on. That early return also keeps CALL_END and the missed-call notes from
// being sent twice.
void endCallIfOver(DevService& service, CallRecord& call) {
  if (call.ended) return;
  int joined = 0;
  int ringing = 0;
  for (const CallParticipant& p : call.participants) {
    if (p.state == QLatin1String("joined")) ++joined;
    if (p.state == QLatin1String("ringing")) ++ringing;
  }
  // Two joined keep the call alive, and so does one joined while another still rings. One joined
  // with nobody ringing ends it, as does nobody joined even if two are ringing.
  if (joined >= 2 || (joined == 1 && ringing > 0)) return;
  call.ended = true;
  // Done before the events, because the loop at the end picks the people to notify by the state
  // "missed".
  for (CallParticipant& p : call.participants)
    if (p.state == QLatin1String("ringing")) p.state = QStringLiteral("missed");
  VoiceServiceState& st = voiceService(service);
  // Frees whoever is still in the call; otherwise their next admission from another device would
  // be refused over a call that has ended.
  std::erase_if(st.sessions, [&](const auto& entry) {
    return entry.second.kind == QLatin1String("call") && entry.second.target == call.id;
  });
  service.gateway().dispatch(QStringLiteral("CALL_END"), Json{{"call_id", utf8(call.id)}, {"id", utf8(call.id)}},
                             callAudience(call));
  // Whoever was still being rung hears of the call they missed, with the way
  // back to its conversation.
  const Json caller = service.store().publicUser(call.callerId);
  for (const CallParticipant& p : call.participants) {
    if (p.state != QLatin1String("missed")) continue;
    Json note = {{"kind", "missed_call"},
                 {"call_id", utf8(call.id)},
                 {"channel_id", utf8(call.channelId)},
                 {"author", caller}};
    service.gateway().dispatch(QStringLiteral("NOTIFICATION"), note, {p.userId});
  }
}

// With an empty list, WebRTC peers have no STUN or TURN server and connect only through addresses
// they can find themselves.
Json iceServers() { return Json{{"ice_servers", Json::array()}}; }

Json sessionLimits() {
  return Json{{"max_bitrate", 96000},
              {"audio_bitrate", 64000},
              {"max_screen", "1080p60"},
              {"max_screens", 2},
              {"max_cameras", 2}};
}

}  // namespace kivora::devservice
