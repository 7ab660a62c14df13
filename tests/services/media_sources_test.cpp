// The media-sources announcement of call peers: the object, its SDP line and
// its limits, the msid fallback and the data channel's text messages.
#include <gtest/gtest.h>

#include <QByteArray>

#include "model/base64url.h"
#include "services/calls/media_sources.h"

namespace kivora {
namespace {

// Checks how a call peer learns what each remote track is. A JSON announcement is built from the
// local tracks, carried base64-encoded in one session line of the SDP, and read back; when that
// line cannot be used, the msid lines of the first audio section supply the microphone ids
// instead. The helpers produce a valid announcement that a test then changes in one place.
// PeerMediaSources keeps what earlier calls to accept told it, so the order of calls within a test
// matters. The same sources also arrive as data channel text, where a quality word may stand
// beside them.
const QString kSourcesOffer = QStringLiteral(
    "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=msid:mic-stream mic-track\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:1\r\na=msid:cam-stream cam-track\r\n");

// Builds the line by hand rather than through sdpWithSources, so that a test can fix its exact
// length. The prefix is 19 characters long, and the size sums further down count on that.
QString sourcesLineOf(const Json& sources) {
  const QByteArray json = QByteArray::fromStdString(dumpJson(sources));
  return QStringLiteral("a=x-kivora-sources:") + QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding));
}

// The defaults are acceptable on their own, so a case that passes one bad argument is refused for
// that argument alone.
Json sourcesAnnouncement(Json sources, Json microphone = Json::array({"mic-a"})) {
  return Json{{"screen_watch_protocol", 1},
              {"screen_watch", Json::array()},
              {"screen_save_data", false},
              {"media_sources", std::move(sources)},
              {"microphone_tracks", std::move(microphone)}};
}

TEST(MediaSources, TheObjectNamesEachLocalTrackByKindInItsOrder) {
  LocalMediaSources local;
  local.watchedScreens = {QStringLiteral("their-screen")};
  local.saveData = true;
  local.cameraVideo = {QStringLiteral("cam")};
  local.screenVideo = {QStringLiteral("scr")};
  local.screenAudio = {QStringLiteral("scr-audio")};
  local.microphone = {QStringLiteral("mic")};
  const Json object = media_sources::object(local);
  // Comparing the dumped text pins the order of the members as well as their values. Microphones
  // are absent from media_sources and stand in a list of their own.
  EXPECT_EQ(
      dumpJson(object),
      R"({"screen_watch_protocol":1,"screen_watch":["their-screen"],"screen_save_data":true,)"
      R"("media_sources":{"cam":"camera","scr":"screen","scr-audio":"screen_audio"},"microphone_tracks":["mic"]})");
  // With no local tracks all five members are still written, with empty containers instead of
  // missing ones.
  EXPECT_EQ(
      dumpJson(media_sources::object({})),
      R"({"screen_watch_protocol":1,"screen_watch":[],"screen_save_data":false,"media_sources":{},"microphone_tracks":[]})");
}

TEST(MediaSources, TheLineIsTheLastSessionLineAndReadsBack) {
  const Json sent = sourcesAnnouncement(Json{{"cam-track", "camera"}}, Json::array({"mic-track"}));
  const QString sdp = media_sources::sdpWithSources(kSourcesOffer, sent);
  const qsizetype line = sdp.indexOf(QLatin1String("a=x-kivora-sources:"));
  // A missing line gives -1 and a line in front of v=0 gives 0. The test has to stop here in both
  // cases, because the offsets below are computed from this position.
  ASSERT_GT(line, 0);
  // The 2 steps over the line break that ends the sources line. An attribute after an m= line
  // would belong to that media section and no longer to the session.
  EXPECT_EQ(sdp.indexOf(QLatin1String("m=audio ")), sdp.indexOf(QLatin1String("\r\n"), line) + 2)
      << "directly before the first media section";
  EXPECT_TRUE(sdp.startsWith(QLatin1String("v=0\r\n")));
  EXPECT_TRUE(sdp.endsWith(QLatin1String("a=msid:cam-stream cam-track\r\n")));
  const std::optional<Json> read = media_sources::announcedInSdp(sdp);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, sent);
  // Written with the URL-safe alphabet and its padding.
  const QString encoded = sdp.mid(line + 19, sdp.indexOf(QLatin1String("\r\n"), line) - line - 19);
  // Plus and slash are the two characters in which the standard base64 alphabet differs from the
  // URL-safe one.
  EXPECT_FALSE(encoded.contains(QLatin1Char('+')) || encoded.contains(QLatin1Char('/')));
  EXPECT_EQ(encoded.size() % 4, 0);
}

