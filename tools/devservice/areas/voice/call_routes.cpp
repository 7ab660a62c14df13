// Direct calls in direct messages and groups, each a media session of its
// participants:
//   POST /calls            {"channel_id", "video"?, "transfer"?}: places a call
//        (the caller joined, the other recipients ringing, "CALL_CREATE" to
//        them); 409 "transfer_required" while another device holds a session
//   POST /calls/:call_id/accept   {"transfer"?}: joins it; answers the peers
//   POST /calls/:call_id/decline, POST /calls/:call_id/leave {"media_ownership_id"?}
//   GET  /calls/active     the calls the caller is part of
//   GET  /calls/ice        the ICE servers: none on loopback
// Participants hear "CALL_UPDATE"; a call with fewer than two people left
// ends with "CALL_END".
#include "areas/voice/voice_rules.h"
#include "core/dev_service.h"
#include "core/guards.h"
#include "core/route_module.h"
#include "store/community_rules.h"

namespace kivora::devservice {

namespace {

CallRecord* callOfCaller(RequestContext& ctx) {
  VoiceServiceState& st = voiceService(ctx.service);
  const auto found = st.calls.find(ctx.param(QStringLiteral("call_id")));
  if (found == st.calls.end()) return nullptr;
  for (const CallParticipant& p : found->second.participants)
    if (p.userId == ctx.userId) return &found->second;
  return nullptr;
}

CallParticipant* callParticipantOf(CallRecord& call, const QString& userId) {
  for (CallParticipant& p : call.participants)
    if (p.userId == userId) return &p;
  return nullptr;
}

Reply unknownCallReply() { return Reply::notFound(QStringLiteral("Unknown call.")); }

QStringList otherParticipants(const CallRecord& call, const QString& userId, const char* state) {
  QStringList out;
  for (const CallParticipant& p : call.participants)
    if (p.userId != userId && p.state == QLatin1String(state)) out << p.userId;
  return out;
}

Json callAdmissionReply(DevService& s, const CallRecord& call, const MediaSession& session, const QString& userId) {
  Json peers = Json::array();
  for (const QString& id : otherParticipants(call, userId, "joined")) peers.push_back(utf8(id));
  return Json{{"call", callJson(s, call)},
              {"media_ownership_id", utf8(session.ownershipId)},
              {"ice", iceServers()},
              {"peers", std::move(peers)}};
}

Reply placeCallRoute(RequestContext& ctx) {
  auto body = requireObjectBody(ctx);
  if (!body) return body.refusal();
  const QString channelId = text(ctx.body, "channel_id");
  ctx.params.insert(QStringLiteral("channel_id"), channelId);
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  if (channel->guild) return Reply::notFound(QStringLiteral("Calls take place in direct messages."));
  DevService& s = ctx.service;
  VoiceServiceState& st = voiceService(s);
  // A call running in the channel is joined instead of a second one. (Named
  // members rather than a structured binding: clang-tidy 16's optional-access
  // analysis crashes on this loop written with one.)
  for (auto& entry : st.calls) {
    const QString& id = entry.first;
    CallRecord& call = entry.second;
    if (call.ended || call.channelId != channelId) continue;
    Admission admission = admitMedia(ctx, QStringLiteral("call"), id, member(ctx.body, "transfer") == true);
    if (!admission) return admission.refusal();
    if (CallParticipant* p = callParticipantOf(call, ctx.userId)) p->state = QStringLiteral("joined");
    s.gateway().dispatch(QStringLiteral("CALL_UPDATE"), Json{{"call", callJson(s, call)}}, callAudience(call));
    return Reply::json(callAdmissionReply(s, call, *admission, ctx.userId));
  }
  const QString id = s.store().newId();
  Admission admission = admitMedia(ctx, QStringLiteral("call"), id, member(ctx.body, "transfer") == true);
  if (!admission) return admission.refusal();
  CallRecord call;
  call.id = id;
  call.channelId = channelId;
  call.callerId = ctx.userId;
  call.video = member(ctx.body, "video") == true;
  for (const QString& userId : s.store().channelAudience(channelId))
    call.participants.push_back(
        CallParticipant{userId, userId == ctx.userId ? QStringLiteral("joined") : QStringLiteral("ringing")});
  CallRecord& stored = st.calls[id] = call;
  s.gateway().dispatch(QStringLiteral("CALL_CREATE"),
                       Json{{"call", callJson(s, stored)}, {"author", s.store().publicUser(ctx.userId)}},
                       otherParticipants(stored, ctx.userId, "ringing"));
  return Reply::json(callAdmissionReply(s, stored, *admission, ctx.userId));
}

Reply acceptCallRoute(RequestContext& ctx) {
  CallRecord* call = callOfCaller(ctx);
  if (!call || call->ended) return unknownCallReply();
  DevService& s = ctx.service;
  Admission admission = admitMedia(ctx, QStringLiteral("call"), call->id, member(ctx.body, "transfer") == true);
  if (!admission) return admission.refusal();
  callParticipantOf(*call, ctx.userId)->state = QStringLiteral("joined");
  s.gateway().dispatch(QStringLiteral("CALL_UPDATE"), Json{{"call", callJson(s, *call)}}, callAudience(*call));
  return Reply::json(callAdmissionReply(s, *call, *admission, ctx.userId));
}

Reply declineCallRoute(RequestContext& ctx) {
  CallRecord* call = callOfCaller(ctx);
  if (!call || call->ended) return unknownCallReply();
  DevService& s = ctx.service;
  CallParticipant* p = callParticipantOf(*call, ctx.userId);
  if (p->state == QLatin1String("ringing")) p->state = QStringLiteral("declined");
  s.gateway().dispatch(QStringLiteral("CALL_UPDATE"), Json{{"call", callJson(s, *call)}}, callAudience(*call));
  endCallIfOver(s, *call);
  return Reply::noContent();
}

Reply leaveCallRoute(RequestContext& ctx) {
  if (!ctx.body.is_null() && !ctx.body.is_object())
    return Reply::badRequest(QStringLiteral("A JSON object is required."));
  const Json& ownership = member(ctx.body, "media_ownership_id");
  if (!ownership.is_null() && !ownership.is_string())
    return Reply::badRequest(QStringLiteral("\"media_ownership_id\" must be a text."));
  CallRecord* call = callOfCaller(ctx);
  if (!call) return unknownCallReply();
  DevService& s = ctx.service;
  // Only the device that holds the call leaves it: a device the call moved
  // away from quotes an ownership id that is no longer the session's.
  const MediaSession* held = heldSession(s, ctx.userId, ownership, QStringLiteral("call"), call->id);
  if (held && held->family == ctx.sessionFamily) releaseMedia(s, ctx.userId);
  return Reply::noContent();
}

Reply activeCallsRoute(RequestContext& ctx) {
  auto user = requireUser(ctx);
  if (!user) return user.refusal();
  Json out = Json::array();
  for (const auto& [id, call] : voiceService(ctx.service).calls) {
    if (call.ended) continue;
    for (const CallParticipant& p : call.participants)
      if (p.userId == ctx.userId) {
        out.push_back(callJson(ctx.service, call));
        break;
      }
  }
  return Reply::json(Json{{"calls", std::move(out)}});
}

Reply iceRoute(RequestContext& ctx) {
  auto user = requireUser(ctx);
  if (!user) return user.refusal();
  return Reply::json(iceServers());
}

RouteModule callRoutes("calls", [](DevService& s) {
  s.store().addArea<VoiceServiceState>();
  s.api("POST", "/calls", placeCallRoute);
  s.api("POST", "/calls/:call_id/accept", acceptCallRoute);
  s.api("POST", "/calls/:call_id/decline", declineCallRoute);
  s.api("POST", "/calls/:call_id/leave", leaveCallRoute);
  s.api("GET", "/calls/active", activeCallsRoute);
  s.api("GET", "/calls/ice", iceRoute);
});

}  // namespace

}  // namespace kivora::devservice
