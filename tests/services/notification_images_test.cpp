// The pictures of toasts: the initials, the round badge drawn once per
// address and name, the folder trimmed to 64 files and private to the user,
// live previews at most 640 wide, and nothing written for an account that
// signed out meanwhile.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <coroutine>
#include <sys/stat.h>

#include "services/desktop/notification_images.h"
#include "support/await.h"
#include "support/test_images.h"

namespace kivora {
namespace {

using test::await;

// One name and the letters expected from it. Rows without letters expect a null string, which
// QString treats as equal to an empty one.
struct InitialsRow {
  const char* name;
  QString text;
  QString initials;
};

class NotificationInitials : public testing::TestWithParam<InitialsRow> {};

TEST_P(NotificationInitials, TakeTheFirstLetterOfTheFirstTwoWords) {
  EXPECT_EQ(senderInitials(GetParam().text), GetParam().initials);
}

// The third word is ignored, so "ana maria lima" gives AM, and runs of blanks, tabs and newlines
// count as one gap. U+1D49C takes two UTF-16 units, so the first letter has to be taken as a whole
// code point: half a surrogate pair would not match the expected text.
INSTANTIATE_TEST_SUITE_P(
    Names, NotificationInitials,
    testing::Values(InitialsRow{"TwoWords", QStringLiteral("Ana Lima"), QStringLiteral("AL")},
                    InitialsRow{"ThreeWordsLowerCase", QStringLiteral("ana maria lima"), QStringLiteral("AM")},
                    InitialsRow{"OneWord", QStringLiteral("bia"), QStringLiteral("B")},
                    InitialsRow{"RunsOfBlanks", QStringLiteral("  ana \t\n lima  "), QStringLiteral("AL")},
                    InitialsRow{"OnlyBlanks", QStringLiteral("   "), QString()},
                    InitialsRow{"Empty", QString(), QString()},
                    InitialsRow{"BeyondTheFirstPlane", QStringLiteral("\U0001D49C\U0001D49D lima"),
                                QStringLiteral("\U0001D49CL")},
                    InitialsRow{"Japanese", QStringLiteral("山田 太郎"), QStringLiteral("山太")}),
    [](const auto& info) { return std::string(info.param.name); });

// Converting to one format makes `pixel` values and image comparisons independent of how the PNG
// was stored.
QImage decoded(const QByteArray& png) { return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32); }

// Pixels inside the inner box that differ from the disc.
int pixelsOffTheDisc(const QImage& image) {
  int count = 0;
  // The box runs from 20 to 107 both ways. Its corners are about 62 pixels from the centre, still
  // within the disc's radius of 64, so no transparent pixel is counted as a letter.
  for (int y = 20; y < 108; ++y)
    for (int x = 20; x < 108; ++x)
      if (image.pixel(x, y) != 0xFF304067) ++count;
  return count;
}

TEST(NotificationAvatar, IsARoundBadgeWithThePictureStretchedIntoIt) {
  // The picture is three times as wide as high. Fitted in its own proportions it would leave bare
  // bands above and below, which the pixel near the top edge would show.
  const QImage badge =
      decoded(renderNotificationAvatar(test::pictureBytes(QSize(300, 100), "PNG", QColor(0xC0, 0x20, 0x20)), "Ana"));
  // An assertion and not an expectation, since the pixel reads below need an image of this size.
  ASSERT_EQ(badge.size(), QSize(128, 128));
  // The corners lie about 90 pixels from the centre, outside the circle, and must be fully
  // transparent.
  EXPECT_EQ(qAlpha(badge.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(badge.pixel(127, 127)), 0);
  EXPECT_EQ(badge.pixel(64, 64), 0xFFC02020u);
  // Stretched, not cropped: the picture reaches the box's edges both ways.
  EXPECT_EQ(badge.pixel(64, 8), 0xFFC02020u);
  EXPECT_EQ(badge.pixel(8, 64), 0xFFC02020u);
  // Outside the inner circle but on the disc: the dark blue ring.
  EXPECT_EQ(badge.pixel(64, 2), 0xFF304067u);
}

TEST(NotificationAvatar, WithoutAUsablePictureShowsTheInitials) {
  const QImage plain = decoded(renderNotificationAvatar(std::nullopt, QStringLiteral("Ana Lima")));
  // Guards the comparisons below: without letters on the plain badge, equal images would prove
  // nothing about the initials.
  EXPECT_GT(pixelsOffTheDisc(plain), 100);
  // Broken, empty and too large pictures draw the same initials.
  EXPECT_EQ(decoded(renderNotificationAvatar(QByteArray("not a picture"), QStringLiteral("Ana Lima"))), plain);
  EXPECT_EQ(decoded(renderNotificationAvatar(QByteArray(), QStringLiteral("Ana Lima"))), plain);
  // A valid PNG followed by `kMaxBytes` zero bytes. The picture at its head could still be
  // decoded, so it is the size that has to refuse it.
  QByteArray large = test::pictureBytes(QSize(64, 64));
  large.append(QByteArray(NotificationImages::kMaxBytes, '\0'));
  EXPECT_EQ(decoded(renderNotificationAvatar(large, QStringLiteral("Ana Lima"))), plain);
  EXPECT_EQ(decoded(renderNotificationAvatar(test::declaredHugePng(), QStringLiteral("Ana Lima"))), plain);
}

TEST(NotificationAvatar, ABlankNameHasNoLettersAndNoNameIsTheK) {
  // A name of blanks is a name without letters: the disc stays bare and does not fall back to the
  // K.
  EXPECT_EQ(pixelsOffTheDisc(decoded(renderNotificationAvatar(std::nullopt, QStringLiteral("   ")))), 0);
  const QImage k = decoded(renderNotificationAvatar(std::nullopt, QString()));
  // A null name draws the same badge as the name "Kivora"; the pixel count below makes sure that
  // badge has a letter on it.
  EXPECT_EQ(k, decoded(renderNotificationAvatar(std::nullopt, QStringLiteral("Kivora"))));
  EXPECT_GT(pixelsOffTheDisc(k), 50);
}

// Gives -1 when the path cannot be read, which equals no permission value, so a missing file fails
// the comparison.
int modeOf(const QString& path) {
  // The keyword is needed because `stat` names both a function and a struct.
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
  // Masks off the file type and the special bits, leaving read, write and execute for owner, group
  // and others.
  return int(info.st_mode & 0777);
}

// The members depend on their order: the folder path needs the temporary directory, and the image
// store needs the path. Destruction runs the other way, so the directory is removed last.
struct ImageScene {
  QTemporaryDir dir;
  // Only a path at this point. A test that plants files before the store is used has to create the
  // folder itself.
  QString folder = dir.filePath(QStringLiteral("notification-images"));
  NotificationImages images{folder};
  int downloads = 0;
  bool holding = false;
  // Room for one suspended download; a second one held at the same time would overwrite the first
  // handle.
  std::coroutine_handle<> held;
  QByteArray answer = test::pictureBytes(QSize(200, 200), "JPEG", QColor(0x20, 0xA0, 0x40));

  // The lambda itself is no coroutine. It passes `this` and the address on as parameters, which
  // live in the frame of `fetch`, so a held download does not depend on the lambda object.
  NotificationImages::Fetcher fetcher() {
    return [this](QString address) { return fetch(this, std::move(address)); };
  }
  struct Wait {
    ImageScene* scene;
    bool await_ready() const noexcept { return !scene->holding; }
    void await_suspend(std::coroutine_handle<> h) { scene->held = h; }
    void await_resume() const noexcept {}
  };
  static QCoro::Task<QByteArray> fetch(ImageScene* self, QString address) {
    // Counted before the wait and before a failure, so the number is that of downloads started.
    ++self->downloads;
    co_await Wait{self};
    // Thrown inside a coroutine, the error is kept in the task and comes out where the task is
    // awaited.
    if (address.contains(QStringLiteral("fails"))) throw std::runtime_error("HTTP 404");
    co_return self->answer;
  }
  // A folder that does not exist lists nothing and counts as 0.
  int files() const { return int(QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files).size()); }
};

TEST(NotificationImageFiles, TheSameAddressAndNameAreDrawnOnce) {
  ImageScene scene;
  const std::optional<QString> first =
      await(scene.images.avatar(QStringLiteral("https://k/a.png"), QStringLiteral("Ana"), scene.fetcher(), {}));
  ASSERT_TRUE(first.has_value());
  const QDateTime made = QFileInfo(*first).lastModified();
  const std::optional<QString> again =
      await(scene.images.avatar(QStringLiteral("https://k/a.png"), QStringLiteral("Ana"), scene.fetcher(), {}));
  EXPECT_EQ(again, first);
  EXPECT_EQ(scene.downloads, 1);
  // The unchanged time shows that the file was reused and not written again with the same content.
  EXPECT_EQ(QFileInfo(*first).lastModified(), made);
  EXPECT_EQ(*first, scene.images.avatarPath(QStringLiteral("https://k/a.png"), QStringLiteral("Ana")));
  // Another name is another badge.
  await(scene.images.avatar(QStringLiteral("https://k/a.png"), QStringLiteral("Bia"), scene.fetcher(), {}));
  EXPECT_EQ(scene.files(), 2);
}

TEST(NotificationImageFiles, TheFolderAndTheFilesAreTheUsersAlone) {
  ImageScene scene;
  const std::optional<QString> path =
      await(scene.images.avatar(QStringLiteral("https://k/a.png"), QStringLiteral("Ana"), scene.fetcher(), {}));
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(modeOf(scene.folder), 0700);
  EXPECT_EQ(modeOf(*path), 0600);
}

TEST(NotificationImageFiles, AFailedDownloadGivesTheInitialsBadge) {
  ImageScene scene;
  const std::optional<QString> path = await(
      scene.images.avatar(QStringLiteral("https://k/fails.png"), QStringLiteral("Ana Lima"), scene.fetcher(), {}));
  // The exception from the fetcher does not reach the caller; there is still a badge to show.
  ASSERT_TRUE(path.has_value());
  QFile file(*path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(decoded(file.readAll()), decoded(renderNotificationAvatar(std::nullopt, QStringLiteral("Ana Lima"))));
}

TEST(NotificationImageFiles, SixtySixFilesLoseTheTwoOldestButNeverTheNewOne) {
  ImageScene scene;
  QDir().mkpath(scene.folder);
  // A day back, so the planted files are all older than a badge made during the test.
  const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
  // `ASSERT_TRUE` expands to a return without a value, so the lambda must return nothing, and a
  // failure leaves the lambda but not the test.
  auto put = [&](const QString& path, int seconds) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    // The byte has to be on disk before the time is set; written at close, it would move the
    // modification time to now.
    f.flush();
    f.setFileTime(base.addSecs(seconds), QFileDevice::FileModificationTime);
  };
  // old-00 to old-63, each one second newer than the one before, which fixes the order of removal.
  for (int i = 0; i < 64; ++i)
    put(QDir(scene.folder).filePath(QStringLiteral("old-%1.png").arg(i, 2, 10, QLatin1Char('0'))), i);
  const std::optional<QString> made =
      await(scene.images.avatar(QStringLiteral("https://k/a.png"), QStringLiteral("Ana"), scene.fetcher(), {}));
  ASSERT_TRUE(made.has_value());
  // 65: the oldest went.
  EXPECT_EQ(scene.files(), 64);
  EXPECT_FALSE(QFileInfo::exists(QDir(scene.folder).filePath(QStringLiteral("old-00.png"))));
  // Now 66 files, the picture of this toast the oldest of all: it stays.
  put(QDir(scene.folder).filePath(QStringLiteral("old-00.png")), 0);
  // 63 planted files and the badge were left; old-00 and old-64 bring the folder to 66.
  put(QDir(scene.folder).filePath(QStringLiteral("old-64.png")), 64);
  {
    QFile f(*made);
    // Opening for writing alone would truncate the badge; `ReadWrite` keeps its content and still
    // allows the time to be set.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // 100 seconds before old-00, so by age alone the badge would be the first to go.
    f.setFileTime(base.addSecs(-100), QFileDevice::FileModificationTime);
  }
  ASSERT_EQ(scene.files(), 66);
  // The badge is already on disk, and the folder is trimmed all the same. 66 less 64 makes two
  // removals: with the badge exempt, those are old-00 and old-01.
  await(scene.images.avatar(QStringLiteral("https://k/a.png"), QStringLiteral("Ana"), scene.fetcher(), {}));
  EXPECT_EQ(scene.files(), 64);
  EXPECT_TRUE(QFileInfo::exists(*made));
  EXPECT_FALSE(QFileInfo::exists(QDir(scene.folder).filePath(QStringLiteral("old-00.png"))));
  EXPECT_FALSE(QFileInfo::exists(QDir(scene.folder).filePath(QStringLiteral("old-01.png"))));
  EXPECT_TRUE(QFileInfo::exists(QDir(scene.folder).filePath(QStringLiteral("old-02.png"))));
}

TEST(NotificationImageFiles, NothingIsWrittenForAnAccountThatChangedMeanwhile) {
  ImageScene scene;
  scene.holding = true;
  bool current = true;
  // Runs up to the held download and suspends there. The check captures `current` by reference, so
  // the change below is seen on resuming.
  QCoro::Task<std::optional<QString>> avatar = scene.images.avatar(
      QStringLiteral("https://k/a.png"), QStringLiteral("Ana"), scene.fetcher(), [&] { return current; });
  current = false;
  scene.images.clear();
  scene.holding = false;
  // The handle is taken out before it is resumed, so it cannot be resumed twice and a new wait
  // could store its own.
  std::exchange(scene.held, {}).resume();
  EXPECT_EQ(await(std::move(avatar)), std::nullopt);
  EXPECT_EQ(scene.files(), 0);

  scene.holding = true;
  current = true;
  QCoro::Task<std::optional<QString>> preview =
      scene.images.livePreview(QStringLiteral("https://k/live.jpg"), scene.fetcher(), [&] { return current; });
  // No `clear()` this time: the check alone has to stop the preview from being written.
  current = false;
  scene.holding = false;
  std::exchange(scene.held, {}).resume();
  EXPECT_EQ(await(std::move(preview)), std::nullopt);
  EXPECT_EQ(scene.files(), 0);
}

TEST(NotificationImageFiles, ALivePreviewIsAtMostSixHundredAndFortyWide) {
  ImageScene scene;
  scene.answer = test::pictureBytes(QSize(1280, 720), "JPEG");
  const std::optional<QString> wide =
      await(scene.images.livePreview(QStringLiteral("https://k/live.jpg"), scene.fetcher(), {}));
  ASSERT_TRUE(wide.has_value());
  // 1280 by 720 halves to 640 by 360, so the proportions are kept. The 320 wide picture below is
  // not enlarged.
  EXPECT_EQ(QImage(*wide).size(), QSize(640, 360));
  scene.answer = test::pictureBytes(QSize(320, 200), "JPEG");
  const std::optional<QString> small =
      await(scene.images.livePreview(QStringLiteral("https://k/small.jpg"), scene.fetcher(), {}));
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(QImage(*small).size(), QSize(320, 200));
  // Without an address, or a picture that does not decode: none.
  EXPECT_EQ(await(scene.images.livePreview(QString(), scene.fetcher(), {})), std::nullopt);
  scene.answer = QByteArray("garbage");
  // Unlike an avatar, a preview has no drawn replacement, so a picture that does not decode gives
  // no path.
  EXPECT_EQ(await(scene.images.livePreview(QStringLiteral("https://k/bad.jpg"), scene.fetcher(), {})), std::nullopt);
}

}  // namespace
}  // namespace kivora