TEST(MediaSources, AnSdpWithoutMediaGetsTheLineAppendedAfterALineBreak) {
  // This SDP has neither an m= line to insert before nor a final line break. Without the added
  // break the announcement would run on as part of the s= line.
  const QString sdp = media_sources::sdpWithSources(QStringLiteral("v=0\r\ns=-"), sourcesAnnouncement(Json::object()));
  EXPECT_TRUE(sdp.startsWith(QLatin1String("v=0\r\ns=-\r\na=x-kivora-sources:")));
  EXPECT_TRUE(sdp.endsWith(QLatin1String("\r\n")));
  EXPECT_TRUE(media_sources::announcedInSdp(sdp).has_value());
}

// An announcement whose JSON is exactly `bytes` long, padded with a member
// no reader looks at.
Json sourcesAnnouncementOfSize(std::size_t bytes) {
  Json sent = sourcesAnnouncement(Json{{"cam-track", "camera"}}, Json::array({"announced-mic"}));
  // The empty member is in place before measuring, so base already counts its key, quotes and
  // comma. Each x then adds exactly one byte, since it needs no escaping.
  sent["filler"] = "";
  const std::size_t base = dumpJson(sent).size();
  // The requested size must be at least base, because the unsigned subtraction would otherwise
  // wrap to a huge length.
  sent["filler"] = std::string(bytes - base, 'x');
  return sent;
}

// Puts any line, even one that is too long, where the session part ends, so the reader is tested
// without the writer having a say.
QString sourcesSdpWithLine(const QString& line) {
  QString sdp = kSourcesOffer;
  sdp.insert(sdp.indexOf(QLatin1String("m=audio")), line + QStringLiteral("\r\n"));
  return sdp;
}

TEST(MediaSources, ALineUpToTheLimitIsReadAndA4097CharacterOneOnlyByTheMsidFallback) {
  // 3057 bytes are 4076 characters of padded base64: a line of 4095.
  const QString within = sourcesLineOf(sourcesAnnouncementOfSize(3057));
  ASSERT_EQ(within.size(), 4095);
  PeerMediaSources read;
  EXPECT_TRUE(read.readSdp(sourcesSdpWithLine(within)));
  // The two possible origins carry different names: announced-mic can only come from the
  // announcement, mic-track only from the offer's msid line.
  EXPECT_EQ(read.microphoneTracks(), QSet<QString>{QStringLiteral("announced-mic")});
  EXPECT_EQ(read.kindOf(QStringLiteral("cam-track")), QStringLiteral("camera"));

  // 3058 bytes are 4078 characters without padding, which the reader takes
  // too: the line of 4097 would decode, and is refused for its length.
  const QByteArray json = QByteArray::fromStdString(dumpJson(sourcesAnnouncementOfSize(3058)));
  const QString over =
      QStringLiteral("a=x-kivora-sources:") +
      QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
  // A line of exactly 4096 cannot be tested this way: it would leave 4077 characters after the
  // prefix, one more than a multiple of four, and base64 never has such a length.
  ASSERT_EQ(over.size(), 4097);
  // Skips the 19 characters of the prefix. Decoding has to succeed here, or the refusal below
  // could be blamed on the missing padding instead of the length.
  const std::optional<QByteArray> decodable = base64UrlDecode(QStringView(over).mid(19));
  ASSERT_TRUE(decodable.has_value());
  EXPECT_EQ(*decodable, json);
  EXPECT_FALSE(media_sources::announcedInSdp(sourcesSdpWithLine(over)).has_value());
  PeerMediaSources fallback;
  // Reading still succeeds, because the msid line yields a microphone. The camera track stays
  // without a kind, as the fallback covers audio only.
  EXPECT_TRUE(fallback.readSdp(sourcesSdpWithLine(over)));
  EXPECT_EQ(fallback.microphoneTracks(), QSet<QString>{QStringLiteral("mic-track")});
  EXPECT_FALSE(fallback.kindOf(QStringLiteral("cam-track")).has_value());
}

struct SourcesRefusalCase {
  const char* name;
  Json sourcesAnnouncement;
};

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const SourcesRefusalCase& c, std::ostream* os) { *os << c.name; }

// Gives t0 to t8, one source more than the eight that are taken.
Json nineMediaSources() {
  Json sources = Json::object();
  for (int i = 0; i < 9; ++i) sources["t" + std::to_string(i)] = "camera";
  return sources;
}

class MediaSourcesRefusal : public testing::TestWithParam<SourcesRefusalCase> {};

