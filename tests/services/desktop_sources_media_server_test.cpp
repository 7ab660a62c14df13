// The desktop sources as the media-server engine uses them: the checks that
// a shared source (and its sound) is a listed screen or window, its
// thumbnail, extra screens, and the screen's audio published with a share
// and taken back with the screen that owns it.
#include <gtest/gtest.h>

#include "model/async/clock.h"
#include "services/voice/audio_quality.h"
#include "services/voice/desktop_source_checks.h"
#include "services/voice/livekit_voice.h"
#include "support/await.h"
#include "support/cases/case_table.h"
#include "fake_media_room.h"

namespace kivora {
namespace {

using test::await;
using test::FakeMediaRoom;
using test::FakeRooms;

// Builds a thumbnail from a case row: `head` gives the first bytes in hex and `size` the full
// length. A head of "ffd8ff" with size 10 becomes those three bytes and seven 'x', so a row can
// describe a large image in a few characters.
QByteArray bytesOf(const Json& source) {
  QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(source.at("head").get<std::string>()));
  const auto size = source.at("size").get<qsizetype>();
  // A head longer than `size` is cut, which also keeps the padding length on the next line from
  // going below zero.
  if (bytes.size() > size) bytes.truncate(size);
  bytes.append(QByteArray(size - bytes.size(), 'x'));
  return bytes;
}

// Turns the rows of a case into sources. They all get the same name, so the checks have just the
// id, the type and the bytes to go by.
std::vector<DesktopCaptureSource> sourcesOf(const Json& rows) {
  std::vector<DesktopCaptureSource> out;
  for (const Json& s : rows) {
    out.push_back(DesktopCaptureSource{QString::fromStdString(s.at("id").get<std::string>()), QStringLiteral("name"),
                                       QString::fromStdString(s.at("type").get<std::string>()), bytesOf(s)});
  }
  return out;
}

// A listing that is ready at once. The sources are taken by value, so the coroutine owns what it
// returns.
QCoro::Task<std::vector<DesktopCaptureSource>> listingOf(std::vector<DesktopCaptureSource> sources) {
  co_return sources;
}

class DesktopSourceChecks : public testing::TestWithParam<test::CaseRow> {};

// Runs one row of the case table through the pure checks and then through the two checks that
// fetch a listing themselves. `one` and `thumbnail` are separate expectations, because a source
// can be listed once and still have no acceptable image.
TEST_P(DesktopSourceChecks, NameOneListedSourceAndTakeOnlyAJpegThumbnail) {
  const Json& row = GetParam().row;
  const std::vector<DesktopCaptureSource> sources = sourcesOf(row.at("sources"));
  const QString id = QString::fromStdString(row.at("id").get<std::string>());
  EXPECT_EQ(namesExactlyOneSource(sources, id), row.at("one").get<bool>());
  const QByteArray thumbnail = acceptedThumbnail(sources, id);
  EXPECT_EQ(!thumbnail.isEmpty(), row.at("thumbnail").get<bool>()) << thumbnail.size();
  // Holds its own copy of the sources and can be called repeatedly: the two checks below each ask
  // for a listing.
  DesktopSourceListing listing = [sources] { return listingOf(sources); };
  if (row.at("one").get<bool>()) {
    EXPECT_NO_THROW(await(requireScreenAudioSource(listing, id)));
    EXPECT_NO_THROW(await(requireAdditionalDesktopSource(listing, id)));
  } else {
    try {
      // The exception type alone would not tell the two checks apart, since std::invalid_argument
      // derives from std::logic_error and would be caught here too. The text does.
      await(requireScreenAudioSource(listing, id));
      // Reached when nothing was thrown, which would otherwise pass unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "Shared audio requires an explicitly selected source");
    }
    try {
      await(requireAdditionalDesktopSource(listing, id));
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "The selected screen or window is no longer available");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DesktopSourceChecks,
                         testing::ValuesIn(test::loadCases("services", "desktop_source_checks")), test::rowName);

// A blank id is refused without asking the system for its sources. The counter covers both checks
// with both ids, four calls in all, and has to stay at 0.
TEST(DesktopSourceChecksBlank, ABlankIdFailsBeforeAnythingIsListed) {
  int listed = 0;
  DesktopSourceListing listing = [&listed] {
    ++listed;
    return listingOf({});
  };
  // Spaces alone count as blank, just like the empty string.
  for (const char* id : {"", "   "}) {
    EXPECT_THROW(await(requireScreenAudioSource(listing, QString::fromLatin1(id))), std::logic_error);
    try {
      await(requireAdditionalDesktopSource(listing, QString::fromLatin1(id)));
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      // A blank id has its own text here, different from the one for an id that is no longer
      // listed.
      EXPECT_STREQ(e.what(), "An exact screen or window is required");
    }
  }
  EXPECT_EQ(listed, 0);
}

// The desktop as the test sets it; counts the listings.
struct FakeDesktop final : DesktopSourceLister {
  std::vector<DesktopCaptureSource> sources;
  // The thumbnail size of each listing, in order; its length is therefore the number of listings
  // made.
  std::vector<QSize> asked;
  // Answers available() and nothing else. list() does not look at it, so a test that wants no
  // sources has to clear them as well.
  bool capturable = true;
  bool available() const override { return capturable; }
  QCoro::Task<std::vector<DesktopCaptureSource>> list(QSize thumbnail) override {
    asked.push_back(thumbnail);
    // A const reference: QCoro moves a plain member out.
    const std::vector<DesktopCaptureSource>& listed = sources;
    // Copies the sources into the result. Moved out, they would be gone at the second listing.
    co_return listed;
  }
};

// A JPEG beginning followed by 100 filler bytes, 110 in all. The window source below gets a PNG
// beginning instead, so that its thumbnail is refused.
const QByteArray kJpeg = QByteArray::fromHex("ffd8ffe000104a464946") + QByteArray(100, 'j');

// The voice engine over fake rooms and a fake desktop. The engine comes last because its setup
// holds a plain pointer to the clock and uses the rooms' factory; being destroyed first, it never
// outlives them.
struct DesktopEngine {
  FakeClock clock;
  FakeRooms rooms;
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  std::unique_ptr<LiveKitVoice> voice;

  DesktopEngine() {
    desktop->sources = {{QStringLiteral("screen:0"), QStringLiteral("Screen 1"), QStringLiteral("screen"), kJpeg},
                        {QStringLiteral("screen:1"), QStringLiteral("Screen 2"), QStringLiteral("screen"), kJpeg},
                        {QStringLiteral("window:42"), QStringLiteral("Editor"), QStringLiteral("window"),
                         QByteArray::fromHex("89504e470d0a1a0a")}};
    LiveKitVoiceSetup setup;
    setup.clock = &clock;
    setup.roomFactory = rooms.factory();
    // Shared with the engine, so a test can change the sources or make the desktop unavailable
    // after the engine has been built.
    setup.desktopSources = desktop;
    voice = std::make_unique<LiveKitVoice>(std::move(setup));
  }
  // Configures, joins, and returns the room the engine then uses. `limits` goes into the join data
  // as given; the default is an empty object, which leaves "max_screens" absent.
  FakeMediaRoom* join(Json limits = Json::object()) {
    await(voice->configure(Json{{"mode", "push_to_talk"}}));
    await(voice->join(Json{{"url", "ws://127.0.0.1:7880"}, {"token", "t"}, {"limits", std::move(limits)}}, true));
    return rooms.last();
  }
  // The local publications of one kind, in the order the room keeps them. With two screens shared,
  // index 0 is the main share and index 1 the extra one.
  std::vector<PublicationRef> local(TrackSource source) const {
    std::vector<PublicationRef> out;
    for (const PublicationRef& p : rooms.last()->local->publications)
      if (p->source == source) out.push_back(p);
    return out;
  }
};

// Awaits the task and returns the text of its exception. Success gives "completed", so a test that
// expects a refusal fails with a readable difference instead of passing silently.
std::string shareFailure(QCoro::Task<void> task) {
  try {
    await(std::move(task));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "completed";
}

ShareOptions withSound(const char* id) { return ShareOptions{QString::fromLatin1(id), true, QStringLiteral("720p30")}; }

TEST(DesktopSourcesOnTheMediaServer, TheListingAsksFor480By270AndTheThumbnailIsOnlyAJpeg) {
  DesktopEngine e;
  const std::vector<DesktopCaptureSource> listed = await(e.voice->sources());
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(e.desktop->asked.back(), QSize(480, 270));
  EXPECT_EQ(await(e.voice->thumbnail(QStringLiteral("screen:1"))), kJpeg);
  // A listed source whose image is not a JPEG and a source that is not listed both give empty
  // bytes, not an exception.
  EXPECT_TRUE(await(e.voice->thumbnail(QStringLiteral("window:42"))).isEmpty()) << "a PNG";
  EXPECT_TRUE(await(e.voice->thumbnail(QStringLiteral("window:43"))).isEmpty()) << "not listed";
}

TEST(DesktopSourcesOnTheMediaServer, AShareWithSoundPublishesTheScreenAndItsAudioInOneStream) {
  DesktopEngine e;
  FakeMediaRoom* room = e.join();
  await(e.voice->share(true, withSound("screen:0")));
  ASSERT_EQ(e.local(TrackSource::ScreenShare).size(), 1u);
  ASSERT_EQ(e.local(TrackSource::ScreenShareAudio).size(), 1u);
  EXPECT_TRUE(room->calls.contains(QStringLiteral("screen-audio:") + kPrimaryStreamName));
  // The audio pairs with its screen: the same stream, each with its suffix.
  EXPECT_EQ(e.local(TrackSource::ScreenShareAudio)[0]->signalledStream,
            kPrimaryStreamName + streamSuffix(TrackSource::ScreenShareAudio));
  EXPECT_EQ(e.local(TrackSource::ScreenShare)[0]->signalledStream,
            kPrimaryStreamName + streamSuffix(TrackSource::ScreenShare));
  EXPECT_TRUE(e.voice->screenAudioActive());
  // The owner is the sid of the published screen, not the desktop's id "screen:0". That is what
  // lets the engine match the sound with the publication it belongs to.
  EXPECT_EQ(e.voice->screenAudioOwner(), std::optional<QString>(e.local(TrackSource::ScreenShare)[0]->sid));

  // One stop takes both publications back and clears the owner, although the options passed say
  // nothing about sound.
  await(e.voice->share(false, ShareOptions{}));
  EXPECT_TRUE(e.local(TrackSource::ScreenShare).empty());
  EXPECT_TRUE(e.local(TrackSource::ScreenShareAudio).empty());
  EXPECT_FALSE(e.voice->screenAudioActive());
  EXPECT_FALSE(e.voice->screenAudioOwner().has_value());
}

TEST(DesktopSourcesOnTheMediaServer, SoundNeedsASourceListedOnceAndASilentShareSendsNone) {
  DesktopEngine e;
  FakeMediaRoom* room = e.join();
  // Empty, blank and two unlisted ids all end in the same refusal once sound is asked for.
  for (const char* id : {"", "  ", "screen:7", "tab:1"})
    EXPECT_EQ(shareFailure(e.voice->share(true, withSound(id))), "Shared audio requires an explicitly selected source")
        << id;
  // Listing screen:0 a second time makes its id ambiguous. The check wants exactly one match, so
  // an id that is present twice is refused like an absent one.
  e.desktop->sources.push_back(e.desktop->sources[0]);
  EXPECT_EQ(shareFailure(e.voice->share(true, withSound("screen:0"))),
            "Shared audio requires an explicitly selected source");
  EXPECT_TRUE(room->videoOptions.empty()) << "refused before anything is captured";
  // The same unlisted screen:7 as above, now without sound: the listing is not consulted, and the
  // share goes through.
  await(e.voice->share(true, ShareOptions{QStringLiteral("screen:7"), false, QStringLiteral("720p30")}));
  EXPECT_EQ(e.local(TrackSource::ScreenShare).size(), 1u) << "a share without sound needs no listed source";
  EXPECT_TRUE(e.local(TrackSource::ScreenShareAudio).empty());
  EXPECT_FALSE(room->calls.join(',').contains(QStringLiteral("screen-audio:")));
}

TEST(DesktopSourcesOnTheMediaServer, AScreenAudioThatFailsTakesItsScreenBackAndFreesTheGate) {
  DesktopEngine e;
  FakeMediaRoom* room = e.join();
  room->failScreenAudio = true;
  // By the time the sound fails, the screen is already published. The share has to unpublish it
  // again and still pass the sound's own error to the caller.
  EXPECT_EQ(shareFailure(e.voice->share(true, withSound("screen:0"))), "no screen audio");
  EXPECT_TRUE(e.local(TrackSource::ScreenShare).empty());
  EXPECT_TRUE(room->calls.contains(QStringLiteral("unpublish:TR_screen1")));
  EXPECT_FALSE(e.voice->screenAudioOwner().has_value());
  room->failScreenAudio = false;
  // A second attempt succeeds, which it could not if the failed one had left its gate taken or its
  // owner set.
  await(e.voice->share(true, withSound("screen:0")));
  EXPECT_EQ(e.local(TrackSource::ScreenShareAudio).size(), 1u);
}

TEST(DesktopSourcesOnTheMediaServer, AStopWhileTheSoundStartsLeavesNeitherScreenNorSound) {
  DesktopEngine e;
  FakeMediaRoom* room = e.join();
  room->screenAudioGate.hold();
  // Not awaited: the task runs until the held gate stops it at the sound, with the start
  // unfinished, and the stop below arrives in that gap.
  auto starting = e.voice->share(true, withSound("screen:0"));
  await(e.voice->share(false, ShareOptions{}));
  room->screenAudioGate.release();
  // The start finds itself overtaken when it resumes. It ends without an exception and cleans up
  // after itself, so neither publication is left behind.
  EXPECT_NO_THROW(await(std::move(starting)));
  EXPECT_TRUE(e.local(TrackSource::ScreenShare).empty());
  EXPECT_TRUE(e.local(TrackSource::ScreenShareAudio).empty());
  EXPECT_FALSE(e.voice->screenAudioActive());
}

TEST(DesktopSourcesOnTheMediaServer, TheSoundGoesOnceWithTheScreenThatOwnedIt) {
  DesktopEngine e;
  // Two screens need the limit raised: the main share counts towards it, and without "max_screens"
  // the limit is 1.
  FakeMediaRoom* room = e.join(Json{{"max_screens", 2}});
  await(e.voice->share(true, withSound("screen:0")));
  // Kept now because the publication is erased further down, and its sid is needed to find it.
  const QString owner = e.local(TrackSource::ScreenShare)[0]->sid;
  await(e.voice->addScreenSource(QStringLiteral("screen:1")));
  ASSERT_EQ(e.local(TrackSource::ScreenShare).size(), 2u);
  const QString extra = e.local(TrackSource::ScreenShare)[1]->sid;
  // Removing the extra screen keeps the main share's sound.
  await(e.voice->removeSource(extra));
  EXPECT_EQ(e.local(TrackSource::ScreenShareAudio).size(), 1u);

  // The owning screen unpublished by another path: the sound goes at the
  // next change of the room, once however many changes arrive.
  std::erase_if(room->local->publications, [&](const PublicationRef& p) { return p->sid == owner; });
  room->announce();
  room->announce();
  EXPECT_TRUE(e.local(TrackSource::ScreenShareAudio).empty());
  // Two announcements, one unpublish: the first change already releases the sound, so the second
  // finds nothing to take back.
  EXPECT_EQ(room->calls.count(QStringLiteral("unpublish:") + QStringLiteral("TR_screenaudio2")), 1);
  EXPECT_FALSE(e.voice->screenAudioOwner().has_value());
}

TEST(DesktopSourcesOnTheMediaServer, ADesktopThatCannotBeCapturedRefusesTheShareQuietly) {
  DesktopEngine e;
  FakeMediaRoom* room = e.join();
  // Switches off availability and empties the list, because share() and addScreenSource() fail at
  // different points: the first on availability, the second on the listing.
  e.desktop->capturable = false;
  e.desktop->sources.clear();
  EXPECT_THROW(await(e.voice->share(true, ShareOptions{QStringLiteral("screen:0"), false, QStringLiteral("720p30")})),
               ScreenCaptureRefused);
  // Even with sound asked for, the answer is the capture refusal and not the text about an
  // explicitly selected source, so availability is checked before the sound's source.
  EXPECT_THROW(await(e.voice->share(true, withSound("screen:0"))), ScreenCaptureRefused);
  EXPECT_TRUE(room->videoOptions.empty());
  EXPECT_EQ(shareFailure(e.voice->addScreenSource(QStringLiteral("screen:0"))),
            "The selected screen or window is no longer available");
  EXPECT_EQ(e.desktop->asked.size(), 1u) << "only the extra screen listed anything";
}

TEST(DesktopSourcesOnTheMediaServer, AnExtraScreenIsAListedSourceInAStreamOfItsOwnWithinTheLimit) {
  DesktopEngine e;
  FakeMediaRoom* room = e.join();
  // A blank id and an unlisted one are told apart by their texts, and neither gets as far as a
  // capture.
  EXPECT_EQ(shareFailure(e.voice->addScreenSource(QStringLiteral(" "))), "An exact screen or window is required");
  EXPECT_EQ(shareFailure(e.voice->addScreenSource(QStringLiteral("window:9"))),
            "The selected screen or window is no longer available");
  EXPECT_TRUE(room->videoOptions.empty());
  await(e.voice->share(true, ShareOptions{QStringLiteral("screen:0"), false, QStringLiteral("720p30")}));
  EXPECT_EQ(shareFailure(e.voice->addScreenSource(QStringLiteral("window:42"))), "Publication limit reached")
      << "\"max_screens\" is 1 when absent and the main share counts";

  // A fresh engine, because the limits are handed over at join. No main share runs here, so the
  // extra screen is the first one published.
  DesktopEngine f;
  FakeMediaRoom* other = f.join(Json{{"max_screens", 2}});
  await(f.voice->addScreenSource(QStringLiteral("window:42")));
  ASSERT_EQ(other->videoOptions.size(), 1u);
  const VideoPublishOptions& asked = other->videoOptions[0];
  EXPECT_EQ(asked.source, TrackSource::ScreenShare);
  // The number in "window:42" becomes the window to capture.
  EXPECT_EQ(asked.window, std::optional<quint64>(42));
  EXPECT_EQ(asked.width, 1280);
  EXPECT_EQ(asked.maxFramerate, 30);
  // The track id is part of the stream name, which gives each extra screen a stream of its own,
  // apart from the primary one that carries the sound.
  EXPECT_EQ(asked.streamName, QStringLiteral("kivora-silent-screen-") + asked.trackId + QLatin1Char('-'));
  // Without this the name check above would also hold for an empty id.
  EXPECT_FALSE(asked.trackId.isEmpty());
  EXPECT_TRUE(f.local(TrackSource::ScreenShareAudio).empty());
}

}  // namespace
}  // namespace kivora
