/*
 * Pairs each shared screen with its audio by comparing stream names, and leaves a screen unpaired
 * when the match is ambiguous. Lone unnamed tracks are paired at once; otherwise an exact name
 * match is tried before a match by group. A last pass removes pairs that share an audio.
 */
#include "services/voice/voice_publications.h"

#include <QSet>

namespace kivora {

QString streamSuffix(TrackSource source) {
  switch (source) {
    case TrackSource::ScreenShareAudio:
      return QStringLiteral("screenshare_audio");
    case TrackSource::Camera:
    case TrackSource::Microphone:
    case TrackSource::ScreenShare:
      return QStringLiteral("screenshare_video");
    case TrackSource::Unknown:
      break;
  }
  return {};
}

// A ScreenShare named "abcscreenshare_video" and a ScreenShareAudio named "abcscreenshare_audio"
// both give "sdk:abc". A name that is nothing but the suffix keeps its "signal:" form, so no group
// has an empty base.
QString publicationGroup(const PublicationInfo& p) {
  const QString& s = p.signalledStream;
  if (s.isEmpty()) return p.mediaStreamId;
  const QString suffix = streamSuffix(p.source);
  if (!suffix.isEmpty() && s.endsWith(suffix) && s.size() > suffix.size()) {
    return QStringLiteral("sdk:") + s.left(s.size() - suffix.size());
  }
  return QStringLiteral("signal:") + s;
}

QHash<QString, QString> screenAudioBindings(const std::vector<PublicationInfo>& publications) {
  std::vector<const PublicationInfo*> screens, audios;
  for (const PublicationInfo& p : publications) {
    if (p.source == TrackSource::ScreenShare) screens.push_back(&p);
    if (p.source == TrackSource::ScreenShareAudio) audios.push_back(&p);
  }
  QHash<QString, QString> pairs;
  if (screens.size() == 1 && audios.size() == 1 && screens[0]->signalledStream.isEmpty() &&
      audios[0]->signalledStream.isEmpty()) {
    pairs.insert(screens[0]->sid, audios[0]->sid);
    return pairs;
  }
  auto countScreens = [&](auto pred) {
    int n = 0;
    for (const PublicationInfo* v : screens) n += pred(*v) ? 1 : 0;
    return n;
  };
  // Null means either no match or more than one; callers treat both as unpaired.
  auto onlyAudio = [&](auto pred) -> const PublicationInfo* {
    const PublicationInfo* found = nullptr;
    for (const PublicationInfo* a : audios) {
      if (!pred(*a)) continue;
      if (found) return nullptr;
      found = a;
    }
    return found;
  };
  for (const PublicationInfo* v : screens) {
    const QString& s = v->signalledStream;
    if (!s.isEmpty() && countScreens([&](const PublicationInfo& x) { return x.signalledStream == s; }) == 1) {
      if (const PublicationInfo* a = onlyAudio([&](const PublicationInfo& x) { return x.signalledStream == s; })) {
        pairs.insert(v->sid, a->sid);
        continue;
      }
    }
    const QString g = publicationGroup(*v);
    // Two publications with neither name nor track would otherwise match on the empty group.
    if (g.isEmpty()) continue;
    if (countScreens([&](const PublicationInfo& x) { return publicationGroup(x) == g; }) != 1) continue;
    if (const PublicationInfo* a = onlyAudio([&](const PublicationInfo& x) { return publicationGroup(x) == g; })) {
      pairs.insert(v->sid, a->sid);
    }
  }
  // Exact and group matching can reach the same audio: with audio "xscreenshare_audio", a screen
  // of that same name matches exactly while "xscreenshare_video" matches through "sdk:x". Counting
  // before removing drops both pairs, not just the later one.
  QHash<QString, int> uses;
  for (const QString& audio : pairs) uses[audio] += 1;
  pairs.removeIf([&](const auto& e) { return uses.value(e.value()) > 1; });
  return pairs;
}

}  // namespace kivora