TEST_P(MediaSourcesRefusal, IsWholeOnTheChannelAndFallsBackToTheMsidLinesInAnSdp) {
  PeerMediaSources peer;
  // The peer first gets a state worth losing, so that the checks after the refusal can show that
  // no part of the bad announcement was applied.
  ASSERT_TRUE(peer.accept(sourcesAnnouncement(Json{{"kept", "screen"}}, Json::array({"kept-mic"}))).accepted);
  EXPECT_FALSE(media_sources::acceptable(GetParam().sourcesAnnouncement));
  EXPECT_FALSE(peer.accept(GetParam().sourcesAnnouncement).accepted);
  EXPECT_EQ(peer.kindOf(QStringLiteral("kept")), QStringLiteral("screen")) << "nothing changed";
  EXPECT_EQ(peer.microphoneTracks(), QSet<QString>{QStringLiteral("kept-mic")});

  PeerMediaSources fresh;
  EXPECT_TRUE(fresh.readSdp(media_sources::sdpWithSources(kSourcesOffer, GetParam().sourcesAnnouncement)));
  // Most cases carry the default mic-a, so a reader that kept the good half of a refused
  // announcement would show it here instead of mic-track.
  EXPECT_EQ(fresh.microphoneTracks(), QSet<QString>{QStringLiteral("mic-track")});
  EXPECT_TRUE(fresh.screens().isEmpty());
}

