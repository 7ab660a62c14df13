// The service's files: the seed's pictures in each format the client reads,
// their smaller stills, private files seen by their owner only, the
// generated avatars of load tests, and the fault rules on their paths.
#include <QBuffer>
#include <QImageReader>
#include <gtest/gtest.h>

#include "support/dev_service_process.h"
#include "support/dev_service_suite.h"

namespace kivora::test {
namespace {

using Json = DevServiceProcess::Json;

constexpr const char* kDemoAvatar = "700000000000000001";
constexpr const char* kTomasGif = "700000000000000003";
constexpr const char* kBomb = "700000000000000004";
constexpr const char* kPrivateBanner = "700000000000000006";

struct Picture {
  QSize size;
  QByteArray format;
  // Compared exactly only for animations. For a still picture the tests accept anything up to 1.
  int frames = 0;
};

// Asks the reader for size, format and frame count and never decodes the pixels. The 30000 by
// 30000 picture needs this: at 4 bytes a pixel it would take 3.6 GB.
Picture read(const QByteArray& bytes) {
  // QBuffer works on the array it is pointed at and needs one that is not const, so the copy has
  // to live as long as the reader.
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The format then comes from the bytes themselves, which makes it an independent check on the
  // content type the service claims.
  reader.setDecideFormatFromContent(true);
  return {reader.size(), reader.format(), reader.imageCount()};
}

// The path is relative to "/api/v1", so it goes to api() and not to request().
QString file(const char* id, bool thumbnail = false) {
  return QStringLiteral("/files/") + QLatin1String(id) + (thumbnail ? QStringLiteral("?thumbnail=true") : QString());
}

class DevServiceFiles : public DevServiceSuite {
 protected:
  // An answer without an access value gives an empty string, so a failed login shows up as a 404
  // on the owner's own file.
  static QString bearerOf(const char* email, const char* password) {
    const Json session = service->login(QString::fromLatin1(email), QString::fromLatin1(password));
    return QString::fromStdString(session.value("access", std::string()));
  }
};

// contentType is what the header must say and format is what the image reader must find in the
// bytes.
struct Format {
  const char* name;
  const char* id;
  const char* contentType;
  const char* format;
  QSize size;
  int frames;
};
void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

class DevServiceFileFormats : public DevServiceFiles, public testing::WithParamInterface<Format> {};

TEST_P(DevServiceFileFormats, AnswersAnyoneWithTheFileAndASmallerStill) {
  const Format& c = GetParam();
  // Sent without a token: these files are open to anyone.
  const auto full = service->api("GET", file(c.id));
  ASSERT_EQ(full.status, 200) << full.body.toStdString();
  EXPECT_EQ(full.header("content-type"), QByteArray(c.contentType));
  const Picture picture = read(full.body);
  EXPECT_EQ(picture.format, QByteArray(c.format));
  EXPECT_EQ(picture.size, c.size);
  // The frame count matters only for the animated GIF, where all 8 frames must survive.
  if (c.frames > 1) {
    EXPECT_EQ(picture.frames, c.frames);
  }

  const auto thumbnail = service->api("GET", file(c.id, true));
  ASSERT_EQ(thumbnail.status, 200);
  EXPECT_EQ(thumbnail.header("content-type"), QByteArray("image/png"));
  const Picture still = read(thumbnail.body);
  EXPECT_EQ(still.format, QByteArray("png"));
  // The thumbnail of an animation is a still too, so the GIF comes back as a PNG with no more than
  // one frame.
  EXPECT_LE(still.frames, 1);
  // The longer side is limited to 480, which for the 4000 by 3000 photo means the width.
  EXPECT_LE(qMax(still.size.width(), still.size.height()), 480);
  // Strictly smaller, so the limit of 480 alone is not enough: the GIF is 160 wide and its still
  // must be narrower than that.
  EXPECT_LT(still.size.width(), c.size.width());
}

INSTANTIATE_TEST_SUITE_P(
    Seed, DevServiceFileFormats,
    testing::Values(Format{"Png", kDemoAvatar, "image/png", "png", QSize(256, 256), 1},
                    Format{"Jpeg", "700000000000000002", "image/jpeg", "jpeg", QSize(512, 512), 1},
                    Format{"AnimatedGif", kTomasGif, "image/gif", "gif", QSize(160, 160), 8},
                    Format{"Webp", "700000000000000005", "image/webp", "webp", QSize(256, 256), 1},
                    Format{"LargePhoto", "700000000000000008", "image/jpeg", "jpeg", QSize(4000, 3000), 1},
                    Format{"ServerIcon", "700000000000000011", "image/png", "png", QSize(256, 256), 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DevServiceFiles, APrivateFileAnswersItsOwnerOnly) {
  const QString owner = bearerOf(demo::kEmail, demo::kPassword);
  const QString other = bearerOf(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword);
  // The thumbnail goes through the same checks as the file, so it cannot be a way round the owner
  // rule.
  for (const bool thumbnail : {false, true}) {
    const auto mine = service->api("GET", file(kPrivateBanner, thumbnail), nullptr, owner);
    EXPECT_EQ(mine.status, 200) << thumbnail;
    EXPECT_FALSE(read(mine.body).size.isEmpty());
    // Keeps shared caches from holding the file and the client from storing it.
    EXPECT_EQ(mine.header("cache-control"), QByteArray("private, no-store"));
    // Neither a stranger nor nobody can tell it from a missing file.
    const auto theirs = service->api("GET", file(kPrivateBanner, thumbnail), nullptr, other);
    const auto nobody = service->api("GET", file(kPrivateBanner, thumbnail));
    // An id that the seed does not hold gives the plain 404 that the other two answers are
    // measured against.
    const auto missing = service->api("GET", file("700000000000000099", thumbnail));
    for (const auto* r : {&theirs, &nobody, &missing}) {
      EXPECT_EQ(r->status, 404) << thumbnail;
      // The bodies must match as well as the status, since a different message would reveal that
      // the file exists.
      EXPECT_EQ(r->body, missing.body);
    }
  }
  // A token that is no longer good counts as none.
  EXPECT_EQ(service->api("GET", file(kPrivateBanner), nullptr, QStringLiteral("not-a-token")).status, 404);
}

TEST_F(DevServiceFiles, OddIdsAreUnknownFiles) {
  // Encoded path steps, a name, a negative number and a zero byte. The id with a leading zero is
  // the demo avatar's number written differently, which would be found if ids were compared as
  // numbers and not as text.
  for (const char* id : {"..%2Fpictures.json", "%2E%2E", "avatar-demo", "0700000000000000001", "-1", "%00"}) {
    const auto r = service->api("GET", QStringLiteral("/files/") + QLatin1String(id));
    EXPECT_EQ(r.status, 404) << id;
  }
}

TEST_F(DevServiceFiles, TheBombDeclaresThirtyThousandSquaredInLessThanTheDownloadLimit) {
  for (const bool thumbnail : {false, true}) {
    const auto r = service->api("GET", file(kBomb, thumbnail));
    ASSERT_EQ(r.status, 200);
    // Holds with the thumbnail flag as well, so a client cannot count on that flag to be spared
    // the huge dimensions.
    EXPECT_EQ(read(r.body).size, QSize(30000, 30000));
    // The limit is 26,214,400 bytes. The picture has to pass a check on download size, so that
    // only a check on its dimensions can stop it.
    EXPECT_LT(r.body.size(), 25 * 1024 * 1024);
  }
}

TEST_F(DevServiceFiles, EveryPictureTheSeedNamesAnswers) {
  const Json state = service->state();
  std::vector<std::string> addresses;
  for (const Json& u : state["users"]) addresses.push_back(u.value("avatar_url", std::string()));
  for (const Json& g : state["guilds"]) {
    addresses.push_back(g.value("icon_url", std::string()));
    if (g.contains("banner_url")) addresses.push_back(g.value("banner_url", std::string()));
  }
  // Counts the empty addresses as well, which the loop skips. It keeps the test from passing on a
  // state with no pictures to look at.
  ASSERT_GE(addresses.size(), 9u);
  for (const std::string& address : addresses) {
    // Seeded people without a picture of their own have none.
    if (address.empty()) continue;
    // The seed stores addresses with the "/api/v1" prefix, so they go to request() as they are.
    ASSERT_EQ(address.rfind("/api/v1/files/", 0), 0u) << address;
    const auto r = service->request("GET", QString::fromStdString(address));
    EXPECT_EQ(r.status, 200) << address;
    EXPECT_TRUE(r.header("content-type").startsWith("image/")) << address;
  }
}

TEST_F(DevServiceFiles, FaultRulesActOnFilePaths) {
  service->setFaults({{"http", Json::array({{{"path_prefix", "/api/v1/files/"}, {"status", 503}}})}});
  EXPECT_EQ(service->api("GET", file(kDemoAvatar)).status, 503);
  EXPECT_EQ(service->api("GET", file(kDemoAvatar)).status, 200);
  const Json log = service->requestLog();
  int seen = 0;
  // Both requests are logged, the one answered by the fault rule and the one that got the real
  // file.
  for (const Json& entry : log)
    if (entry.value("path", std::string()) == "/api/v1/files/" + std::string(kDemoAvatar)) ++seen;
  EXPECT_EQ(seen, 2);
}

TEST(DevServiceGeneratedAvatars, ServesTheCountAskedForAndNoMore) {
  DevServiceProcess::Options o;
  // A count of 3 gives the ids ending in 1, 2 and 3. The option is read at start, so these tests
  // run a process of their own in place of the suite's.
  o.extraArguments = {QStringLiteral("--generate-avatars"), QStringLiteral("3")};
  DevServiceProcess service(o);
  ASSERT_TRUE(service.started()) << service.error().toStdString();
  QByteArray first;
  for (const char* id : {"790000000000000001", "790000000000000002", "790000000000000003"}) {
    const auto full = service.api("GET", file(id));
    ASSERT_EQ(full.status, 200) << id;
    EXPECT_EQ(read(full.body).size, QSize(256, 256));
    // A generated avatar's still is half its size, 256 down to 128.
    EXPECT_EQ(read(service.api("GET", file(id, true)).body).size, QSize(128, 128));
    if (first.isEmpty()) {
      first = full.body;
    } else {
      // Each later picture is compared with the first one.
      EXPECT_NE(full.body, first) << "every avatar is its own picture";
    }
  }
  // The ids just below and just above the range, and a valid one with a leading zero.
  for (const char* id : {"790000000000000000", "790000000000000004", "0790000000000000001"})
    EXPECT_EQ(service.api("GET", file(id)).status, 404) << id;
  // The same pictures after a reset, which drops only the seed's changes.
  service.reset();
  // Equal bytes mean the pictures are made the same way each time or kept, so a reset does not
  // change what a load test sees.
  EXPECT_EQ(service.api("GET", file("790000000000000001")).body, first);
}

TEST(DevServiceGeneratedAvatars, NoneWithoutTheOption) {
  DevServiceProcess service;
  ASSERT_TRUE(service.started()) << service.error().toStdString();
  EXPECT_EQ(service.api("GET", file("790000000000000001")).status, 404);
}

TEST(DevServiceGeneratedAvatars, ABadCountIsRefusedAtStart) {
  DevServiceProcess::Options o;
  o.extraArguments = {QStringLiteral("--generate-avatars"), QStringLiteral("-4")};
  // Limits the wait, since this service is expected not to come up.
  o.startTimeoutMs = 5000;
  DevServiceProcess service(o);
  EXPECT_FALSE(service.started());
}

}  // namespace
}  // namespace kivora::test
