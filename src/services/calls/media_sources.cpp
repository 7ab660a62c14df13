/*
 * Builds the announcement of the local tracks, carries it in an SDP, and keeps what one remote
 * peer announced in return. object() makes the JSON and sdpWithSources() writes it into an SDP;
 * announcedInSdp() and readChannelText() decode what arrives. PeerMediaSources::accept() checks an
 * announcement whole before it stores anything, and kindOf(), screens() and announces() answer
 * from that stored state.
 */
#include "services/calls/media_sources.h"

#include <QByteArray>
#include <QRegularExpression>

#include "model/base64url.h"

namespace kivora {

namespace media_sources {

namespace {

Json sourceIdList(const QStringList& ids) {
  Json out = Json::array();
  for (const QString& id : ids) out.push_back(id.toStdString());
  return out;
}

// The length is that of the decoded QString, so it counts UTF-16 units and not bytes.
bool sourceIdText(const Json& value) {
  if (!value.is_string()) return false;
  const qsizetype length = string(value).size();
  return length >= 1 && length <= kMaxIdLength;
}

bool knownSourceKind(const Json& value) {
  return isText(value, "camera") || isText(value, "screen") || isText(value, "screen_audio");
}

// The text parsed as one JSON object; none otherwise. Bytes that are not
// UTF-8 read as nothing rather than as a guess.
std::optional<Json> sourcesObjectOfUtf8(const QByteArray& bytes) {
  // fromUtf8 puts a replacement character where bytes are malformed, so encoding the text again
  // gives different bytes and exposes them.
  if (QString::fromUtf8(bytes).toUtf8() != bytes) return std::nullopt;
  Json value = parseJson(bytes);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

}  // namespace

Json object(const LocalMediaSources& local) {
  Json sources = Json::object();
  // The track id is the key, so an id listed under two kinds keeps the later one: screen over
  // camera, screen audio over both.
  for (const QString& id : local.cameraVideo) sources[id.toStdString()] = "camera";
  for (const QString& id : local.screenVideo) sources[id.toStdString()] = "screen";
  for (const QString& id : local.screenAudio) sources[id.toStdString()] = "screen_audio";
  Json out = Json::object();
  out["screen_watch_protocol"] = 1;
  out["screen_watch"] = sourceIdList(local.watchedScreens);
  out["screen_save_data"] = local.saveData;
  out["media_sources"] = std::move(sources);
  out["microphone_tracks"] = sourceIdList(local.microphone);
  return out;
}

QString sdpWithSources(const QString& sdp, const Json& sources) {
  const QByteArray json = QByteArray::fromStdString(dumpJson(sources));
  // The line is written with padding, as every reader of it expects.
  const QString line = QString::fromLatin1(kSdpPrefix) +
                       QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding)) + QStringLiteral("\r\n");
  // The search finds the newline before "m=", so the index moves on by one to insert at the line's
  // start. In "v=0\r\nm=audio" it finds 4 and inserts at 5. An SDP that opens with "m=" has no
  // newline to step over and keeps 0.
  qsizetype media = sdp.startsWith(QLatin1String("m=")) ? 0 : sdp.indexOf(QLatin1String("\nm="));
  if (media < 0) return sdp + QStringLiteral("\r\n") + line;
  if (media > 0) ++media;
  QString out = sdp;
  out.insert(media, line);
  return out;
}

std::optional<Json> announcedInSdp(const QString& sdp) {
  const QLatin1String prefix(kSdpPrefix);
  for (const QString& raw : sdp.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (!line.startsWith(prefix)) continue;
    // Only the first such line counts, read or not.
    if (line.size() > kMaxText) return std::nullopt;
    const std::optional<QByteArray> bytes = base64UrlDecode(QStringView(line).mid(prefix.size()));
    if (!bytes) return std::nullopt;
    return sourcesObjectOfUtf8(*bytes);
  }
  return std::nullopt;
}

QStringList msidTracksOfFirstAudio(const QString& sdp) {
  // Takes both forms of the line: "a=msid:s1 t1" and "a=ssrc:7 msid:s1 t1" each give t1, and a
  // track named by several lines is listed once.
  static const QRegularExpression msid(QStringLiteral("^a=(?:ssrc:\\d+ )?msid:[^\\s]+ ([^\\s]+)"));
  QStringList tracks;
  bool inFirstAudio = false;
  bool seenAudio = false;
  for (const QString& raw : sdp.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.startsWith(QLatin1String("m="))) {
      // Sections before the first audio one are passed over; the next "m=" line after it ends the
      // search.
      if (seenAudio) break;
      inFirstAudio = line.startsWith(QLatin1String("m=audio "));
      seenAudio = inFirstAudio;
      continue;
    }
    if (!inFirstAudio) continue;
    const QRegularExpressionMatch match = msid.match(line);
    if (match.hasMatch() && !tracks.contains(match.captured(1))) tracks << match.captured(1);
  }
  return tracks;
}