// Each case breaks one rule and keeps the others: at most eight sources, ids of 1 to 128
// characters, a known kind, at most two microphones, and the right JSON type for each member.
INSTANTIATE_TEST_SUITE_P(
    Announcements, MediaSourcesRefusal,
    testing::Values(
        SourcesRefusalCase{"nine_sources", sourcesAnnouncement(nineMediaSources())},
        SourcesRefusalCase{"a_key_of_129_characters", sourcesAnnouncement(Json{{std::string(129, 'k'), "camera"}})},
        SourcesRefusalCase{"an_empty_key", sourcesAnnouncement(Json{{"", "camera"}})},
        SourcesRefusalCase{"an_unknown_kind", sourcesAnnouncement(Json{{"t", "microphone"}})},
        SourcesRefusalCase{"sources_not_an_object", sourcesAnnouncement(Json::array({"t"}))},
        SourcesRefusalCase{"three_microphones", sourcesAnnouncement(Json::object(), Json::array({"a", "b", "c"}))},
        SourcesRefusalCase{"a_microphone_of_129_characters",
                           sourcesAnnouncement(Json::object(), Json::array({std::string(129, 'm')}))},
        SourcesRefusalCase{"microphones_not_a_list", sourcesAnnouncement(Json::object(), Json("mic"))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaSources, EightSourcesAndIdsOf128CharactersAreTaken) {
  Json sources = nineMediaSources();
  sources.erase("t8");
  sources[std::string(128, 'k')] = "screen_audio";
  // Of the nine, t0 to t6 remain; with the long key that makes eight, exactly the limit.
  sources.erase("t7");
  PeerMediaSources peer;
  EXPECT_TRUE(peer.accept(sourcesAnnouncement(sources, Json::array({std::string(128, 'm'), "m2"}))).accepted);
  EXPECT_EQ(peer.kindOf(QString(128, QLatin1Char('k'))), QStringLiteral("screen_audio"));
  EXPECT_EQ(peer.microphoneTracks().size(), 2);
}

TEST(MediaSources, AnAnnouncementWithoutMicrophonesKeepsThoseKnownBefore) {
  PeerMediaSources peer;
  ASSERT_TRUE(peer.accept(sourcesAnnouncement(Json{{"s1", "screen"}}, Json::array({"mic-1"}))).accepted);
  Json later = sourcesAnnouncement(Json{{"s2", "screen"}, {"c1", "camera"}});
  // The member is removed altogether, which differs from an empty list: it says nothing about
  // microphones, so mic-1 must survive while the sources are replaced.
  later.erase("microphone_tracks");
  ASSERT_TRUE(peer.accept(later).accepted);
  EXPECT_EQ(peer.microphoneTracks(), QSet<QString>{QStringLiteral("mic-1")});
  EXPECT_EQ(peer.screens(), QSet<QString>{QStringLiteral("s2")}) << "the latest announcement replaces the sources";
  EXPECT_FALSE(peer.kindOf(QStringLiteral("s1")).has_value());
  Json nulled = later;
  // An explicit null counts like a missing member; it neither clears the known microphones nor
  // gets the announcement refused.
  nulled["microphone_tracks"] = nullptr;
  EXPECT_TRUE(peer.accept(nulled).accepted);
  EXPECT_EQ(peer.microphoneTracks(), QSet<QString>{QStringLiteral("mic-1")});
}

TEST(MediaSources, TheFirstDemandAndEachChangeOfItAreReported) {
  PeerMediaSources peer;
  const Json first = sourcesAnnouncement(Json::object());
  const PeerMediaSources::Accepted a = peer.accept(first);
  // The first demand is reported although it asks for no screen. Sending the same one again is
  // accepted but reports no change.
  EXPECT_TRUE(a.demandChanged);
  EXPECT_TRUE(a.firstDemand);
  const PeerMediaSources::Accepted same = peer.accept(first);
  EXPECT_TRUE(same.accepted);
  EXPECT_FALSE(same.demandChanged);
  Json watching = first;
  watching["screen_watch"] = Json::array({"our-screen"});
  const PeerMediaSources::Accepted changed = peer.accept(watching);
  EXPECT_TRUE(changed.demandChanged);
  EXPECT_FALSE(changed.firstDemand);
  // The ids in screen_watch are screens of ours that the peer wants to receive, so one it did not
  // list is not sent.
  EXPECT_TRUE(peer.demand().sends(QStringLiteral("our-screen")));
  EXPECT_FALSE(peer.demand().sends(QStringLiteral("other-screen")));
}

TEST(MediaSources, TheMsidFallbackReadsOnlyTheFirstAudioSection) {
  // The first audio section names its tracks in two forms, as an ssrc attribute and as a plain
  // msid line, and both count. The entry lonely has a stream but no track id and is skipped, as
  // are the video section and the second audio section.
  const QString sdp = QStringLiteral(
      "v=0\r\nm=video 9 RTP 96\r\na=msid:v video-track\r\n"
      "m=audio 9 RTP 111\r\na=ssrc:1234 msid:s first-mic\r\na=msid:s second-mic\r\na=msid:lonely\r\n"
      "m=audio 9 RTP 111\r\na=msid:s screen-audio\r\n");
  EXPECT_EQ(media_sources::msidTracksOfFirstAudio(sdp),
            (QStringList{QStringLiteral("first-mic"), QStringLiteral("second-mic")}));
  PeerMediaSources nothing;
  EXPECT_FALSE(nothing.readSdp(QStringLiteral("v=0\r\nm=audio 9 RTP 111\r\na=mid:0\r\n")));
  EXPECT_FALSE(nothing.known()) << "no announcement and no msid line: kinds stay unknown";
}

struct SourcesChannelCase {
  const char* name;
  QString text;
  bool sources;
  std::optional<QString> quality;
};

void PrintTo(const SourcesChannelCase& c, std::ostream* os) { *os << c.name; }

class MediaSourcesChannel : public testing::TestWithParam<SourcesChannelCase> {};

TEST_P(MediaSourcesChannel, ReadsSourcesAndTheQualityVerdictApart) {
  const media_sources::ChannelMessage read = media_sources::readChannelText(GetParam().text);
  // Only the presence of sources is compared, while the quality is compared by value, nullopt
  // included.
  EXPECT_EQ(read.sources.has_value(), GetParam().sources);
  EXPECT_EQ(read.quality, GetParam().quality);
}

// A media_sources member alone is enough for sources, and an unknown quality word is dropped. The
// last text is valid JSON with a valid verdict, but 23 + 4096 + 2 = 4121 characters long, so only
// its length can explain the refusal.
INSTANTIATE_TEST_SUITE_P(
    Texts, MediaSourcesChannel,
    testing::Values(SourcesChannelCase{"sources", QStringLiteral(R"({"media_sources":{}})"), true, std::nullopt},
                    SourcesChannelCase{"quality", QStringLiteral(R"({"quality":"medium"})"), false,
                                       QStringLiteral("medium")},
                    SourcesChannelCase{"both", QStringLiteral(R"({"media_sources":{},"quality":"bad"})"), true,
                                       QStringLiteral("bad")},
                    SourcesChannelCase{"another_word", QStringLiteral(R"({"quality":"great"})"), false, std::nullopt},
                    SourcesChannelCase{"not_json", QStringLiteral("{media"), false, std::nullopt},
                    SourcesChannelCase{"a_list", QStringLiteral(R"([{"quality":"good"}])"), false, std::nullopt},
                    SourcesChannelCase{"over_the_limit",
                                       QStringLiteral(R"({"quality":"good","x":")") + QString(4096, QLatin1Char('x')) +
                                           QStringLiteral(R"("})"),
                                       false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivora
