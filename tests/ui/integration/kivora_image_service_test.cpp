// Pictures of the development service through the signed-in state, as the
// program shows them: the still of an avatar with the account's bearer, a
// private file its owner sees and the next account does not, the fault rules
// on file paths seen as a placeholder, an error view and a retry, and the
// declared-huge PNG refused without a jump in memory.
#include <QFile>
#include <gtest/gtest.h>

#include "support/dev_service_process.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/kit/image_bytes_cache.h"
#include "ui/kit/kivora_image.h"

namespace kivora::test {
// Named: the unity build joins this file with others of the folder.
namespace service_pictures {
namespace {

using Json = DevServiceProcess::Json;

constexpr int kWait = 15000;
const QString kDemoAvatar = QStringLiteral("/api/v1/files/700000000000000001");
const QString kTomasGif = QStringLiteral("/api/v1/files/700000000000000003");
const QString kBomb = QStringLiteral("/api/v1/files/700000000000000004");
const QString kPrivateBanner = QStringLiteral("/api/v1/files/700000000000000006");

qint64 residentMiB() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() * 4096 / (qlonglong(1024) * 1024) : 0;
}

WidgetFixtureOptions against(DevServiceProcess& service) {
  WidgetFixtureOptions o;
  o.state.signedIn = false;
  o.state.service = &service;
  return o;
}

class KivoraImageService : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.started()) << service.error().toStdString();
    KMotion::setUserReduceMotion(false);
    KMotion::setPlatformAnimationsDisabled(false);
    f = std::make_unique<WidgetFixture>(against(service));
    f->window->show();
    f->root.signIn(demo::kEmail, demo::kPassword);
    ASSERT_EQ(f->context.userId(), QString::fromLatin1(demo::kUserId));
    service.clearRequestLog();
  }
  void TearDown() override { f.reset(); }

  KivoraImage* image(const QString& url, bool thumbnail = true) {
    KivoraImage::Options o;
    o.width = 64;
    o.height = 64;
    o.thumbnail = thumbnail;
    auto* v = new KivoraImage(url, std::move(o), f->window.get());
    v->show();
    return v;
  }
  static bool settledIn(KivoraImage* v) {
    return waitUntil([v] { return v->shown() != KivoraImage::Shown::placeholder; }, kWait);
  }
  // The requests for one file, in order.
  std::vector<Json> requestsFor(const QString& path) {
    std::vector<Json> out;
    for (const Json& r : service.requestLog())
      if (r.value("path", std::string()) == path.toStdString()) out.push_back(r);
    return out;
  }

  DevServiceProcess service;
  std::unique_ptr<WidgetFixture> f;
};

TEST_F(KivoraImageService, AnAvatarLoadsItsStillWithTheAccountsBearer) {
  KivoraImage* v = image(kDemoAvatar);
  ASSERT_TRUE(settledIn(v));
  EXPECT_EQ(v->shown(), KivoraImage::Shown::picture) << v->error().toStdString();
  EXPECT_FALSE(v->pixmap().isNull());
  const std::vector<Json> asked = requestsFor(kDemoAvatar);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["query"].value("thumbnail", std::string()), "true");
  EXPECT_EQ(asked[0]["headers"].value("authorization", std::string()).rfind("Bearer ", 0), 0u);
  // A second view of the same address asks nothing more.
  KivoraImage* again = image(kDemoAvatar);
  ASSERT_TRUE(settledIn(again));
  EXPECT_EQ(again->shown(), KivoraImage::Shown::picture);
  EXPECT_EQ(requestsFor(kDemoAvatar).size(), 1u);
}

TEST_F(KivoraImageService, APrivateFileShowsToItsOwnerAndNeverToTheNextAccount) {
  KivoraImage* mine = image(kPrivateBanner, false);
  ASSERT_TRUE(settledIn(mine));
  EXPECT_EQ(mine->shown(), KivoraImage::Shown::picture) << mine->error().toStdString();
  EXPECT_TRUE(ImageBytesCache::of(f->context).contains(kPrivateBanner));

  await(f->root.state->logout(false), kWait);
  EXPECT_EQ(ImageBytesCache::of(f->context).entryCount(), 0);
  f->root.signIn(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword);
  ASSERT_EQ(f->context.userId(), QString::fromLatin1(demo::kFriendMarinaId));
  KivoraImage* theirs = image(kPrivateBanner, false);
  ASSERT_TRUE(settledIn(theirs));
  // Asked again with the new account's bearer, and refused.
  EXPECT_EQ(theirs->shown(), KivoraImage::Shown::error);
  EXPECT_TRUE(theirs->pixmap().isNull());
  EXPECT_EQ(requestsFor(kPrivateBanner).size(), 2u);
}

TEST_F(KivoraImageService, FaultsOnFilePathsShowPlaceholderErrorAndRetry) {
  service.setFaults({{"http", Json::array({{{"path_prefix", "/api/v1/files/"}, {"delay_head_ms", 600}}})}});
  KivoraImage* slow = image(kDemoAvatar);
  // The answer is held: the placeholder stands in meanwhile.
  settleWidgets();
  EXPECT_EQ(slow->shown(), KivoraImage::Shown::placeholder);
  ASSERT_TRUE(settledIn(slow));
  EXPECT_EQ(slow->shown(), KivoraImage::Shown::picture);

  service.setFaults({{"http", Json::array({{{"path_prefix", "/api/v1/files/"}, {"status", 503}}})}});
  KivoraImage* failing = image(kTomasGif);
  ASSERT_TRUE(settledIn(failing));
  EXPECT_EQ(failing->shown(), KivoraImage::Shown::error);
  EXPECT_FALSE(ImageBytesCache::of(f->context).contains(failing->address()));
  // The rule was for one request: the retry gets the picture.
  failing->reload();
  ASSERT_TRUE(waitUntil([failing] { return failing->shown() == KivoraImage::Shown::picture; }, kWait));
  EXPECT_EQ(requestsFor(kTomasGif).size(), 2u);
}

TEST_F(KivoraImageService, TheFullAnimatedVariantPlays) {
  KivoraImage* full = image(kTomasGif, false);
  ASSERT_TRUE(settledIn(full));
  EXPECT_EQ(full->shown(), KivoraImage::Shown::picture);
  EXPECT_TRUE(full->playing());
  const std::vector<Json> asked = requestsFor(kTomasGif);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_FALSE(asked[0]["query"].contains("thumbnail"));
}

TEST_F(KivoraImageService, TheDeclaredHugePngShowsTheErrorViewWithoutAJumpInMemory) {
  const qint64 before = residentMiB();
  KivoraImage::Options o;  // no display size: the largest decode there is
  auto* v = new KivoraImage(kBomb, std::move(o), f->window.get());
  v->show();
  ASSERT_TRUE(settledIn(v));
  EXPECT_EQ(v->shown(), KivoraImage::Shown::error);
  EXPECT_TRUE(v->pixmap().isNull());
  EXPECT_LT(residentMiB() - before, 64);
}

}  // namespace
}  // namespace service_pictures
}  // namespace kivora::test
