// Voice channels, one media session per account:
//   POST /voice/join      {"channel_id", "p2p"?, "transfer"?}: admits the session
//        (409 "transfer_required" with "active_call" while another device
//        holds one; "transfer" moves it here), answers the ownership id, the
//        stage role, the limits, the mode ("p2p" when asked for, unless the
//        room moved to the media server), the participants and the peers
//   POST /voice/state     the own flags; 404 when the session is not held
//        (the knob "voice.lose_session" drops it first, once per count);
//        403 "guardian_live_required" when a teen without the guardian's
//        approval of live media turns on a camera, a screen or a broadcast
//   POST /voice/leave     {"media_ownership_id"?}: ends the session; 204
//   POST /voice/activity  {"channel_id", "media_ownership_id", "speaking"}
//   POST /voice/golive/thumbnail  the broadcast's picture; 204
//   GET  /channels/:channel_id/voice-states
//   POST /channels/:channel_id/stage   "request", "cancel", "accept", "invite", "audience"
//   PATCH /guilds/:guild_id/members/:user_id/voice  {"mute"?, "deaf"?} (voice moderation)
//   DELETE /guilds/:guild_id/members/:user_id/voice/screen
//   POST /voice/channels/:channel_id/sound {"sound_id"}: "voice_sound" to everyone there
//   GET  /soundboard?channel_id, GET /soundboard/sounds/:sound_id (a short WAV)
//   GET  /live/now        who is live (the seed's "lives")
// Every change reaches the channel's audience as the event the client reads.
#include <QDataStream>
#include <QDateTime>
#include <QtEndian>

#include "areas/voice/media_server_access.h"
#include "areas/voice/voice_rules.h"
#include "core/dev_service.h"
#include "core/guards.h"
#include "core/route_module.h"
#include "store/community_rules.h"

