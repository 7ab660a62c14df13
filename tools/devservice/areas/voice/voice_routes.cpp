// Who is in a voice channel, and what a client sends when it lets go of its
// media as it quits:
//   GET  /channels/:channel_id/voice-states   the channel's voice states: none yet, as nobody
//        joins voice here
//   POST /voice/leave             {"media_ownership_id"?}: leaves the voice
//        channel; 204, also when the caller was in none
//   POST /calls/:call_id/leave    {"media_ownership_id"?}: leaves a call
//   POST /voice/join, POST /calls, POST /calls/:call_id/accept: admissions of
//        a media session; none can be admitted yet (404)
//   POST /calls/:call_id/decline  the call is unknown (404)
//   GET  /calls/active            the caller's active calls: none
//   GET  /calls/ice               the ICE servers: none on loopback
//   POST /channels/:channel_id/stage, PATCH /guilds/:guild_id/members/:user_id/voice,
//   DELETE the same + "/screen", POST /voice/channels/:channel_id/sound:
//        act on someone in voice; nobody is (404)
//   POST /voice/state, POST /voice/activity, POST /voice/golive/thumbnail:
//        reports of a voice session; there is none (404)
//   GET  /soundboard?channel_id   the soundboard catalogue: no sounds
//   GET  /live/now                who is live: nobody
// The service holds no voice channels or calls yet, so every call id is
// unknown (404) and a leave has nothing to end; both still check the body,
// as the client's release of its media depends on the shape it sends.
#include "core/dev_service.h"
#include "core/guards.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

std::optional<Reply> badOwnership(const RequestContext& ctx) {
  if (!ctx.body.is_null() && !ctx.body.is_object()) return Reply::badRequest(QStringLiteral("A JSON object is required."));
  const Json& ownership = member(ctx.body, "media_ownership_id");
  if (!ownership.is_null() && !ownership.is_string())
    return Reply::badRequest(QStringLiteral("\"media_ownership_id\" must be a text."));
  return std::nullopt;
}

Reply leaveVoice(RequestContext& ctx) {
  if (auto refused = badOwnership(ctx)) return *refused;
  return Reply::noContent();
}

Reply leaveCall(RequestContext& ctx) {
  if (auto refused = badOwnership(ctx)) return *refused;
  return Reply::notFound(QStringLiteral("Unknown call."));
}

Reply voiceStates(RequestContext& ctx) {
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  return Reply::json(Json::array());
}

// No media session can be admitted yet: the client reads this 404 as the
// voice channel or call being unavailable.
Reply admit(RequestContext& ctx) {
  if (!ctx.body.is_null() && !ctx.body.is_object()) return Reply::badRequest(QStringLiteral("A JSON object is required."));
  return Reply::notFound(QStringLiteral("No media session is available."));
}

Reply activeCalls(RequestContext& ctx) {
  auto user = requireUser(ctx);
  if (!user) return user.refusal();
  return Reply::json(Json::array());
}

Reply iceServers(RequestContext& ctx) {
  auto user = requireUser(ctx);
  if (!user) return user.refusal();
  return Reply::json(Json{{"ice_servers", Json::array()}});
}

Reply unknownCall(RequestContext& ctx) {
  auto user = requireUser(ctx);
  if (!user) return user.refusal();
  return Reply::notFound(QStringLiteral("Unknown call."));
}

// Stage actions, moderation and sounds act on a voice session; there is none.
Reply nobodyInVoice(RequestContext& ctx) {
  auto user = requireUser(ctx);
  if (!user) return user.refusal();
  return Reply::notFound(QStringLiteral("Nobody is in voice there."));
}

Reply soundboard(RequestContext& ctx) {
  auto user = requireUser(ctx);
  if (!user) return user.refusal();
  return Reply::json(Json{{"guilds", Json::array()}});
}

Reply liveNow(RequestContext& ctx) {
  auto user = requireUser(ctx);
  if (!user) return user.refusal();
  return Reply::json(Json{{"lives", Json::array()}});
}

RouteModule voiceRoutes("voice", [](DevService& s) {
  s.api("POST", "/calls/:call_id/decline", unknownCall);
  s.api("GET", "/calls/active", activeCalls);
  s.api("GET", "/calls/ice", iceServers);
  s.api("POST", "/channels/:channel_id/stage", nobodyInVoice);
  s.api("PATCH", "/guilds/:guild_id/members/:user_id/voice", nobodyInVoice);
  s.api("DELETE", "/guilds/:guild_id/members/:user_id/voice/screen", nobodyInVoice);
  s.api("POST", "/voice/channels/:channel_id/sound", nobodyInVoice);
  s.api("POST", "/voice/state", nobodyInVoice);
  s.api("POST", "/voice/activity", nobodyInVoice);
  s.api("POST", "/voice/golive/thumbnail", nobodyInVoice);
  s.api("GET", "/soundboard", soundboard);
  s.api("GET", "/live/now", liveNow);
  s.api("GET", "/channels/:channel_id/voice-states", voiceStates);
  s.api("POST", "/voice/leave", leaveVoice);
  s.api("POST", "/calls/:call_id/leave", leaveCall);
  s.api("POST", "/voice/join", admit);
  s.api("POST", "/calls", admit);
  s.api("POST", "/calls/:call_id/accept", admit);
});

}  // namespace

}  // namespace kivora::devservice
