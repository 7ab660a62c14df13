// Avatars, presence marks, live marks and the watch button as a person sees
// them, and the presence painter by its pixels.
#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "data/pending.h"
#include "support/fixtures/widget_fixture.h"
#include "support/test_images.h"
#include "ui/kit/avatar.h"
#include "ui/kit/avatar_rules.h"
#include "ui/kit/avatar_cosmetics.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/kivora_image.h"
#include "ui/kit/live_avatar_mark.h"
#include "ui/kit/live_badge.h"
#include "ui/kit/live_watch_button.h"
#include "ui/kit/presence_symbol.h"
#include "ui/kit/user_avatar.h"

namespace kivora::test {
namespace {

using AvatarViewsTest = KitTest;

TEST_F(AvatarViewsTest, AnAvatarIsItsSizePlusTwoWithInitials) {
  Avatar a(QStringLiteral("ana lima"), 40, Avatar::Options{{}, {}, 5, {}}, window.get());
  // The widget is 40 + 2 pixels each way, whatever it shows.
  EXPECT_EQ(a.size(), QSize(42, 42));
  EXPECT_EQ(a.initials(), QStringLiteral("AL"));
  // Without an address no picture widget is made, and the initials are the avatar's own.
  EXPECT_EQ(a.picture(), nullptr);
  const QImage shot = a.grab().toImage();
  // The fill of colour index 5 is the colour of index 1.
  EXPECT_EQ(shot.pixelColor(6, 20).rgb(), QColor(0x8C, 0xE9, 0xE0).rgb());
  // Outside the circle, nothing.
  EXPECT_EQ(shot.pixelColor(1, 1).alpha(), 0);
}

TEST_F(AvatarViewsTest, AFailedPictureShowsTheInitialsOnTheColour) {
  Avatar a(QStringLiteral("bo"), 40, Avatar::Options{QStringLiteral("/api/v1/files/none"), {}, 2, {}}, window.get());
  ASSERT_NE(a.picture(), nullptr);
  // The fake has no file at this address, and the error state is reached without any waiting.
  EXPECT_EQ(a.picture()->shown(), KivoraImage::Shown::error);
  // The initials stand inside the picture widget as its error view, and there is exactly one of
  // them.
  EXPECT_EQ(a.picture()->findChildren<AvatarInitials*>().size(), 1);
  // A picture avatar asks for the still thumbnail.
  EXPECT_EQ(a.picture()->address(), QStringLiteral("/api/v1/files/none?thumbnail=true"));
  EXPECT_EQ(a.grab().toImage().pixelColor(6, 20).rgb(), QColor(0x91, 0xE3, 0xAC).rgb());
}

// The first load builds the placeholder too: a picture still on its way
// shows the initials, not the picture glyph.
TEST_F(AvatarViewsTest, APictureStillLoadingShowsTheInitials) {
  // Set before the avatar is built, so that the download can't finish ahead of the checks below.
  state.holdImageDownloads = true;
  Avatar a(QStringLiteral("ana lima"), 40, Avatar::Options{QStringLiteral("/api/v1/files/slow"), {}, 1, {}},
           window.get());
  a.show();
  ASSERT_NE(a.picture(), nullptr);
  EXPECT_EQ(a.picture()->shown(), KivoraImage::Shown::placeholder);
  const QList<AvatarInitials*> standIns = a.picture()->findChildren<AvatarInitials*>();
  // Also guards first(), which must not be called on an empty list.
  ASSERT_EQ(standIns.size(), 1);
  EXPECT_EQ(standIns.first()->initials(), QStringLiteral("AL"));
  // isVisibleTo asks about the path up to the picture alone, so the answer does not depend on the
  // window being on screen.
  EXPECT_TRUE(standIns.first()->isVisibleTo(a.picture()));
  // Showing again does not stack a second stand-in.
  a.hide();
  a.show();
  settle();
  EXPECT_EQ(a.picture()->findChildren<AvatarInitials*>().size(), 1);
}

TEST_F(AvatarViewsTest, ALoadedPictureIsClippedToTheCircle) {
  // The file is registered with the thumbnail query because that is the address an avatar asks for
  // first.
  state.imageFiles.insert(FakeAppContext::serviceFile(QStringLiteral("face")) + QStringLiteral("?thumbnail=true"),
                          pictureBytes(QSize(80, 80), "PNG", QColor(255, 0, 0)));
  // The pointer may rest where the avatar shows: its full variant too.
  state.imageFiles.insert(FakeAppContext::serviceFile(QStringLiteral("face")),
                          pictureBytes(QSize(80, 80), "PNG", QColor(255, 0, 0)));
  Avatar a(QStringLiteral("ana"), 40, Avatar::Options{QStringLiteral("/api/v1/files/face"), {}, 0, {}}, window.get());
  a.show();
  // The picture arrives through the event loop, so its state has to be waited for before the grab.
  ASSERT_TRUE(waitUntil([&] { return a.picture()->shown() == KivoraImage::Shown::picture; }));
  const QImage shot = a.grab().toImage();
  EXPECT_EQ(shot.pixelColor(20, 20).rgb(), QColor(255, 0, 0).rgb());
  // The picture is a solid red square and would cover this corner too; a transparent pixel here
  // proves the clipping.
  EXPECT_EQ(shot.pixelColor(1, 1).alpha(), 0);
}

TEST_F(AvatarViewsTest, PresenceMarkSizesAndPlace) {
  // The smallest and largest avatars meet the limits of the mark's size, 12 and 26, and the middle
  // one lies between them.
  for (const auto& [size, mark] : {std::pair{20.0, 12}, std::pair{50.0, 16}, std::pair{100.0, 26}}) {
    Avatar a(QStringLiteral("x"), size, Avatar::Options{{}, QStringLiteral("online"), 0, {}}, window.get());
    ASSERT_NE(a.presenceSymbol(), nullptr);
    EXPECT_EQ(a.presenceSymbol()->width(), mark) << size;
    // 1 pixel beyond the avatar's right and bottom edges.
    EXPECT_EQ(a.presenceSymbol()->geometry().right() + 1, qRound(size + 1)) << size;
    EXPECT_EQ(a.presenceSymbol()->geometry().bottom() + 1, qRound(size + 1)) << size;
  }
}

TEST_F(AvatarViewsTest, OfflineAndInvisibleShareTheRingButNotTheLabel) {
  state.texts.insert(QStringLiteral("offlineStatus"), QStringLiteral("Offline"));
  state.texts.insert(QStringLiteral("invisible"), QStringLiteral("Invisible"));
  PresenceSymbol off(QStringLiteral("offline"), 16, std::nullopt, window.get());
  PresenceSymbol hidden(QStringLiteral("invisible"), 16, std::nullopt, window.get());
  EXPECT_EQ(off.accessibleName(), QStringLiteral("Offline"));
  EXPECT_EQ(hidden.accessibleName(), QStringLiteral("Invisible"));
  EXPECT_EQ(presenceColor(&off, QStringLiteral("offline")), presenceColor(&off, QStringLiteral("invisible")));
  // Whole images are compared, so the colour, shape and size of the two marks are the same and the
  // accessible name is what tells them apart.
  EXPECT_EQ(off.grab().toImage(), hidden.grab().toImage());
}

TEST_F(AvatarViewsTest, PresenceAndSpeakingColours) {
  const QWidget* w = window.get();
  EXPECT_EQ(presenceColor(w, QStringLiteral("online")), KivoraSurfaces::of(w).online);
  EXPECT_EQ(presenceColor(w, QStringLiteral("idle")), QColor(0xF3, 0xC9, 0x69));
  EXPECT_EQ(presenceColor(w, QStringLiteral("dnd")), KivoraTheme::of(w).colors.error);
  // This status has no colour of its own and gets the theme's muted text colour.
  EXPECT_EQ(presenceColor(w, QStringLiteral("away")), KivoraTheme::of(w).colors.onSurfaceVariant);
  EXPECT_EQ(speakingGreen(w), QColor(0x43, 0xC9, 0x82));
  // The colours are looked up through the widget at each call, so replacing the window's theme
  // changes the results below without building anything anew.
  KivoraTheme::setFor(window.get(), &kivoraTheme(Brightness::light, QStringLiteral("en"), false));
  // The light theme has its own, darker shades for idle and for speaking.
  EXPECT_EQ(presenceColor(w, QStringLiteral("idle")), QColor(0x78, 0x56, 0x00));
  EXPECT_EQ(speakingGreen(w), QColor(0x14, 0x7B, 0x49));
}

// The painter alone, at 100 px with no ring: r = 42.
QImage painted(const QString& status, std::optional<QColor> ring = std::nullopt) {
  QImage img(100, 100, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised memory. Starting from transparent lets an alpha of 0 mean
  // that nothing was painted or that it was cut out.
  img.fill(Qt::transparent);
  QPainter p(&img);
  paintPresenceSymbol(p, QRectF(0, 0, 100, 100), status, QColor(255, 0, 0), ring);
  return img;
}

// The match is exact, so probes must keep away from edges, where smoothing blends the colours.
bool red(const QImage& img, int x, int y) { return img.pixelColor(x, y) == QColor(255, 0, 0); }
bool clear(const QImage& img, int x, int y) { return img.pixelColor(x, y).alpha() == 0; }

TEST(PresencePainter, OnlineIsADisc) {
  const QImage img = painted(QStringLiteral("online"));
  EXPECT_TRUE(red(img, 50, 50));
  // The probes at 40 and 45 lie on either side of the radius of 42.
  EXPECT_TRUE(red(img, 50 + 40, 50));
  EXPECT_TRUE(clear(img, 50 + 45, 50));
}

TEST(PresencePainter, IdleIsACrescentOpenToTheUpperRight) {
  const QImage img = painted(QStringLiteral("idle"));
  // The bite's centre at c + (0.55 r, -0.5 r) is cut out...
  EXPECT_TRUE(clear(img, 50 + 23, 50 - 21));
  // This point is 23 pixels from the bite's centre and still cut out, so the bite is wider than
  // that.
  EXPECT_TRUE(clear(img, 50, 50 - 21));
  // ... the lower left of the disc stays.
  EXPECT_TRUE(red(img, 50 - 30, 50 + 10));
  EXPECT_TRUE(red(img, 50, 50 + 35));
}

TEST(PresencePainter, DndIsADiscWithAHorizontalBar) {
  const QImage img = painted(QStringLiteral("dnd"));
  // The bar, 1.2 r wide and 0.32 r high, is cut out of the centre.
  EXPECT_TRUE(clear(img, 50, 50));
  EXPECT_TRUE(clear(img, 50 - 20, 50));
  EXPECT_TRUE(clear(img, 50 + 20, 50));
  // Above and below it, and beyond its ends, the disc.
  EXPECT_TRUE(red(img, 50, 50 - 12));
  EXPECT_TRUE(red(img, 50, 50 + 12));
  EXPECT_TRUE(red(img, 50 - 30, 50));
}

TEST(PresencePainter, AnyOtherStatusIsARing) {
  const QImage img = painted(QStringLiteral("offline"));
  // An empty middle tells the ring from the online disc, which is red here.
  EXPECT_TRUE(clear(img, 50, 50));
  // On the circle of 0.78 r (about 33).
  EXPECT_TRUE(red(img, 50 + 33, 50));
  EXPECT_TRUE(red(img, 50, 50 - 33));
  EXPECT_TRUE(clear(img, 50 + 45, 50));
}

TEST(PresencePainter, ARingColourGoesBehindASmallerMark) {
  // With a ring colour the mark's radius drops from 42 to 36, so the probe at 33 is still red and
  // the one at 42 shows the ring.
  const QImage img = painted(QStringLiteral("online"), QColor(0, 0, 255));
  // r = 0.36 x 100: the ring colour shows between 36 and 50.
  EXPECT_TRUE(red(img, 50 + 33, 50));
  EXPECT_EQ(img.pixelColor(50 + 42, 50), QColor(0, 0, 255));
  // The bar of the dnd mark opens onto the ring colour, not onto transparency: the cut may take
  // away the mark but not what lies behind it.
  EXPECT_EQ(painted(QStringLiteral("dnd"), QColor(0, 0, 255)).pixelColor(50, 50), QColor(0, 0, 255));
}

TEST_F(AvatarViewsTest, AUserAvatarWearsItsFrameAndEffect) {
  User both(
      Json{{"id", "7"}, {"username", "ana"}, {"decorations", {{"frame", "decor:ring"}, {"effect", "decor:sparks"}}}});
  UserAvatar withBoth(both, 40, window.get());
  ASSERT_NE(withBoth.cosmetics(), nullptr);
  // With both decorations set, the frame's name gives the seed and the effect's name has no part
  // in it.
  EXPECT_EQ(withBoth.cosmetics()->seed(), cosmeticSeed(QStringLiteral("decor:ring")));
  User effectOnly(Json{{"id", "8"}, {"username", "bo"}, {"decorations", {{"effect", "decor:sparks"}}}});
  UserAvatar withEffect(effectOnly, 40, window.get());
  ASSERT_NE(withEffect.cosmetics(), nullptr);
  // Without a frame, the effect is the cosmetic that counts as shown.
  EXPECT_EQ(UserAvatar::shownCosmetic(effectOnly), QStringLiteral("decor:sparks"));
  // The effect is a built-in name and not an address, so there is no picture to load for it.
  EXPECT_EQ(withEffect.cosmetics()->effectPicture(), nullptr);
  User bare(Json{{"id", "9"}, {"username", "cy"}});
  UserAvatar plain(bare, 20, UserAvatar::Options{QStringLiteral("dnd"), std::nullopt}, window.get());
  // A user without decorations gets no cosmetics widget at all, while the presence mark comes from
  // the options and is there regardless.
  EXPECT_EQ(plain.cosmetics(), nullptr);
  ASSERT_NE(plain.presenceSymbol(), nullptr);
  EXPECT_EQ(plain.presenceSymbol()->width(), 12);
  EXPECT_EQ(plain.avatar()->initials(), QStringLiteral("C"));
}

TEST_F(AvatarViewsTest, CosmeticArtWithAnAddressIsAPictureUnknownArtIsPainted) {
  AvatarCosmetics art(3, QStringLiteral("https://cdn.kivora.test/conteudo/frame.png"), QString(), DecorMotion::always,
                      window.get());
  EXPECT_NE(art.framePicture(), nullptr);
  AvatarCosmetics builtIn(3, QStringLiteral("decor:ring"), QString(), DecorMotion::always, window.get());
  // A built-in name has no address to load, so the frame is painted; below, an empty name is
  // painted as well.
  EXPECT_TRUE(builtIn.paintsFrame());
  AvatarCosmetics unknown(3, QString(), QString(), DecorMotion::always, window.get());
  EXPECT_TRUE(unknown.paintsFrame());
  // No layout gives this widget a size, so it is set to the 50 by 50 that the loops below scan.
  unknown.resize(50, 50);
  const QImage shot = unknown.grab().toImage();
  bool anything = false;
  // The scan stops at the first pixel that is not transparent. It asks that something was drawn
  // and leaves the design open.
  for (int x = 0; x < 50 && !anything; ++x)
    for (int y = 0; y < 50 && !anything; ++y) anything = shot.pixelColor(x, y).alpha() > 0;
  EXPECT_TRUE(anything) << "the painted fallback frame drew nothing";
}

TEST_F(AvatarViewsTest, TheLiveMarkFollowsTheLiveSetAlone) {
  auto* child = new QWidget;
  child->setFixedSize(42, 42);
  LiveAvatarMark mark(QStringLiteral("7"), child, window.get());
  EXPECT_FALSE(mark.live());
  const int before = mark.rebuilds();
  // Presence changes are not the mark's.
  emit state.presenceSignal.changed();
  EXPECT_EQ(mark.rebuilds(), before);
  // The entry is put in place before the signal, because the mark reads the live set when the
  // signal arrives.
  state.lives["7"] = Json{{"user_id", "7"}, {"live", true}};
  emit state.liveSignal.changed();
  // One signal causes one rebuild; more would mean needless work on each change.
  EXPECT_EQ(mark.rebuilds(), before + 1);
  ASSERT_TRUE(mark.live());
  mark.resize(mark.sizeHint());
  mark.show();
  // Centred, its bottom 3 pixels below the avatar's.
  const QRect badge = mark.badge()->geometry();
  // The avatar is 42 high, so the badge's lower edge is at 45; the 1 makes up for QRect::bottom()
  // being the last row inside.
  EXPECT_EQ(badge.bottom() + 1, 42 + 3);
  // The middle of a 42 pixel avatar is 21. One pixel of tolerance allows for rounding when the
  // badge's width is odd.
  EXPECT_NEAR(badge.center().x(), 21, 1);
  // Clicks on the badge must pass through to the avatar beneath it.
  EXPECT_TRUE(mark.badge()->testAttribute(Qt::WA_TransparentForMouseEvents));
  // The test sets no text for this key, and the fake then answers with the key in brackets.
  EXPECT_EQ(mark.accessibleName(), QStringLiteral("[liveNow]"));
  state.lives.erase("7");
  emit state.liveSignal.changed();
  EXPECT_FALSE(mark.live());
}

TEST_F(AvatarViewsTest, TheWatchButtonClosesItsPopoverAndThenOpensTheViewer) {
  state.lives["7"] = Json{{"user_id", "7"}, {"live", true}};
  // The popover may delete the button when it closes; a QPointer turns null then instead of
  // dangling.
  QPointer<LiveWatchButton> watch;
  Pending<std::optional<std::any>> popover(
      showAnchoredMenuAny(window.get(), QRectF(100, 100, 40, 30), [&](KMenuHost&) -> QWidget* {
        watch = new LiveWatchButton(QStringLiteral("7"), QStringLiteral("ana"));
        return new KMenuPanel({watch.data()});
      }));
  KMenuHost* host = KMenuHost::active();
  ASSERT_TRUE(watch);
  ASSERT_NE(watch->button(), nullptr);
  // The viewer opens only once the popover is on its way out.
  state.openLive_hook = [&] { EXPECT_TRUE(host->closing()); };
  watch->watch();
  EXPECT_TRUE(host->closing());
  // The viewer is opened once, and by the name, not the id.
  EXPECT_EQ(state.openedLives, QStringList{QStringLiteral("ana")});
  // Nobody live: nothing, of no size.
  LiveWatchButton idle(QStringLiteral("8"), QStringLiteral("bo"), window.get());
  EXPECT_EQ(idle.button(), nullptr);
  EXPECT_EQ(idle.sizeHint(), QSize(0, 0));
}

TEST_F(AvatarViewsTest, TheViewerCountText) {
  state.texts.insert(QStringLiteral("liveViewerCount"), QStringLiteral("{n} viewers"));
  state.texts.insert(QStringLiteral("liveViewerCountOne"), QStringLiteral("{n} viewer"));
  const QWidget* w = window.get();
  EXPECT_EQ(liveViewerLabel(w, Json(1)), QStringLiteral("1 viewer"));
  // The number is cut to 1 before the wording is chosen, so 1.9 takes the singular text.
  EXPECT_EQ(liveViewerLabel(w, Json(1.9)), QStringLiteral("1 viewer"));
  EXPECT_EQ(liveViewerLabel(w, Json("1")), QStringLiteral("1 viewer"));
  // Zero takes the plural text, and so do values that can't be read as a number, since they count
  // as 0.
  EXPECT_EQ(liveViewerLabel(w, Json(0)), QStringLiteral("0 viewers"));
  EXPECT_EQ(liveViewerLabel(w, Json("abc")), QStringLiteral("0 viewers"));
  EXPECT_EQ(liveViewerLabel(w, Json()), QStringLiteral("0 viewers"));
  // The number is written without a thousands separator.
  EXPECT_EQ(liveViewerLabel(w, Json(1200)), QStringLiteral("1200 viewers"));
}

TEST_F(AvatarViewsTest, TheLiveBadgeIsOneLabelledNode) {
  LiveBadge badge(window.get());
  EXPECT_EQ(badge.accessibleName(), QStringLiteral("[liveNow]"));
  EXPECT_GT(badge.sizeHint().width(), 8);
  const QImage shot = badge.grab().toImage();
  // The middle of the second row is above the letters, so the pixel shows the badge's fill.
  EXPECT_EQ(shot.pixelColor(shot.width() / 2, 1).rgb(), QColor(0xEF, 0xFF, 0x91).rgb());
}

}  // namespace
}  // namespace kivora::test