bool acceptable(const Json& announcement) {
  const Json& sources = field(announcement, "media_sources");
  if (!sources.is_object() || sources.size() > static_cast<std::size_t>(kMaxSources)) return false;
  for (auto it = sources.begin(); it != sources.end(); ++it) {
    const qsizetype length = QString::fromStdString(it.key()).size();
    if (length < 1 || length > kMaxIdLength || !knownSourceKind(it.value())) return false;
  }
  const Json& microphone = field(announcement, "microphone_tracks");
  // Leaving the microphone list out is allowed; accept() then keeps the microphone tracks it
  // already knows.
  if (microphone.is_null()) return true;
  if (!microphone.is_array() || microphone.size() > static_cast<std::size_t>(kMaxMicrophoneTracks)) return false;
  for (const Json& id : microphone)
    if (!sourceIdText(id)) return false;
  return true;
}

ChannelMessage readChannelText(const QString& text) {
  ChannelMessage out;
  if (text.size() > kMaxText) return out;
  const std::optional<Json> message = sourcesObjectOfUtf8(text.toUtf8());
  if (!message) return out;
  // Sources and quality are read independently, so one message may carry both. The sources are not
  // checked against the limits here; accept() does that.
  if (field(*message, "media_sources").is_object()) out.sources = *message;
  const Json& quality = field(*message, "quality");
  if (isText(quality, "good") || isText(quality, "medium") || isText(quality, "bad")) out.quality = string(quality);
  return out;
}

}  // namespace media_sources

PeerMediaSources::Accepted PeerMediaSources::accept(const Json& announcement) {
  Accepted out;
  if (!media_sources::acceptable(announcement)) return out;
  out.accepted = true;
  // Read before demand_ takes the announcement, since afterwards a first demand could not be told
  // from a later one.
  const bool demandedBefore = demand_.received();
  out.demandChanged = demand_.accept(announcement);
  out.firstDemand = out.demandChanged && !demandedBefore;
  known_ = true;
  const Json& microphone = field(announcement, "microphone_tracks");
  if (microphone.is_array()) {
    microphoneTracks_.clear();
    for (const Json& id : microphone) microphoneTracks_.insert(string(id));
  }
  sources_ = field(announcement, "media_sources");
  return out;
}

bool PeerMediaSources::readSdp(const QString& sdp) {
  if (const std::optional<Json> announced = media_sources::announcedInSdp(sdp)) {
    if (accept(*announced).accepted) return true;
  }
  // Reached also when an announcement was found but refused. Only the microphone tracks are
  // replaced here; announced sources and the screen demand stay as they were.
  const QStringList tracks = media_sources::msidTracksOfFirstAudio(sdp);
  if (tracks.isEmpty()) return false;
  microphoneTracks_ = QSet<QString>(tracks.begin(), tracks.end());
  known_ = true;
  return true;
}

std::optional<QString> PeerMediaSources::kindOf(const QString& trackId) const {
  // The announced kind wins: an id that is also among the microphone tracks is reported as what
  // the announcement calls it.
  const Json& kind = field(sources_, trackId.toStdString());
  if (kind.is_string()) return string(kind);
  if (microphoneTracks_.contains(trackId)) return QStringLiteral("microphone");
  return std::nullopt;
}

bool PeerMediaSources::announces(const QString& kind) const {
  const std::string wanted = kind.toStdString();
  for (auto it = sources_.begin(); it != sources_.end(); ++it)
    if (it.value().is_string() && it.value().get<std::string>() == wanted) return true;
  return false;
}

QSet<QString> PeerMediaSources::screens() const {
  QSet<QString> out;
  for (auto it = sources_.begin(); it != sources_.end(); ++it)
    if (isText(it.value(), "screen")) out.insert(QString::fromStdString(it.key()));
  return out;
}

}  // namespace kivora
