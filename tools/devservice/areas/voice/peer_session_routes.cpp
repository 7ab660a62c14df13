// What the peers of a direct call or of a peer-to-peer voice room send the
// service besides joining and leaving:
//   POST /calls/:call_id/signal     {"to", "type", "media_ownership_id"?, "sdp" | "candidate"}:
//        relayed to "to" as "CALL_SIGNAL" with "call_id" and "from"; sender
//        and recipient must both have joined the call
//   POST /calls/:call_id/heartbeat  {"media_ownership_id"?}: counted
//   POST /calls/:call_id/stats      a statistics report: kept (the latest 64)
//   POST /calls/:call_id/escalate   the call moves to the media server: mode
//        "sfu", "CALL_UPDATE" to every participant; answers {"call"}
//   POST /calls/:call_id/sfu-token  {"url", "token", "limits"} of the call's room
//   POST /voice/p2p/:channel_id/signal, heartbeat, stats and GET .../ice: the
//        same for the members of a peer-to-peer room, with "VOICE_SIGNAL"
//        (which also names "channel_id"); its escalate and sfu-token are in
//        media_server_access.cpp
// The sender of a signal is always the signed-in user, and its ownership id
// the one of the session it holds. The knob "p2p.drop_signals_to" (a user id
// or a list of them) answers signals to those users without delivering them.
// Tests order a peer about with
//   POST /_dev/p2p/signal  {"call_id" | "channel_id", "from", "to", "type": "restart" | "bye"}
#include <QDateTime>

#include "areas/voice/media_server_access.h"
#include "areas/voice/voice_rules.h"
#include "core/dev_service.h"
#include "core/guards.h"
#include "core/route_module.h"
#include "store/community_rules.h"

namespace kivora::devservice {

namespace {

// An SDP of a call with four sections is a few kilobytes; this bounds what
// one signal may make the service hold and relay.
constexpr qsizetype kMaxSdp = qsizetype(256) * 1024;
constexpr qsizetype kMaxCandidate = 4096;

// A direct call or a peer-to-peer voice room, as its signalling sees it.
struct PeerRoom {
  bool call = true;
  QString id;
  QString channelId;
  QStringList members;

