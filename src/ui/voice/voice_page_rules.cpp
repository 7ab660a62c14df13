/*
 * Turns voice-room state into plain values that can be compared or drawn, with no widgets and
 * nothing kept between calls. Participants become comparable records, three ids become one key, a
 * page width becomes a panel width, and a set of flags becomes the ordered rows of the control
 * bar. VoiceRoomView::syncBar matches those rows to its widgets by id, so an id changed here must
 * change there too.
 */
#include "ui/voice/voice_page_rules.h"

#include <QtGlobal>

namespace kivora {

namespace {

template <typename Publication>
VoicePublicationKey publicationKey(const Publication& p) {
  // The track is left empty here: voiceParticipantSnapshot fills it in for publications, while
  // pending ones keep it empty.
  return {p.sid, {}, p.watched, p.screen, p.audioSid, p.name};
}

QString orNull(const QString& id) { return id.isEmpty() ? QStringLiteral("null") : id; }

}  // namespace

std::vector<VoiceParticipantKey> voiceParticipantSnapshot(const std::vector<VoicePerson>& people) {
  std::vector<VoiceParticipantKey> out;
  out.reserve(people.size());
  for (const VoicePerson& p : people) {
    // Values are matched to VoiceParticipantKey's fields by position. Several neighbours are
    // strings, so swapping two would still compile and put a value in the wrong field.
    VoiceParticipantKey k{p.id,       p.name,     p.speaking, p.level,         p.muted,         p.cameraTrack,
                          p.cameraStream, p.screenTrack, p.stream, p.streamId, p.screenId, p.screenWatched,
                          p.screenAudio,  p.quality,  {},         {}};
    for (const VoicePublication& pub : p.publications) {
      VoicePublicationKey key = publicationKey(pub);
      key.track = pub.track;
      k.publications.push_back(std::move(key));
    }
    for (const PendingVoicePublication& pub : p.pendingPublications) k.pending.push_back(publicationKey(pub));
    out.push_back(std::move(k));
  }
  return out;
}

QString voiceSelectKey(const QString& guildId, const QString& channelId, const QString& roomId) {
  return orNull(guildId) + QLatin1Char(':') + orNull(channelId) + QLatin1Char(':') + orNull(roomId);
}

VoiceChatLayout voiceChatLayout(int pageWidth) {
  if (pageWidth < 600) return {pageWidth, false};
  // 38% of 600 is 228, raised to 280; of 800 it is 304, kept; of 1000 it is 380, cut to 360.
  return {qBound(280, int(pageWidth * 0.38), 360), true};
}

std::vector<VoiceBarControl> voiceControlBar(const VoiceBarInputs& in) {
  // Being in the stage audience disables mute and goLive but hides sources. share stays enabled
  // while sharing, so it can still be stopped.
  const bool mayPublish = !in.stageAudience;
  const auto control = [](const char* id, bool shown, bool enabled = true, bool active = false,
                          const char* value = "") {
    return VoiceBarControl{QString::fromLatin1(id), shown, enabled, active, QString::fromLatin1(value)};
  };
  return {
      control("microphoneUnavailable", in.microphoneError),
      control("guardian", in.teen && !in.videoAllowed),
      control("reportStream", !in.streamerId.isEmpty() && in.streamerId != in.selfId),
      control("popOutCall", true),
      control("audioOptions", true),
      control("mute", true, mayPublish, in.muted, in.muted ? "microphoneOff" : "microphoneOn"),
      control("deafen", true, true, in.deafened, in.deafened ? "deafenedOn" : "deafenedOff"),
      // A camera that is on can always be turned off, even when video is no
      // longer allowed.
      control("camera", true, mayPublish && (in.videoAllowed || in.video), in.video, in.video ? "cameraOn" : "cameraOff"),
      control("switchCamera", in.phoneTheme && in.video, true, false, "frontCamera"),
      control("share", true, in.sharing || (in.videoAllowed && mayPublish), in.sharing),
      control("sources", !in.phoneTheme && in.videoAllowed && mayPublish),
      control("goLive", !in.phoneTheme, in.videoAllowed && mayPublish),
      control("leaveCall", true),
  };
}

QString voiceStreamerId(const std::vector<VoicePerson>& people, const std::optional<Json>& liveState) {
  for (const VoicePerson& p : people)
    if (!p.screenTrack.isEmpty() || !p.stream.isEmpty()) return p.id;
  if (!liveState) return {};
  // The nested user's id wins; the flat user_id is used only when that one is empty.
  const QString id = stringAt(field(*liveState, "user"), "id");
  return id.isEmpty() ? stringAt(*liveState, "user_id") : id;
}

}  // namespace kivora
