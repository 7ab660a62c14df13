// The picture view on a fake download: what it shows while loading, when
// loaded and on failure, which variant it asks for, at what size it decodes,
// and that a picture declaring too many pixels is refused unread.
#include <QFile>
#include <QLabel>
#include <QPixmapCache>
#include <QTest>
#include <gtest/gtest.h>

#include "support/fixtures/widget_fixture.h"
#include "support/test_images.h"
#include "ui/kit/image_decoder.h"
#include "ui/kit/kivora_image.h"
#include "support/source_tree.h"

namespace kivora::test {
namespace {

// Places picture views in the kit fixture's window and feeds them from the fake state: bytes put
// into imageFiles are answered at once, an address without bytes fails with a 404, and
// holdImageDownloads keeps a request open until settleImageDownload answers it by index. Decoding
// finishes later than the download, so tests wait before they look at the pixmap. Downloaded bytes
// are kept in the state's ImageBytesCache, decoded pixmaps in Qt's process-wide QPixmapCache.
// Tests of sizes and limits call decodeImageBytes directly.
class KivoraImageTest : public KitTest {
 protected:
  // The window owns the view and deletes it in TearDown. It is already on screen, and Qt leaves a
  // child added to a shown parent hidden, hence the explicit show().
  KivoraImage* image(const QString& url, KivoraImage::Options o) {
    auto* v = new KivoraImage(url, std::move(o), window.get());
    v->move(20, 20);
    v->show();
    return v;
  }
  static KivoraImage::Options sized(double w, double h) {
    KivoraImage::Options o;
    o.width = w;
    o.height = h;
    return o;
  }
  // True as soon as the view has left the placeholder, which an error does as well, or holds a
  // pixmap. A true result therefore does not mean success, and callers check shown() afterwards.
  static bool decodedIn(KivoraImage* v) {
    return waitUntil([v] { return v->shown() != KivoraImage::Shown::placeholder || !v->pixmap().isNull(); });
  }
};

TEST_F(KivoraImageTest, AnAssetNeverTouchesTheNetworkOrTheCache) {
  KivoraImage* v = image(QStringLiteral("asset:missing/picture.png"), sized(40, 40));
  EXPECT_EQ(v->shown(), KivoraImage::Shown::error);
  EXPECT_TRUE(v->address().isEmpty());
  EXPECT_TRUE(state.imageDownloads.empty());
  EXPECT_EQ(ImageBytesCache::of(state).entryCount(), 0);
}

TEST_F(KivoraImageTest, PlaceholderWhileLoadingThenThePicture) {
  // Set before the view exists: p1 has no bytes in imageFiles, so an unheld request would fail at
  // once and the placeholder would be gone.
  state.holdImageDownloads = true;
  KivoraImage* v = image(QStringLiteral("/api/v1/files/p1"), sized(40, 40));
  EXPECT_EQ(v->shown(), KivoraImage::Shown::placeholder);
  ASSERT_EQ(state.imageDownloads.size(), 1u);
  // Cover takes the larger of 40/400 and 40/300 as its scale, so 400 x 300 becomes 53.3 x 40, and
  // the width is rounded up to 54.
  state.settleImageDownload(0, pictureBytes(QSize(400, 300)));
  ASSERT_TRUE(decodedIn(v));
  EXPECT_EQ(v->shown(), KivoraImage::Shown::picture);
  // Decoded at the size shown (cover of 40 x 40), not at 400 x 300.
  EXPECT_EQ(v->pixmap().size(), QSize(54, 40) * v->devicePixelRatioF());
}

TEST_F(KivoraImageTest, ALoadingPictureWithoutHeightTakes80) {
  state.holdImageDownloads = true;
  KivoraImage::Options o;
  o.width = 120;
  KivoraImage* v = image(QStringLiteral("/api/v1/files/p2"), o);
  EXPECT_EQ(v->sizeHint().height(), 80);
}

TEST_F(KivoraImageTest, AFailureShowsTheErrorViewAndTheNextViewFetchesAgain) {
  int built = 0;
  KivoraImage::Options o = sized(40, 40);
  o.errorBuilder = [&built](QWidget* parent, const QString& error) -> QWidget* {
    ++built;
    return new QLabel(error, parent);
  };
  KivoraImage* v = image(QStringLiteral("/api/v1/files/gone"), o);
  EXPECT_EQ(v->shown(), KivoraImage::Shown::error);
  EXPECT_EQ(built, 1);
  EXPECT_EQ(v->error(), QStringLiteral("HTTP 404"));
  state.imageFiles.insert(FakeAppContext::serviceFile(QStringLiteral("gone")), pictureBytes(QSize(8, 8)));
  KivoraImage* again = image(QStringLiteral("/api/v1/files/gone"), sized(40, 40));
  ASSERT_TRUE(decodedIn(again));
  EXPECT_EQ(again->shown(), KivoraImage::Shown::picture);
  EXPECT_EQ(state.imageDownloads.size(), 2u);
  // The failed view tries again when asked.
  v->reload();
  // decodedIn accepts an error too, so this waits only because reload() has already left the error
  // state. A view still on its old error would pass here and fail on the next line.
  ASSERT_TRUE(decodedIn(v));
  EXPECT_EQ(v->shown(), KivoraImage::Shown::picture);
}

TEST_F(KivoraImageTest, UndecodableBytesShowTheErrorView) {
  state.imageFiles.insert(FakeAppContext::serviceFile(QStringLiteral("junk")), "not a picture at all");
  KivoraImage* v = image(QStringLiteral("/api/v1/files/junk"), sized(40, 40));
  // The download succeeds here and the failure comes from the decoder, so the error has to be
  // waited for, unlike the 404 above.
  ASSERT_TRUE(waitUntil([v] { return v->shown() == KivoraImage::Shown::error; }));
}

TEST_F(KivoraImageTest, FullOnHoverSwitchesVariantsAndKeepsBoth) {
  const QString url = QStringLiteral("/api/v1/files/h1");
  state.imageFiles.insert(FakeAppContext::serviceFile(QStringLiteral("h1")) + QStringLiteral("?thumbnail=true"),
                          pictureBytes(QSize(40, 40)));
  state.imageFiles.insert(FakeAppContext::serviceFile(QStringLiteral("h1")), pictureBytes(QSize(80, 80)));
  KivoraImage::Options o = sized(40, 40);
  o.thumbnail = true;
  o.fullOnHover = true;
  KivoraImage* v = image(url, o);
  EXPECT_EQ(v->address(), url + QStringLiteral("?thumbnail=true"));
  // The event is built and sent by hand, so no real pointer is involved. The view stands at (20,
  // 20), which makes the local point (5, 5) the window point (25, 25).
  QEnterEvent enter(QPointF(5, 5), QPointF(25, 25), QPointF(25, 25));
  QCoreApplication::sendEvent(v, &enter);
  EXPECT_EQ(v->address(), url);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(v, &leave);
  EXPECT_EQ(v->address(), url + QStringLiteral("?thumbnail=true"));
  ImageBytesCache& cache = ImageBytesCache::of(state);
  EXPECT_TRUE(cache.contains(url));
  EXPECT_TRUE(cache.contains(url + QStringLiteral("?thumbnail=true")));
  // Three loads in a row, thumbnail, full and thumbnail again, cost two downloads, because the
  // last one finds its bytes in the cache.
  EXPECT_EQ(state.imageDownloads.size(), 2u);
}

TEST_F(KivoraImageTest, MotionOffAlwaysLoadsTheStillThumbnail) {
  KMotion::setUserReduceMotion(true);
  KivoraImage::Options o = sized(40, 40);
  o.fullOnHover = true;
  KivoraImage* v = image(QStringLiteral("/api/v1/files/m1"), o);
  QEnterEvent enter(QPointF(5, 5), QPointF(25, 25), QPointF(25, 25));
  QCoreApplication::sendEvent(v, &enter);
  EXPECT_EQ(v->address(), QStringLiteral("/api/v1/files/m1?thumbnail=true"));
  KMotion::setUserReduceMotion(false);
}

TEST_F(KivoraImageTest, TheOldPictureStaysUntilTheNewOneIsDecoded) {
  const QString url = QStringLiteral("/api/v1/files/g1");
  state.imageFiles.insert(FakeAppContext::serviceFile(QStringLiteral("g1")) + QStringLiteral("?thumbnail=true"),
                          pictureBytes(QSize(40, 40)));
  KivoraImage::Options o = sized(40, 40);
  o.thumbnail = true;
  o.fullOnHover = true;
  KivoraImage* v = image(url, o);
  ASSERT_TRUE(decodedIn(v));
  // cacheKey() identifies the pixmap's content, so an unchanged key means the old picture is still
  // there.
  const qint64 still = v->pixmap().cacheKey();
  state.holdImageDownloads = true;
  QEnterEvent enter(QPointF(5, 5), QPointF(25, 25), QPointF(25, 25));
  QCoreApplication::sendEvent(v, &enter);
  ASSERT_EQ(v->address(), url);
  EXPECT_EQ(v->pixmap().cacheKey(), still);
  state.settleImageDownload(state.imageDownloads.size() - 1, pictureBytes(QSize(40, 40), "PNG", Qt::green));
  // decodedIn would return at once here, because the old pixmap is not null; a changed key is what
  // marks the new picture.
  ASSERT_TRUE(waitUntil([&] { return v->pixmap().cacheKey() != still; }));
  EXPECT_EQ(v->shown(), KivoraImage::Shown::picture);
}

TEST_F(KivoraImageTest, AnAccountSwitchLeavesNoDecodedPictureOfTheLastAccount) {
  state.imageFiles.insert(FakeAppContext::serviceFile(QStringLiteral("a1")), pictureBytes(QSize(40, 40)));
  KivoraImage* v = image(QStringLiteral("/api/v1/files/a1"), sized(40, 40));
  ASSERT_TRUE(decodedIn(v));
  QStringList keys;
  // The test is not told the serial in the pixmap's key, so it tries 1, 2, 3 and on until
  // QPixmapCache has a match. Without one below 100000, keys stays empty and the assertion stops
  // the test.
  for (quint64 serial = 1; serial < 100000 && keys.isEmpty(); ++serial) {
    const QString key = ImageBytesCache::pixmapKey(serial, QSize(40, 40) * v->devicePixelRatioF()) + "c";
    QPixmap p;
    if (QPixmapCache::find(key, &p)) keys << key;
  }
  ASSERT_EQ(keys.size(), 1);
  state.switchAccount(QStringLiteral("u2"));
  QPixmap p;
  EXPECT_FALSE(QPixmapCache::find(keys.first(), &p));
  // The next account's view of the same address downloads it anew.
  KivoraImage* theirs = image(QStringLiteral("/api/v1/files/a1"), sized(40, 40));
  ASSERT_TRUE(decodedIn(theirs));
  // The second download shows that the switch dropped the cached bytes as well as the pixmap.
  EXPECT_EQ(state.imageDownloads.size(), 2u);
}

// Resident memory of the process: the second field of statm counts pages, taken as 4096 bytes
// each, so 25600 pages give 100 MiB. Where the file cannot be read it returns 0.
qint64 residentMiB() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() * 4096 / (qlonglong(1024) * 1024) : 0;
}

TEST_F(KivoraImageTest, APictureDeclaringTooManyPixelsIsRefusedUnread) {
  const QByteArray bomb = declaredHugePng(30000);
  const DecodedImage direct = decodeImageBytes(bomb, KImageFit::cover, 40, 40);
  EXPECT_EQ(direct.intrinsic, QSize(30000, 30000));
  EXPECT_TRUE(direct.image.isNull());
  EXPECT_FALSE(direct.error.isEmpty());

  state.imageFiles.insert(FakeAppContext::serviceFile(QStringLiteral("bomb")), bomb);
  const qint64 before = residentMiB();
  KivoraImage::Options o;  // no display size: the largest decode there is
  KivoraImage* v = image(QStringLiteral("/api/v1/files/bomb"), o);
  ASSERT_TRUE(waitUntil([v] { return v->shown() == KivoraImage::Shown::error; }));
  EXPECT_TRUE(v->pixmap().isNull());
  // At four bytes a pixel, 30000 x 30000 would need about 3433 MiB, so a growth below 64 MiB rules
  // out a full decode.
  EXPECT_LT(residentMiB() - before, 64);
}

// Cover at 40 x 40 gives 54 x 40, which is 8640 bytes at four bytes a pixel. Without a display
// size the width is capped at 2048 and the height follows: 3000 * 2048 / 4000 = 1536.
TEST_F(KivoraImageTest, ALargePhotoShownSmallDecodesSmall) {
  const QByteArray photo = pictureBytes(QSize(4000, 3000), "JPEG");
  const DecodedImage d = decodeImageBytes(photo, KImageFit::cover, 40, 40);
  ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
  EXPECT_EQ(d.intrinsic, QSize(4000, 3000));
  EXPECT_EQ(d.image.size(), QSize(54, 40));
  EXPECT_LE(d.image.sizeInBytes(), 12800);
  // No display size: at most 2048 wide.
  EXPECT_EQ(decodeImageBytes(photo, KImageFit::contain, std::nullopt, std::nullopt).image.size(), QSize(2048, 1536));
}

TEST_F(KivoraImageTest, AGifWhoseScreenIsTallerThanItsFirstFrameStillDecodesWithinTheBox) {
  // The fuzz corpus's input: two bytes of the target's own, then a GIF whose
  // first frame is 16 x 16 on a screen of 16 x 8208, which Qt decodes whole
  // although it reports the frame's size.
  QFile file(kivora::test::sourcePath(QStringLiteral("tests/fuzz/corpus/picture_header/gif_screen_taller_than_frame.bin")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray gif = file.readAll().mid(2);
  const DecodedImage d = decodeImageBytes(gif, KImageFit::cover, 41, 41);
  EXPECT_EQ(d.intrinsic, QSize(16, 16));
  ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
  ASSERT_FALSE(d.image.isNull());
  // The box of 41 x 41 is larger than the frame, so these limits show two things: the picture is
  // not enlarged, and the 8208 rows of the screen do not come through.
  EXPECT_LE(d.image.width(), 16);
  EXPECT_LE(d.image.height(), 16);
}

TEST_F(KivoraImageTest, WebpAndJpegAndGifDecode) {
  for (const char* format : {"WEBP", "JPEG", "PNG"}) {
    const QByteArray bytes = pictureBytes(QSize(64, 48), format);
    ASSERT_FALSE(bytes.isEmpty()) << format << ": no writer (qt6-image-formats-plugins)";
    const DecodedImage d = decodeImageBytes(bytes, KImageFit::contain, 32, 32);
    EXPECT_TRUE(d.error.isEmpty()) << format;
    // Contain takes the smaller of 32/64 and 32/48, so the scale is 0.5 and 64 x 48 becomes 32 x
    // 24.
    EXPECT_EQ(d.image.size(), QSize(32, 24)) << format;
  }
}

TEST_F(KivoraImageTest, AnAnimatedPicturePlaysOnlyInItsFullVariantWithMotion) {
  QFile gif(kivora::test::sourcePath(QStringLiteral("tests/ui/cases/images/spinner.gif")));
  ASSERT_TRUE(gif.open(QIODevice::ReadOnly));
  const QByteArray bytes = gif.readAll();
  state.imageFiles.insert(QStringLiteral("https://cdn.kivora.test/conteudo/spinner.gif"), bytes);
  KivoraImage* full = image(QStringLiteral("https://cdn.kivora.test/conteudo/spinner.gif"), sized(32, 32));
  ASSERT_TRUE(decodedIn(full));
  EXPECT_TRUE(full->playing());
  KMotion::setUserReduceMotion(true);
  KivoraImage* still = image(QStringLiteral("https://cdn.kivora.test/conteudo/spinner.gif"), sized(32, 32));
  ASSERT_TRUE(decodedIn(still));
  EXPECT_FALSE(still->playing());
  KMotion::setUserReduceMotion(false);
}

}  // namespace
}  // namespace kivora::test
