// The screen-preview packet, the cache of received previews and a call
// peer's screen-watch demand.
#include <gtest/gtest.h>

#include <QtEndian>
#include <stdexcept>

#include "model/async/clock.h"
#include "services/capture/screen_demand.h"
#include "services/capture/screen_preview.h"

namespace kivora {
namespace {

QByteArray png(quint32 width = 16, quint32 height = 16, int size = 64) {
  QByteArray b("\x89PNG\r\n\x1a\n", 8);
  char n[4];
  qToBigEndian<quint32>(13, n);
  b.append(n, 4);
  b.append("IHDR");
  qToBigEndian<quint32>(width, n);
  b.append(n, 4);
  qToBigEndian<quint32>(height, n);
  b.append(n, 4);
  b.append(QByteArray(size - b.size(), '\0'));
  return b;
}

TEST(SubscriptionsScreenPreview, PacketRoundTrips) {
  const ScreenPreview preview{QStringLiteral("TR_screen"), png()};
  const QByteArray packet = preview.encode();
  // The packet starts with "KP", a version byte of 1 and the length of the id, here 9 for
  // "TR_screen". The image follows with no length of its own, so it runs to the end of the packet.
  EXPECT_TRUE(packet.startsWith(QByteArrayLiteral("KP\x01\x09TR_screen")));
  const auto decoded = ScreenPreview::decode(packet);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->sourceId, preview.sourceId);
  EXPECT_EQ(decoded->png, preview.png);
}

TEST(SubscriptionsScreenPreview, TheLargestPacketDecodes) {
  const ScreenPreview preview{QString(128, QLatin1Char('s')), png(256, 256, 12288)};
  const QByteArray packet = preview.encode();
  // 2 bytes of "KP", 1 of version, 1 of id length, 128 of id and 12288 of image make 12420.
  EXPECT_EQ(packet.size(), 12420);
  EXPECT_TRUE(ScreenPreview::decode(packet).has_value());
}

// The name becomes part of the generated test's name, so it has to be unique and hold letters,
// digits or underscores.
struct BadPacket {
  const char* name;
  QByteArray bytes;
};

class SubscriptionsScreenPreviewDecode : public testing::TestWithParam<BadPacket> {};

TEST_P(SubscriptionsScreenPreviewDecode, RefusesAMalformedPacket) {
  EXPECT_FALSE(ScreenPreview::decode(GetParam().bytes));
}

// Puts a packet together by hand, because encode() throws on a bad id or image and so cannot
// produce these inputs. The id length is a separate argument and is not checked against id. A
// length of 129 is stored as the byte 0x81, which has to be read back unsigned to mean 129.
QByteArray packetWith(char version, int idLength, const QByteArray& id, const QByteArray& image) {
  QByteArray b("KP", 2);
  b.append(version);
  b.append(static_cast<char>(idLength));
  b.append(id);
  b.append(image);
  return b;
}

// TooLong adds 127 bytes to a packet of 12293, which gives 12420. That equals the largest packet
// that decodes, so the total cannot be the reason for the refusal; the image part is, at 12415
// bytes against 12288. In IdNotUtf8 the byte 0xc3 opens a two-byte sequence and 0x28 cannot
// continue it. EmptyId puts the image straight after a length of 0.
INSTANTIATE_TEST_SUITE_P(Packets, SubscriptionsScreenPreviewDecode,
                         testing::Values(BadPacket{"TooShort", QByteArray(37, 'K')},
                                         BadPacket{"TooLong",
                                                   packetWith(1, 1, "s", png(16, 16, 12288)) + QByteArray(127, 'x')},
                                         BadPacket{"VersionTwo", packetWith(2, 1, "s", png())},
                                         BadPacket{"EmptyId", packetWith(1, 0, "", png())},
                                         BadPacket{"IdTooLong", packetWith(1, 129, QByteArray(129, 's'), png())},
                                         BadPacket{"IdNotUtf8", packetWith(1, 2, "\xc3\x28", png())},
                                         BadPacket{"WidthTooLarge", packetWith(1, 1, "s", png(257, 16))},
                                         BadPacket{"HeightZero", packetWith(1, 1, "s", png(16, 0))},
                                         BadPacket{"NotAPng", packetWith(1, 1, "s", QByteArray(64, 'x'))}),
                         [](const auto& info) { return std::string(info.param.name); });

// Encoding holds the same limits as decoding, but reports a breach by throwing. An empty id, an id
// of 129 characters and a picture 300 wide all give the same message.
TEST(SubscriptionsScreenPreview, EncodingRefusesABadIdOrImage) {
  for (const ScreenPreview& bad :
       {ScreenPreview{QString(), png()}, ScreenPreview{QString(129, QLatin1Char('s')), png()},
        ScreenPreview{QStringLiteral("s"), png(300, 10)}}) {
    try {
      bad.encode();
      // Reached only when encode() returned normally; the failure is recorded and the loop goes on
      // to the next value.
      ADD_FAILURE() << "encoded";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Invalid screen thumbnail");
    }
  }
}

// The clock runs by hand: a picture is stored at 0 s, refused at 29 s and replaced at 30 s. The
// refused offer does not restart the wait, or the one at 30 s would fail too.
TEST(SubscriptionsScreenPreviewCache, OnePicturePerKeyEvery30SecondsServedFor90) {
  FakeClock clock;
  ScreenPreviewCache cache(clock);
  const QString owner = QStringLiteral("u1");
  EXPECT_TRUE(cache.accept(owner, {QStringLiteral("s"), png()}, true));
  clock.advance(29'000);
  EXPECT_FALSE(cache.accept(owner, {QStringLiteral("s"), png(20, 20)}, true));
  clock.advance(1'000);
  EXPECT_TRUE(cache.accept(owner, {QStringLiteral("s"), png(20, 20)}, true));
  EXPECT_EQ(cache.get(owner, QStringLiteral("s")), png(20, 20));
  clock.advance(90'000);
  // This is 120 s on the clock but 90 s after the replacement, so an entry is already gone at
  // exactly 90 s of age.
  EXPECT_EQ(cache.get(owner, QStringLiteral("s")), std::nullopt);
}

TEST(SubscriptionsScreenPreviewCache, RefusesWhatIsNotAllowedOrHasNoOwner) {
  FakeClock clock;
  ScreenPreviewCache cache(clock);
  // The last argument says whether the preview is allowed; false refuses even a good picture with
  // an owner.
  EXPECT_FALSE(cache.accept(QStringLiteral("u"), {QStringLiteral("s"), png()}, false));
  EXPECT_FALSE(cache.accept(QString(), {QStringLiteral("s"), png()}, true));
  EXPECT_FALSE(cache.accept(QStringLiteral("u"), {QStringLiteral("s"), QByteArray(64, 'x')}, true));
  EXPECT_EQ(cache.size(), 0);
}

TEST(SubscriptionsScreenPreviewCache, HoldsAtMost32LiveEntries) {
  FakeClock clock;
  ScreenPreviewCache cache(clock);
  // Fills the cache with the keys "0" to "31", all stamped at 0 s.
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(cache.accept(QStringLiteral("u"), {QString::number(i), png()}, true));
  EXPECT_FALSE(cache.accept(QStringLiteral("u"), {QStringLiteral("new"), png()}, true));
  // The same key takes a new picture only after 30 s, so the replacement below needs this step.
  clock.advance(30'000);
  EXPECT_TRUE(cache.accept(QStringLiteral("u"), {QStringLiteral("0"), png(32, 32)}, true))
      << "an existing key is replaced";
  // The clock is now at 91 s. The 31 untouched entries are past 90 s, while "0", replaced at 30 s,
  // is 61 s old and still live.
  clock.advance(61'000);
  EXPECT_TRUE(cache.accept(QStringLiteral("u"), {QStringLiteral("new"), png()}, true)) << "the expired ones make room";
}

TEST(SubscriptionsScreenPreviewCache, RetainAndRemoveOwner) {
  FakeClock clock;
  ScreenPreviewCache cache(clock);
  cache.accept(QStringLiteral("a"), {QStringLiteral("1"), png()}, true);
  cache.accept(QStringLiteral("a"), {QStringLiteral("2"), png()}, true);
  cache.accept(QStringLiteral("b"), {QStringLiteral("1"), png()}, true);
  // The predicate says what stays. Source "1" exists under both owners as two entries, so dropping
  // source "2" leaves two.
  cache.retain([](const QString&, const QString& source) { return source == QLatin1String("1"); });
  EXPECT_EQ(cache.size(), 2);
  cache.removeOwner(QStringLiteral("a"));
  EXPECT_EQ(cache.size(), 1);
  EXPECT_TRUE(cache.get(QStringLiteral("b"), QStringLiteral("1")).has_value());
}

TEST(SubscriptionsScreenDemand, EveryScreenIsSentUntilTheFirstDemand) {
  ScreenDemand demand;
  EXPECT_TRUE(demand.sends(QStringLiteral("x")));
  EXPECT_TRUE(demand.sends(std::nullopt));
  // An empty list is a real demand for nothing, and as the first one it counts as a change.
  // Json::array() is written out because empty braces would not give an empty array.
  EXPECT_TRUE(demand.accept(Json{{"screen_watch_protocol", 1}, {"screen_watch", Json::array()}}));
  EXPECT_FALSE(demand.sends(QStringLiteral("x")));
  EXPECT_FALSE(demand.sends(std::nullopt));
}

// accept() returns whether the demand changed, not whether the message was valid. The ids compare
// as a set, and the third message differs from the second only in its flag.
TEST(SubscriptionsScreenDemand, TheSameSetInAnotherOrderIsNoChangeButTheSaveFlagIs) {
  ScreenDemand demand;
  EXPECT_TRUE(demand.accept(Json{{"screen_watch_protocol", 1}, {"screen_watch", {"a", "b"}}}));
  EXPECT_FALSE(demand.accept(Json{{"screen_watch_protocol", 1}, {"screen_watch", {"b", "a"}}}));
  EXPECT_TRUE(
      demand.accept(Json{{"screen_watch_protocol", 1}, {"screen_watch", {"b", "a"}}, {"screen_save_data", true}}));
  EXPECT_TRUE(demand.sends(QStringLiteral("a")));
  EXPECT_TRUE(demand.saveData());
}

TEST(SubscriptionsScreenDemand, AnInvalidMessageChangesNothing) {
  ScreenDemand demand;
  demand.accept(Json{{"screen_watch_protocol", 1}, {"screen_watch", {"a"}}});
  // 33 ids, all well formed by themselves, so the count is what gets this message refused.
  Json tooMany = Json::array();
  for (int i = 0; i < 33; ++i) tooMany.push_back(std::to_string(i));
  for (const Json& bad : {Json{{"screen_watch_protocol", 2}, {"screen_watch", {"b"}}},
                          Json{{"screen_watch_protocol", 1}, {"screen_watch", "b"}},
                          Json{{"screen_watch_protocol", 1}, {"screen_watch", {""}}},
                          Json{{"screen_watch_protocol", 1}, {"screen_watch", {std::string(129, 'x')}}},
                          Json{{"screen_watch_protocol", 1}, {"screen_watch", tooMany}}}) {
    EXPECT_FALSE(demand.accept(bad)) << bad.dump();
  }
  // The first demand still holds. Two of the refused messages carried "b", so a partly applied one
  // would show in the next check.
  EXPECT_TRUE(demand.sends(QStringLiteral("a")));
  EXPECT_FALSE(demand.sends(QStringLiteral("b")));
}

}  // namespace
}  // namespace kivora
