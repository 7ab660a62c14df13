// The pictures notifications point at: people's and servers' PNGs, a live
// preview, one too large and one that is no picture, and the knob that holds
// them back.
#include <QBuffer>
#include <QEventLoop>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <gtest/gtest.h>

#include "support/await.h"
#include "support/dev_service_process.h"
#include "support/dev_service_suite.h"

namespace kivora::test {
namespace {

using Json = DevServiceProcess::Json;

// Decodes the whole picture instead of trusting a size in its header. A failed read gives a null
// image with an empty size, which is how the broken avatar is recognised. The copy is there
// because QBuffer wants a pointer to a non-const array.
QSize sizeOf(const QByteArray& bytes) {
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  return reader.read().size();
}

class DevServiceMedia : public DevServiceSuite {
 protected:
};

TEST_F(DevServiceMedia, PeopleAndServersHavePictures) {
  // No access token is passed here or in the other picture requests, so pictures are served
  // without a login.
  const auto ana = service->api("GET", QStringLiteral("/media/avatars/100000000000000002.png"));
  ASSERT_EQ(ana.status, 200);
  EXPECT_EQ(ana.header("content-type"), QByteArray("image/png"));
  EXPECT_EQ(sizeOf(ana.body), QSize(256, 256));
  // The same person, the same picture; another person, another one.
  EXPECT_EQ(service->api("GET", QStringLiteral("/media/avatars/100000000000000002.png")).body, ana.body);
  EXPECT_NE(service->api("GET", QStringLiteral("/media/avatars/100000000000000003.png")).body, ana.body);
  const auto icon = service->api("GET", QStringLiteral("/media/icons/300000000000000001.png"));
  ASSERT_EQ(icon.status, 200);
  EXPECT_EQ(sizeOf(icon.body), QSize(256, 256));
  const auto live = service->api("GET", QStringLiteral("/media/live/42.jpg"));
  ASSERT_EQ(live.status, 200);
  EXPECT_EQ(live.header("content-type"), QByteArray("image/jpeg"));
  // Only a lower bound for the width is checked, so the preview's exact size may change.
  EXPECT_GT(sizeOf(live.body).width(), 640);
}

TEST_F(DevServiceMedia, TheHugeAvatarIsAPictureOverTwoMebibytesAndTheBrokenOneIsNone) {
  const auto huge = service->api("GET", QStringLiteral("/media/avatars/huge.png"));
  ASSERT_EQ(huge.status, 200);
  // The limit is 2097152 bytes, yet the picture is still 256 by 256. Its four-byte pixels would
  // take only 262144 bytes, so it is the file that is large, not the picture's dimensions.
  EXPECT_GT(huge.body.size(), 2 * 1024 * 1024);
  EXPECT_EQ(sizeOf(huge.body), QSize(256, 256));
  const auto broken = service->api("GET", QStringLiteral("/media/avatars/broken.png"));
  // The request itself succeeds, so a client finds out only when it decodes the bytes.
  ASSERT_EQ(broken.status, 200);
  EXPECT_TRUE(sizeOf(broken.body).isEmpty());
}

TEST_F(DevServiceMedia, OtherNamesAreUnknown) {
  // In turn: no extension, no name before it, and an extension that does not fit the folder.
  // Avatars are served as png and live previews as jpg, so jpg fails for the first and png for the
  // second.
  for (const char* path :
       {"/media/avatars/7", "/media/avatars/.png", "/media/avatars/7.jpg", "/media/icons/g.gif", "/media/live/42.png"})
    EXPECT_EQ(service->api("GET", QString::fromLatin1(path)).status, 404) << path;
}

TEST_F(DevServiceMedia, TheStallKnobHoldsAPictureUntilItIsCleared) {
  service->setFaults(Json{{"media.stall", true}});
  // The request is made directly, because the test has to watch a reply that is still under way.
  QNetworkAccessManager network;
  QNetworkReply* reply =
      network.get(QNetworkRequest(QUrl(service->apiBase() + QStringLiteral("/media/avatars/100000000000000002.png"))));
  // Waits the full 500 ms and expects nothing to arrive; a finished reply here would mean the
  // picture was not held.
  EXPECT_FALSE(waitUntil([&] { return reply->isFinished(); }, 500));
  // A null value clears this knob. The reply waited for next is still the first one, so the held
  // request is let go rather than dropped and asked again.
  service->setFaults(Json{{"media.stall", nullptr}});
  ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, 5000));
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
  EXPECT_EQ(sizeOf(reply->readAll()), QSize(256, 256));
  delete reply;
}

}  // namespace
}  // namespace kivora::test
