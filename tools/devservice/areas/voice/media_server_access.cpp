// Moving a peer-to-peer voice room to the media server:
//   POST /voice/p2p/:channel_id/escalate    the caller's room goes to the media server
//        ("VOICE_TRANSPORT_UPDATE" with mode "sfu" to the room)
//   POST /voice/p2p/:channel_id/sfu-token   {"url", "token", "limits"} for that room
#include "areas/voice/media_server_access.h"

#include <QDateTime>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QtGlobal>

#include "areas/voice/voice_rules.h"
#include "areas/voice/voice_state.h"
#include "core/dev_service.h"
#include "core/guards.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

// The secret is made for each run; a test media server started beside the
// service shares it through a file only the two read
// ($KIVORA_DEV_MEDIA_SERVER_SECRET_FILE: at least 16 bytes as hex).
const QByteArray& runSecret() {
  // A function-local static is initialised once, at the first call, so signing and checking use
  // the same key for the whole run, even if the file changes later.
  static const QByteArray secret = [] {
    const QString shared = qEnvironmentVariable("KIVORA_DEV_MEDIA_SERVER_SECRET_FILE");
    if (!shared.isEmpty()) {
      QFile file(shared);
      // At most 4096 bytes are read and decoded as hex: 32 hex digits give 16 bytes, just enough
      // to pass the check below. A file that can't be opened gives an empty array and ends in the
      // same warning as one that is too short.
      QByteArray bytes = file.open(QIODevice::ReadOnly) ? QByteArray::fromHex(file.read(4096).trimmed()) : QByteArray();
      if (bytes.size() >= 16) return bytes;
      qWarning(
          "kivora-devservice: the media server's secret file holds no usable secret; tokens get a secret of "
          "their own");
    }
    QByteArray bytes(32, Qt::Uninitialized);
    // bounded(256) yields 0 to 255, so each byte can take every value.
    for (char& c : bytes) c = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return bytes;
  }();
  return secret;
}

// Tokens need the URL alphabet without "=" padding. It has no dot either, so the dots that join a
// token's parts can't occur inside one.
QByteArray base64Url(const QByteArray& bytes) {
  return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// HMAC-SHA256 over the two encoded parts and the dot between them. The 32 bytes of the hash become
// 43 characters. Making and checking a token both go through here, so they can't drift apart.
QByteArray signature(const QByteArray& signingInput) {
  return base64Url(QMessageAuthenticationCode::hash(signingInput, runSecret(), QCryptographicHash::Sha256));
}

// Uses find, not the index operator, so asking about an unknown channel adds no empty room. The
// pointer refers to the stored record and holds only as long as that list isn't changed.
const Json* ownVoiceStateIn(DevService& s, const QString& channelId, const QString& userId) {
  const auto& states = voiceService(s).voiceStates;
  const auto list = states.find(channelId);
  if (list == states.end()) return nullptr;
  for (const Json& r : list->second)
    if (text(r, "user_id") == userId) return &r;
  return nullptr;
}

// The caller must be in the channel's voice room.
Checked<const Json*> requireVoiceMember(RequestContext& ctx) {
  // Comes first because the lookup below relies on ctx.userId.
  auto user = requireUser(ctx);
  if (!user) return user.refusal();
  const Json* state = ownVoiceStateIn(ctx.service, ctx.param(QStringLiteral("channel_id")), ctx.userId);
  if (!state) return Reply::notFound(QStringLiteral("Not in this voice channel."));
  return state;
}

// The room stays on the media server until it empties; its members hear of
// the move once as "VOICE_TRANSPORT_UPDATE".
Reply escalateRoute(RequestContext& ctx) {
  auto state = requireVoiceMember(ctx);
  if (!state) return state.refusal();
  DevService& s = ctx.service;
  const QString channelId = ctx.param(QStringLiteral("channel_id"));
  // The index operator makes an empty mode for a room that has none, and the reference then writes
  // to the stored value. "moved" has to be read before the overwrite: a first call finds "" and
  // tells the room, a second finds "sfu" and only answers.
  QString& mode = voiceService(s).roomModes[channelId];
  const bool moved = mode != QLatin1String("sfu");
  mode = QStringLiteral("sfu");
  const Json room = {{"id", utf8(channelId)}, {"channel_id", utf8(channelId)}, {"mode", "sfu"}};
  if (moved) {
    QStringList members;
    // People the seed puts in a room have no media to move.
    for (const Json& r : voiceService(s).voiceStates[channelId])
      if (member(r, "seeded") != true) members << text(r, "user_id");
    s.gateway().dispatch(QStringLiteral("VOICE_TRANSPORT_UPDATE"), room, members);
  }
  return Reply::json(Json{{"mode", "sfu"}, {"call", room}});
}

// Asking for a token doesn't change the room's mode. The right to publish comes from the caller's
// voice state at this moment: only the stage role "audience" loses it, and a role changed later
// shows in the next token, not in this one.
Reply sfuTokenRoute(RequestContext& ctx) {
  auto state = requireVoiceMember(ctx);
  if (!state) return state.refusal();
  const QString channelId = ctx.param(QStringLiteral("channel_id"));
  const QString name = text(member(**state, "user"), "display_name");
  const bool audience = text(**state, "stage_role") == QLatin1String("audience");
  return Reply::json(Json{
      {"url", utf8(mediaServerUrl())},
      {"token", utf8(mediaServerToken(ctx.userId, name, channelId, !audience, QDateTime::currentSecsSinceEpoch()))},
      {"limits", sessionLimits()}});
}

RouteModule mediaServerRoutes("voice-media-server", [](DevService& s) {
  s.api("POST", "/voice/p2p/:channel_id/escalate", escalateRoute);
  s.api("POST", "/voice/p2p/:channel_id/sfu-token", sfuTokenRoute);
});

}  // namespace