  QString logKey() const { return (call ? QStringLiteral("call:") : QStringLiteral("voice:")) + id; }
  QString signalEvent() const { return call ? QStringLiteral("CALL_SIGNAL") : QStringLiteral("VOICE_SIGNAL"); }
  QString sessionKind() const { return call ? QStringLiteral("call") : QStringLiteral("voice"); }
};

std::optional<PeerRoom> peerCallRoom(DevService& s, const QString& callId) {
  VoiceServiceState& st = voiceService(s);
  const auto found = st.calls.find(callId);
  if (found == st.calls.end() || found->second.ended) return std::nullopt;
  PeerRoom room{true, callId, found->second.channelId, {}};
  for (const CallParticipant& p : found->second.participants)
    if (p.state == QLatin1String("joined")) room.members << p.userId;
  return room;
}

std::optional<PeerRoom> peerVoiceRoom(DevService& s, const QString& channelId) {
  VoiceServiceState& st = voiceService(s);
  const auto found = st.voiceStates.find(channelId);
  if (found == st.voiceStates.end() || found->second.empty()) return std::nullopt;
  PeerRoom room{false, channelId, channelId, {}};
  // People the seed puts in a room have no media: they are no peers.
  for (const Json& r : found->second)
    if (member(r, "seeded") != true) room.members << text(r, "user_id");
  if (room.members.isEmpty()) return std::nullopt;
  return room;
}

// The room of the route, when the caller is one of its members.
Checked<PeerRoom> requirePeerRoom(RequestContext& ctx, bool call) {
  auto user = requireUser(ctx);
  if (!user) return user.refusal();
  std::optional<PeerRoom> room = call ? peerCallRoom(ctx.service, ctx.param(QStringLiteral("call_id")))
                                      : peerVoiceRoom(ctx.service, ctx.param(QStringLiteral("channel_id")));
  if (!room || !room->members.contains(ctx.userId))
    return Reply::notFound(call ? QStringLiteral("Not in this call.") : QStringLiteral("Not in this voice channel."));
  return *room;
}

// The ownership id of the session the user holds in the room, empty when
// it holds none there.
QString heldOwnership(DevService& s, const QString& userId, const PeerRoom& room) {
  const MediaSession* held = heldSession(s, userId, Json(nullptr), room.sessionKind(), room.id);
  return held ? held->ownershipId : QString();
}

bool signalsDroppedFor(DevService& s, const QString& userId) {
  const Json& knob = s.knobs().value(QStringLiteral("p2p.drop_signals_to"));
  if (knob.is_string()) return text(knob) == userId;
  if (!knob.is_array()) return false;
  for (const Json& id : knob)
    if (text(id) == userId) return true;
  return false;
}

void deliverPeerSignal(DevService& s, const PeerRoom& room, const QString& to, Json data) {
  PeerSessionLog& log = voiceService(s).peerLogs[room.logKey()];
  if (signalsDroppedFor(s, to)) {
    ++log.droppedSignals;
    return;
  }
  ++log.relayedSignals;
  s.gateway().dispatch(room.signalEvent(), std::move(data), QStringList{to});
}

Json peerSignalHead(const PeerRoom& room, const QString& from, const QString& type) {
  Json data = {{"call_id", utf8(room.id)}};
  if (!room.call) data["channel_id"] = utf8(room.channelId);
  data["from"] = utf8(from);
  data["type"] = utf8(type);
  return data;
}

// The candidate as it is relayed: its three known fields, each checked.
std::optional<Json> checkedCandidate(const Json& given) {
  if (!given.is_object()) return std::nullopt;
  const Json& line = member(given, "candidate");
  const Json& mid = member(given, "sdpMid");
  const Json& index = member(given, "sdpMLineIndex");
  if (!line.is_string() || text(line).size() > kMaxCandidate) return std::nullopt;
  if (!mid.is_null() && (!mid.is_string() || text(mid).size() > 64)) return std::nullopt;
  if (!index.is_null() && (!index.is_number_integer() || index.get<qint64>() < 0 || index.get<qint64>() > 64))
    return std::nullopt;
  Json out = {{"candidate", line}};
  if (!mid.is_null()) out["sdpMid"] = mid;
  if (!index.is_null()) out["sdpMLineIndex"] = index;
  return out;
}

Reply peerSignal(RequestContext& ctx, bool call) {
  auto room = requirePeerRoom(ctx, call);
  if (!room) return room.refusal();
  if (!ctx.body.is_object()) return Reply::badRequest(QStringLiteral("A JSON object is required."));
  DevService& s = ctx.service;
  const QString to = text(ctx.body, "to");
  if (to.isEmpty() || to == ctx.userId || !room->members.contains(to))
    return Reply::forbidden(QStringLiteral("The recipient is not in this session."));
  const QString type = text(ctx.body, "type");
  if (type != QLatin1String("offer") && type != QLatin1String("answer") && type != QLatin1String("ice"))
    return Reply::badRequest(QStringLiteral("\"type\" must be \"offer\", \"answer\" or \"ice\"."));
  const Json& ownership = member(ctx.body, "media_ownership_id");
  if (!ownership.is_null() && !ownership.is_string())
    return Reply::badRequest(QStringLiteral("\"media_ownership_id\" must be a text."));
  const QString held = heldOwnership(s, ctx.userId, *room);
  // A device the session moved away from speaks for it no more.
  if (ownership.is_string() && text(ownership) != held)
    return Reply::error(409, QStringLiteral("conflict"),
                        QStringLiteral("This device no longer holds the media session."));

  Json data = peerSignalHead(*room, ctx.userId, type);
  if (!held.isEmpty()) data["media_ownership_id"] = utf8(held);
  if (type == QLatin1String("ice")) {
    std::optional<Json> candidate = checkedCandidate(member(ctx.body, "candidate"));
    if (!candidate) return Reply::badRequest(QStringLiteral("\"candidate\" must be a candidate object."));
    data["candidate"] = std::move(*candidate);
  } else {
    const Json& sdp = member(ctx.body, "sdp");
    if (!sdp.is_string() || text(sdp).isEmpty() || text(sdp).size() > kMaxSdp)
      return Reply::badRequest(QStringLiteral("\"sdp\" must be a session description."));
    data["sdp"] = sdp;
  }
  deliverPeerSignal(s, *room, to, std::move(data));
  return Reply::noContent();
}

Reply peerHeartbeat(RequestContext& ctx, bool call) {
  auto room = requirePeerRoom(ctx, call);
  if (!room) return room.refusal();
  if (!ctx.body.is_null() && !ctx.body.is_object())
    return Reply::badRequest(QStringLiteral("A JSON object is required."));
  const Json& ownership = member(ctx.body, "media_ownership_id");
  if (!ownership.is_null() && !ownership.is_string())
    return Reply::badRequest(QStringLiteral("\"media_ownership_id\" must be a text."));
  ++voiceService(ctx.service).peerLogs[room->logKey()].heartbeats[ctx.userId];
  return Reply::noContent();
}

Reply peerStats(RequestContext& ctx, bool call) {
  auto room = requirePeerRoom(ctx, call);
  if (!room) return room.refusal();
  if (!ctx.body.is_object()) return Reply::badRequest(QStringLiteral("A JSON object is required."));
  std::deque<Json>& kept = voiceService(ctx.service).peerLogs[room->logKey()].stats;
  kept.push_back(Json{{"user_id", utf8(ctx.userId)}, {"at", utf8(nowIso())}, {"report", ctx.body}});
  while (kept.size() > PeerSessionLog::kStatsKept) kept.pop_front();
  return Reply::noContent();
}

Reply callEscalateRoute(RequestContext& ctx) {
  auto room = requirePeerRoom(ctx, true);
  if (!room) return room.refusal();
  DevService& s = ctx.service;
  CallRecord& call = voiceService(s).calls[room->id];
  const bool moved = call.mode != QLatin1String("sfu");
  call.mode = QStringLiteral("sfu");
  const Json wire = callJson(s, call);
  // Everybody hears of the move once; asking again only answers.
  if (moved) s.gateway().dispatch(QStringLiteral("CALL_UPDATE"), Json{{"call", wire}}, callAudience(call));
  return Reply::json(Json{{"call", wire}});
}

Reply callSfuTokenRoute(RequestContext& ctx) {
  auto room = requirePeerRoom(ctx, true);
  if (!room) return room.refusal();
  const QString name = text(ctx.service.store().publicUser(ctx.userId), "display_name");
  return Reply::json(Json{{"url", utf8(mediaServerUrl())},
                          {"token", utf8(mediaServerToken(ctx.userId, name, QStringLiteral("call-") + room->id, true,
                                                          QDateTime::currentSecsSinceEpoch()))},
                          {"limits", sessionLimits()}});
}

Reply voiceIceRoute(RequestContext& ctx) {
  auto room = requirePeerRoom(ctx, false);
  if (!room) return room.refusal();
  return Reply::json(iceServers());
}

// A "restart" or "bye" as the service would send it.
Reply adminPeerSignalRoute(RequestContext& ctx) {
  if (!ctx.body.is_object()) return Reply::badRequest(QStringLiteral("An object is required."));
  DevService& s = ctx.service;
  const bool call = !member(ctx.body, "call_id").is_null();
  std::optional<PeerRoom> room =
      call ? peerCallRoom(s, text(ctx.body, "call_id")) : peerVoiceRoom(s, text(ctx.body, "channel_id"));
  if (!room) return Reply::notFound(QStringLiteral("No such session."));
  const QString type = text(ctx.body, "type");
  if (type != QLatin1String("restart") && type != QLatin1String("bye"))
    return Reply::badRequest(QStringLiteral("\"type\" must be \"restart\" or \"bye\"."));
  const QString from = text(ctx.body, "from");
  const QString to = text(ctx.body, "to");
  if (!room->members.contains(from) || !room->members.contains(to) || from == to)
    return Reply::badRequest(QStringLiteral("\"from\" and \"to\" must be two members of the session."));
  Json data = peerSignalHead(*room, from, type);
  const QString held = heldOwnership(s, from, *room);
  if (!held.isEmpty()) data["media_ownership_id"] = utf8(held);
  deliverPeerSignal(s, *room, to, std::move(data));
  return Reply::noContent();
}

RouteModule peerSessionRoutes("voice-peer-sessions", [](DevService& s) {
  s.store().addArea<VoiceServiceState>();
  s.api("POST", "/calls/:call_id/signal", [](RequestContext& ctx) { return peerSignal(ctx, true); });
  s.api("POST", "/calls/:call_id/heartbeat", [](RequestContext& ctx) { return peerHeartbeat(ctx, true); });
  s.api("POST", "/calls/:call_id/stats", [](RequestContext& ctx) { return peerStats(ctx, true); });
  s.api("POST", "/calls/:call_id/escalate", callEscalateRoute);
  s.api("POST", "/calls/:call_id/sfu-token", callSfuTokenRoute);
  s.api("POST", "/voice/p2p/:channel_id/signal", [](RequestContext& ctx) { return peerSignal(ctx, false); });
  s.api("POST", "/voice/p2p/:channel_id/heartbeat", [](RequestContext& ctx) { return peerHeartbeat(ctx, false); });
  s.api("POST", "/voice/p2p/:channel_id/stats", [](RequestContext& ctx) { return peerStats(ctx, false); });
  s.api("GET", "/voice/p2p/:channel_id/ice", voiceIceRoute);
  s.route("POST", "/_dev/p2p/signal", adminPeerSignalRoute, Access::Admin);
});

}  // namespace

}  // namespace kivora::devservice