namespace kivora::devservice {

namespace {

// A stage counts as a voice channel for joining; stageRoute makes the narrower check itself.
bool isVoiceChannelType(const Json& channel) {
  const QString type = text(channel, "type");
  return type == QLatin1String("voice") || type == QLatin1String("stage");
}

// The result is the refusal, so an empty optional means the request may go on. A missing body
// passes, which lets a client leave without sending one.
std::optional<Reply> badVoiceOwnership(const RequestContext& ctx) {
  if (!ctx.body.is_null() && !ctx.body.is_object())
    return Reply::badRequest(QStringLiteral("A JSON object is required."));
  const Json& ownership = member(ctx.body, "media_ownership_id");
  if (!ownership.is_null() && !ownership.is_string())
    return Reply::badRequest(QStringLiteral("\"media_ownership_id\" must be a text."));
  return std::nullopt;
}

// One answer for no session, a session in another channel and a missing broadcast, so a client
// handles them alike.
Reply noVoiceSession() { return Reply::notFound(QStringLiteral("No voice session is held.")); }

// A teen's camera, screen and broadcast need the guardian's approval of live
// media ("family" "controls" "live_allowed"); turning them off never does.
bool liveMediaRefused(DevService& s, const QString& userId, const Json& body) {
  // Any age group other than "adult" falls under the rule, also a missing one. A user the store
  // doesn't know isn't refused here.
  const Json* user = s.store().user(userId);
  if (!user || text(*user, "age_group") == QLatin1String("adult")) return false;
  // Only a true flag or a "golive" object counts as asking, so {"video": false} passes without
  // approval. Approval must be exactly true: a teen with no "family" entry is refused when asking.
  const bool asks =
      member(body, "video") == true || member(body, "screen") == true || member(body, "golive").is_object();
  return asks && member(member(member(*user, "family"), "controls"), "live_allowed") != true;
}

// Returns copies, so the list stays as it was when the records change later. A channel without a
// room gives an empty array.
Json voiceStateList(DevService& s, const QString& channelId) {
  Json out = Json::array();
  const auto& states = voiceService(s).voiceStates;
  const auto list = states.find(channelId);
  if (list != states.end())
    for (const Json& r : list->second) out.push_back(r);
  return out;
}

Reply joinRoute(RequestContext& ctx) {
  auto body = requireObjectBody(ctx);
  if (!body) return body.refusal();
  const QString channelId = text(ctx.body, "channel_id");
  // This route's path names no channel. The one from the body is put among the route's parameters
  // before requireChannelPermission, which is handed only the request and the permission.
  ctx.params.insert(QStringLiteral("channel_id"), channelId);
  auto channel = requireChannelPermission(ctx, voice_bits::kJoinCall);
  if (!channel) return channel.refusal();
  if (!isVoiceChannelType(*channel->record)) return Reply::notFound(QStringLiteral("Not a voice channel."));
  // Admission comes after the permission and channel type checks, so a join refused by those
  // doesn't disturb a session the account already holds.
  Admission admission = admitMedia(ctx, QStringLiteral("voice"), channelId, member(ctx.body, "transfer") == true);
  if (!admission) return admission.refusal();

  DevService& s = ctx.service;
  const QString guildId = text(*channel->guild, "id");
  const bool stage = text(*channel->record, "type") == QLatin1String("stage");
  const bool moderator = holdsGuildPermission(s.store(), guildId, ctx.userId, voice_bits::kModeration);
  // Someone already recorded in this channel keeps that record, with its flags, stage role and
  // "joined_at"; a "server_mute" set by a moderator isn't shaken off by joining again. Coming from
  // another channel or from none starts a fresh record. Either way this works on a copy, which
  // takes effect through publishVoiceState.
  Json* previous = voiceStateOf(s, ctx.userId);
  Json record = previous && text(*previous, "channel_id") == channelId
                    ? *previous
                    : Json{{"user_id", utf8(ctx.userId)},
                           {"user", s.store().publicUser(ctx.userId)},
                           {"channel_id", utf8(channelId)},
                           {"guild_id", utf8(guildId)},
                           {"self_mute", false},
                           {"self_deaf", false},
                           {"server_mute", false},
                           {"server_deaf", false},
                           {"server_screen_blocked", false},
                           {"video", false},
                           {"screen", false},
                           {"golive", nullptr},
                           {"joined_at", utf8(nowIso())}};
  // Whoever joins brings media, also one the seed had put in the room.
  if (record.is_object()) record.erase("seeded");
  if (stage) {
    record["stage"] = true;
    // The role is set only when the record has none: a member who was made speaker and joins again
    // stays speaker, while a newcomer without the moderation permission starts in the audience.
    if (!record.contains("stage_role")) record["stage_role"] = moderator ? "speaker" : "audience";
  }
  // A room someone moved to the media server stays there until it empties.
  VoiceServiceState& st = voiceService(s);
  // This must run before the join is published, while the list still shows who was there. With
  // nobody in the room, or only the caller from before, the old mode is forgotten and the room may
  // start peer-to-peer again. With two people in a moved room the size is 2, so the mode stays.
  if (st.voiceStates[channelId].empty() ||
      (st.voiceStates[channelId].size() == 1 && text(st.voiceStates[channelId].front(), "user_id") == ctx.userId))
    st.roomModes.erase(channelId);
  // Peer-to-peer needs all three: the client asks for it with a plain true, the room has no entry
  // in roomModes, and the service isn't set to the media server only. Anything else gives "sfu".
  const bool peerToPeer = member(ctx.body, "p2p") == true && !st.roomModes.count(channelId) && !mediaServerOnly();
  publishVoiceState(s, channelId, record);

  // Read after publishing, so the list follows the join. "participants" keeps the caller and
  // seeded people; "peers" below leaves both out.
  Json participants = voiceStateList(s, channelId);
  Json peers = Json::array();
  // People the seed puts in a room have no media of their own: no peer
  // connection is offered to them.
  for (const Json& r : participants)
    if (text(r, "user_id") != ctx.userId && member(r, "seeded") != true) peers.push_back(member(r, "user_id"));
  // A peer-to-peer room's session is named by its channel.
  Json reply = {{"id", utf8(channelId)},
                {"channel_id", utf8(channelId)},
                {"media_ownership_id", utf8(admission->ownershipId)},
                {"mode", peerToPeer ? "p2p" : "sfu"},
                {"self_id", utf8(ctx.userId)},
                {"limits", sessionLimits()},
                {"participants", std::move(participants)},
                {"peers", std::move(peers)},
                {"ice", iceServers()}};
  if (stage) reply["stage_role"] = record["stage_role"];
  // A media server session gets its address and token with the answer, so no second request is
  // needed. A plain voice channel has no stage role and may publish; a stage's audience may only
  // listen. A peer-to-peer client fetches these from the sfu-token route if the room moves later.
  if (reply["mode"] == "sfu") {
    reply["url"] = utf8(mediaServerUrl());
    reply["token"] = utf8(mediaServerToken(ctx.userId, text(member(record, "user"), "display_name"), channelId,
                                           text(record, "stage_role") != QLatin1String("audience"),
                                           QDateTime::currentSecsSinceEpoch()));
  }
  return Reply::json(reply);
}

// The caller's voice state in the channel the body names, with its session.
Json* ownVoiceState(RequestContext& ctx, QString* channelId) {
  // Two things must agree: the session, checked by ownership id, kind and channel, and the voice
  // state, which must lie in the same channel. channelId may be filled even when the result is
  // null, so callers use it only after testing the pointer.
  DevService& s = ctx.service;
  const QString named = text(ctx.body, "channel_id");
  if (!heldSession(s, ctx.userId, member(ctx.body, "media_ownership_id"), QStringLiteral("voice"), named))
    return nullptr;
  Json* record = voiceStateOf(s, ctx.userId, channelId);
  return record && *channelId == named ? record : nullptr;
}

Reply voiceStateRoute(RequestContext& ctx) {
  // The body is checked before the knob is consumed, so a malformed request doesn't use up one of
  // its counts.
  if (auto refused = badVoiceOwnership(ctx)) return *refused;
  DevService& s = ctx.service;
  // Has to come before the lookup: this same request then gets the 404, and no pointer to a voice
  // state is held across the release.
  if (s.knobs().consume(QStringLiteral("voice.lose_session"))) releaseMedia(s, ctx.userId);
  QString channelId;
  Json* record = ownVoiceState(ctx, &channelId);
  if (!record) return noVoiceSession();
  if (liveMediaRefused(s, ctx.userId, ctx.body))
    return Reply::error(403, QStringLiteral("guardian_live_required"),
                        QStringLiteral("A guardian's approval is needed for a camera or a screen."));
  // Flags change only when the body gives a boolean; missing or of another type, they keep their
  // value. The stored record stays untouched until the copy is published.
  Json updated = *record;
  for (const char* key : {"self_mute", "self_deaf", "video", "screen"})
    if (member(ctx.body, key).is_boolean()) updated[key] = member(ctx.body, key);
  // Read before "golive" is overwritten, since the comparison below needs the old value.
  const bool wasLive = !member(updated, "golive").is_null();
  // Unlike the flags, a missing "golive" isn't kept: {"self_mute": true} sent during a broadcast
  // ends it. A client that is live has to repeat the object with each update.
  updated["golive"] = member(ctx.body, "golive").is_object() ? member(ctx.body, "golive") : Json(nullptr);
  publishVoiceState(s, channelId, updated);
  // The extra event goes out only when a broadcast starts or ends. From null to an object the two
  // sides differ and it is sent; from one object to another they are equal, and only the first
  // event carries the change.
  if (wasLive != !member(updated, "golive").is_null())
    publishVoiceState(s, channelId, updated, QStringLiteral("GOLIVE_UPDATE"));
  return Reply::json(updated);
}

// Answers 204 whether or not a session was ended, so a client can repeat the request. No channel
// is passed to the lookup, as the body needn't name one.
Reply leaveRoute(RequestContext& ctx) {
  if (auto refused = badVoiceOwnership(ctx)) return *refused;
  DevService& s = ctx.service;
  const MediaSession* held =
      heldSession(s, ctx.userId, member(ctx.body, "media_ownership_id"), QStringLiteral("voice"));
  // Another device's session is not this request's to end.
  if (held && held->family == ctx.sessionFamily) releaseMedia(s, ctx.userId);
  return Reply::noContent();
}

Reply activityRoute(RequestContext& ctx) {
  if (auto refused = badVoiceOwnership(ctx)) return *refused;
  QString channelId;
  Json* record = ownVoiceState(ctx, &channelId);
  if (!record) return noVoiceSession();
  Json updated = *record;
  // Only a plain true means speaking; a missing or odd value counts as silence.
  updated["speaking"] = member(ctx.body, "speaking") == true;
  updated["activity_at"] = utf8(nowIso());
  // Goes out under its own event name, so clients can tell speech from a change of flags.
  publishVoiceState(ctx.service, channelId, updated, QStringLiteral("VOICE_ACTIVITY_UPDATE"));
  return Reply::noContent();
}

Reply thumbnailRoute(RequestContext& ctx) {
  QString channelId;
  Json* record = voiceStateOf(ctx.service, ctx.userId, &channelId);
  // The answer depends only on whether the caller has a broadcast running; the body isn't read.
  if (!record || member(*record, "golive").is_null()) return noVoiceSession();
  return Reply::noContent();
}

Reply voiceStatesRoute(RequestContext& ctx) {
  // Seeing the channel is enough to read the list; the reader needn't be in the room.
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  return Reply::json(voiceStateList(ctx.service, channel->id));
}

Reply stageRoute(RequestContext& ctx) {
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  auto body = requireObjectBody(ctx);
  if (!body) return body.refusal();
  DevService& s = ctx.service;
  if (text(*channel->record, "type") != QLatin1String("stage")) return Reply::notFound(QStringLiteral("Not a stage."));
  // The caller must hold a voice session on this very stage, a moderator acting on somebody else
  // included.
  if (!heldSession(s, ctx.userId, member(ctx.body, "media_ownership_id"), QStringLiteral("voice"), channel->id))
    return noVoiceSession();
  // Without "user_id" the action is about the caller. The target is then looked up on its own, and
  // must be on this stage as well.
  const QString target = member(ctx.body, "user_id").is_null() ? ctx.userId : text(ctx.body, "user_id");
  QString where;
  Json* record = voiceStateOf(s, target, &where);
  if (!record || where != channel->id) return Reply::notFound(QStringLiteral("Not on this stage."));
  // The permission is the caller's, not the target's.
  const bool moderator =
      holdsGuildPermission(s.store(), text(*channel->guild, "id"), ctx.userId, voice_bits::kModeration);
  const QString action = text(ctx.body, "action");
  Json updated = *record;
  // Each branch tests the action together with the right to it, so an unknown action and a missing
  // right both end in the 403 below. The usual path to speaking: a listener's "request" stores a
  // time, a moderator's "invite" stores another, and the listener's "accept" makes the role
  // "speaker". The first two steps leave the role alone.
  if (action == QLatin1String("request") && target == ctx.userId) {
    updated["stage_requested_at"] = utf8(nowIso());
  } else if (action == QLatin1String("cancel") && target == ctx.userId) {
    updated.erase("stage_requested_at");
    updated.erase("stage_invited_at");
  } else if (action == QLatin1String("accept") && target == ctx.userId) {
    // A raised hand isn't enough: without an invitation "accept" is refused. Both marks are
    // removed on success, so one invitation can't be accepted twice.
    if (member(updated, "stage_invited_at").is_null()) return Reply::forbidden(QStringLiteral("Nobody invited you."));
    updated["stage_role"] = "speaker";
    updated.erase("stage_requested_at");
    updated.erase("stage_invited_at");
  } else if (action == QLatin1String("invite") && moderator) {
    updated["stage_invited_at"] = utf8(nowIso());
  } else if (action == QLatin1String("audience") && (target == ctx.userId || moderator)) {
    // People may step down by themselves; moving someone else takes the moderation permission.
    updated["stage_role"] = "audience";
  } else {
    return Reply::forbidden(QStringLiteral("Missing permission."));
  }
  // Refusals return before this point, and they changed only a copy, so nothing of them reaches
  // the room.
  publishVoiceState(s, channel->id, updated);
  return Reply::json(updated);
}

// The member's voice state in a channel of the guild, for moderation.
Json* moderatedVoiceState(RequestContext& ctx, const QString& guildId, QString* channelId) {
  // The voice state is found by user alone, so the guild is compared afterwards. Otherwise a
  // moderator of one guild could change someone sitting in another guild's channel.
  Json* record = voiceStateOf(ctx.service, ctx.param(QStringLiteral("user_id")), channelId);
  if (!record || text(*record, "guild_id") != guildId) return nullptr;
  return record;
}

Reply moderateRoute(RequestContext& ctx) {
  auto guild = requireGuildPermission(ctx, voice_bits::kModeration);
  if (!guild) return guild.refusal();
  QString channelId;
  Json* record = moderatedVoiceState(ctx, guild->id, &channelId);
  if (!record) return Reply::notFound(QStringLiteral("Not in voice."));
  // Each flag is changed on its own: {"mute": true} leaves "server_deaf" as it is. The member's
  // own "self_mute" and "self_deaf" are separate fields and aren't touched.
  Json updated = *record;
  if (member(ctx.body, "mute").is_boolean()) updated["server_mute"] = member(ctx.body, "mute");
  if (member(ctx.body, "deaf").is_boolean()) updated["server_deaf"] = member(ctx.body, "deaf");
  publishVoiceState(ctx.service, channelId, updated);
  return Reply::json(updated);
}

Reply stopScreenRoute(RequestContext& ctx) {
  auto guild = requireGuildPermission(ctx, voice_bits::kModeration);
  if (!guild) return guild.refusal();
  QString channelId;
  Json* record = moderatedVoiceState(ctx, guild->id, &channelId);
  if (!record) return Reply::notFound(QStringLiteral("Not in voice."));
  // Ends the shared screen and the broadcast together and sets the block, all in one publish;
  // "video" stays as it was.
  Json updated = *record;
  updated["server_screen_blocked"] = true;
  updated["screen"] = false;
  updated["golive"] = nullptr;
  publishVoiceState(ctx.service, channelId, updated);
  return Reply::json(updated);
}

// Built from the request's own Host header, so the address has the same host and port the client
// used to reach the service.
QString soundAddress(const RequestContext& ctx, const QString& soundId) {
  return QStringLiteral("http://") + QString::fromLatin1(ctx.header("host")) + QLatin1String(DevService::kApiPrefix) +
         QStringLiteral("/soundboard/sounds/") + soundId;
}

// The seed's sounds ({"id", "name", "guild_id"}) of the guilds the user is in.
Json soundsOfGuild(RequestContext& ctx, const QString& guildId) {
  Json out = Json::array();
  Store& store = ctx.service.store();
  for (const Json& sound : member(store.doc(), "soundboard_sounds")) {
    const QString owner = text(sound, "guild_id");
    // An empty guildId means no filter by guild, but membership is checked in both cases. A sound
    // of a guild the caller isn't in is therefore left out even when that guild is asked for by
    // id.
    if ((!guildId.isEmpty() && owner != guildId) || !store.isMember(owner, ctx.userId)) continue;
    // The address is added to a copy, which keeps it out of the store's document.
    Json s = sound;
    s["url"] = utf8(soundAddress(ctx, text(sound, "id")));
    out.push_back(std::move(s));
  }
  return out;
}

Reply playSoundRoute(RequestContext& ctx) {
  DevService& s = ctx.service;
  const QString channelId = ctx.param(QStringLiteral("channel_id"));
  const QString soundId = text(ctx.body, "sound_id");
  VoiceServiceState& st = voiceService(s);
  // The held session decides who hears the sound. A voice session names the channel itself, so its
  // target is compared directly. A call session names a call, so the channel is taken from the
  // call's record.
  const auto held = st.sessions.find(ctx.userId);
  QStringList audience;
  if (held != st.sessions.end() && held->second.kind == QLatin1String("voice") && held->second.target == channelId) {
    // Seeded people and the caller are in this list too.
    for (const Json& r : st.voiceStates[channelId]) audience << text(r, "user_id");
  } else if (held != st.sessions.end() && held->second.kind == QLatin1String("call") &&
             st.calls.count(held->second.target) && st.calls[held->second.target].channelId == channelId) {
    audience = callAudience(st.calls[held->second.target]);
  } else {
    return noVoiceSession();
  }
  // A channel without a guild passes an empty id, which allows the sounds of any guild the caller
  // belongs to. In a guild's channel only that guild's sounds are known, and another guild's sound
  // gets the 404.
  Json* guild = guildOfChannel(s.store(), channelId);
  bool known = false;
  for (const Json& sound : soundsOfGuild(ctx, guild ? text(*guild, "id") : QString()))
    known = known || text(sound, "id") == soundId;
  if (!known) return Reply::notFound(QStringLiteral("Unknown sound."));
  s.gateway().dispatch(QStringLiteral("voice_sound"),
                       Json{{"channel_id", utf8(channelId)},
                            {"user_id", utf8(ctx.userId)},
                            {"sound_id", utf8(soundId)},
                            {"url", utf8(soundAddress(ctx, soundId))}},
                       audience);
  return Reply::noContent();
}

Reply soundboardRoute(RequestContext& ctx) {
  const QString channelId = ctx.queryValue(QStringLiteral("channel_id"));
  Store& store = ctx.service.store();
  if (!canSeeChannel(store, channelId, ctx.userId)) return Reply::notFound(QStringLiteral("Unknown channel."));
  Json* guild = guildOfChannel(store, channelId);
  QStringList guildIds;
  // In a guild's channel only that guild is offered; elsewhere, every guild the caller is in. This
  // matches what playSoundRoute accepts.
  if (guild) {
    guildIds << text(*guild, "id");
  } else {
    for (const Json& g : member(store.doc(), "guilds"))
      if (store.isMember(text(g, "id"), ctx.userId)) guildIds << text(g, "id");
  }
  Json guilds = Json::array();
  for (const QString& id : guildIds) {
    Json sounds = soundsOfGuild(ctx, id);
    // Guilds without sounds are left out, so the answer may hold an empty list.
    if (!sounds.empty()) guilds.push_back(Json{{"id", utf8(id)}, {"sounds", std::move(sounds)}});
  }
  return Reply::json(Json{{"guilds", std::move(guilds)}});
}

// A tenth of a second of a quiet tone, 8 kHz mono 16-bit.
Reply soundFileRoute(RequestContext& ctx) {
  // The id decides only between the 404 and the tone; all known sounds share the same samples.
  const QString id = ctx.param(QStringLiteral("sound_id"));
  bool known = false;
  for (const Json& sound : member(ctx.service.store().doc(), "soundboard_sounds"))
    known = known || text(sound, "id") == id;
  if (!known) return Reply::notFound(QStringLiteral("Unknown sound."));
  const int samples = 800;
  QByteArray wav;
  QDataStream out(&wav, QIODevice::WriteOnly);
  // WAV numbers are little-endian, while QDataStream writes big-endian unless told otherwise. The
  // tags go through writeRawData because the stream operator would put a length before the text.
  out.setByteOrder(QDataStream::LittleEndian);
  out.writeRawData("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 36 bytes of header plus 800 samples of 2 bytes
  // make 1636, in a file of 1644.
  out << quint32(36 + samples * 2);
  out.writeRawData("WAVEfmt ", 8);
  // The types fix the width of each field. In order: format block size 16, PCM, one channel, 8000
  // samples a second, 16000 bytes a second (8000 times 2), 2 bytes a frame, 16 bits a sample. A
  // change of rate or width has to be carried through all of them.
  out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(16000) << quint16(2) << quint16(16);
  out.writeRawData("data", 4);
  out << quint32(samples * 2);
  // A square wave: samples 0 to 7 are -800, 8 to 15 are 800, and so on. One period is 16 samples,
  // which at 8000 a second gives 500 Hz.
  for (int i = 0; i < samples; ++i) out << qint16((i / 8) % 2 ? 800 : -800);
  return Reply::raw(200, wav, "audio/wav");
}

Reply liveNowRoute(RequestContext& ctx) {
  auto user = requireUser(ctx);
  if (!user) return user.refusal();
  // The seed also keeps broadcasts that ended (the pulse's recent ones).
  Json lives = Json::array();
  for (const Json& live : member(ctx.service.store().doc(), "lives"))
    if (member(live, "live") == true) lives.push_back(live);
  return Reply::json(Json{{"lives", lives}});
}

RouteModule voiceRoutes("voice", [](DevService& s) {
  // The voice state is registered with the store before the routes that work on it.
  s.store().addArea<VoiceServiceState>();
  s.api("POST", "/voice/join", joinRoute);
  s.api("POST", "/voice/state", voiceStateRoute);
  s.api("POST", "/voice/leave", leaveRoute);
  s.api("POST", "/voice/activity", activityRoute);
  s.api("POST", "/voice/golive/thumbnail", thumbnailRoute);
  s.api("GET", "/channels/:channel_id/voice-states", voiceStatesRoute);
  s.api("POST", "/channels/:channel_id/stage", stageRoute);
  s.api("PATCH", "/guilds/:guild_id/members/:user_id/voice", moderateRoute);
  s.api("DELETE", "/guilds/:guild_id/members/:user_id/voice/screen", stopScreenRoute);
  s.api("POST", "/voice/channels/:channel_id/sound", playSoundRoute);
  s.api("GET", "/soundboard", soundboardRoute);
  s.api("GET", "/soundboard/sounds/:sound_id", soundFileRoute);
  s.api("GET", "/live/now", liveNowRoute);
});

}  // namespace

}  // namespace kivora::devservice