// The comparison is exact, so "SFU" doesn't count.
bool mediaServerOnly() { return qEnvironmentVariable("KIVORA_DEV_VOICE_MODE") == QLatin1String("sfu"); }

QString mediaServerUrl() {
  const QString configured = qEnvironmentVariable("KIVORA_DEV_MEDIA_SERVER_URL");
  return configured.isEmpty() ? QStringLiteral("ws://127.0.0.1:7880") : configured;
}

// The time is passed in, so the same arguments and secret give the same token. It lasts six hours:
// with nowSeconds 1000000, "exp" is 1021600. Without canPublish the person can still join, listen
// and send data. An empty name is replaced by the identity.
QString mediaServerToken(const QString& identity, const QString& name, const QString& room, bool canPublish,
                         qint64 nowSeconds) {
  const Json header{{"alg", "HS256"}, {"typ", "JWT"}};
  const Json claims{{"iss", "kivora-dev"},
                    {"sub", utf8(identity)},
                    {"name", utf8(name.isEmpty() ? identity : name)},
                    {"nbf", nowSeconds},
                    {"exp", nowSeconds + qint64(6) * 3600},
                    {"video",
                     {{"room", utf8(room)},
                      {"roomJoin", true},
                      {"canSubscribe", true},
                      {"canPublish", canPublish},
                      {"canPublishData", true}}}};
  // The signature covers these exact encoded bytes, so the text is built once and used both for
  // signing and for the token.
  const QByteArray input =
      base64Url(QByteArray::fromStdString(header.dump())) + '.' + base64Url(QByteArray::fromStdString(claims.dump()));
  return QString::fromLatin1(input + '.' + signature(input));
}

// Signs the first two parts again and compares the result with the third; the payload is decoded
// only after they match. The algorithm named in the header is not consulted: the check is HS256
// whatever it says.
Json verifiedMediaServerClaims(const QString& token) {
  const QList<QByteArray> parts = token.toLatin1().split('.');
  if (parts.size() != 3) return nullptr;
  const QByteArray input = parts[0] + '.' + parts[1];
  if (signature(input) != parts[2]) return nullptr;
  // With exceptions turned off, broken JSON gives a discarded value instead of a throw. That is no
  // object, so it ends as null like any other payload that isn't one.
  const Json claims =
      Json::parse(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding).toStdString(), nullptr, false);
  return claims.is_object() ? claims : Json(nullptr);
}

}  // namespace kivora::devservice
