// The Linux update the service offers: the manifest, the package with its
// ranges, and the "update.transfer" knob's misbehaviours per host.
#include "support/dev_service_process.h"
#include "support/dev_service_suite.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QUrl>
#include <gtest/gtest.h>

namespace kivora::test {
namespace {

using Json = DevServiceProcess::Json;

// Publishes the newer release before each test and keeps its manifest, so the tests can hold the
// package against the size and digest that the service itself announced.
class DevServiceUpdates : public DevServiceSuite {
 protected:
  void SetUp() override {
    DevServiceSuite::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before `service` is used.
    if (HasFatalFailure()) return;
    service->publishUpdate();
    // The service makes its 24 MiB package on the first ask: on a busy
    // machine that takes longer than an ordinary request may.
    const auto m = service->request("GET", QStringLiteral("/download/linux/manifest.json"), nullptr, {}, 60000);
    ASSERT_EQ(m.status, 200) << m.error.toStdString();
    manifest = m.json;
    size = manifest["size"].get<qint64>();
  }
  static QString packagePath() { return QStringLiteral("/download/linux/Kivora-0.3.89.tar.gz"); }
  // Leaves out a header whose argument is empty, so a plain fetch() asks for the whole package
  // under the request's default Host. A given Host changes only the name in the header; the path
  // stays the same.
  DevServiceProcess::Response fetch(const QByteArray& range = {}, const QByteArray& host = {}) {
    DevServiceProcess::Headers headers;
    if (!range.isEmpty()) headers.append({"Range", range});
    if (!host.isEmpty()) headers.append({"Host", host});
    return service->request("GET", packagePath(), nullptr, headers, 30000);
  }

  Json manifest;
  qint64 size = 0;
};

// Until the newer release is published, the site offers the release the
// client runs, and the version check names that one the latest: a client
// started against the service sees no update.
TEST(DevServiceUpdatesByDefault, TheSiteOffersTheRunningReleaseUntilTheNewerIsPublished) {
  // Starts its own process instead of using the fixture, whose SetUp would already have published
  // the newer release.
  DevServiceProcess service;
  ASSERT_TRUE(service.started()) << service.error().toStdString();
  const auto before = service.request("GET", QStringLiteral("/download/linux/manifest.json"), nullptr, {}, 60000);
  ASSERT_EQ(before.status, 200);
  EXPECT_EQ(before.json["version"], "0.3.88");
  EXPECT_EQ(before.json["build"], 101);
  EXPECT_EQ(service.api("GET", QStringLiteral("/client/version?platform=linux")).json["latest"], "0.3.88+101");

  // Only with the admin token.
  const Json none = Json::object();
  // This plain request is refused with 403, and the next line shows that the refused call left the
  // offered release as it was.
  EXPECT_EQ(service.request("POST", QStringLiteral("/_dev/updates/release"), &none).status, 403);
  EXPECT_EQ(service.request("GET", QStringLiteral("/download/linux/manifest.json")).json["version"], "0.3.88");

  service.publishUpdate();
  const auto after = service.request("GET", QStringLiteral("/download/linux/manifest.json"));
  EXPECT_EQ(after.json["version"], "0.3.89");
  EXPECT_EQ(after.json["build"], 102);
  EXPECT_EQ(service.api("GET", QStringLiteral("/client/version?platform=linux")).json["latest"], "0.3.89+102");

  // A reset goes back to the seed.
  service.reset();
  EXPECT_EQ(service.request("GET", QStringLiteral("/download/linux/manifest.json")).json["version"], "0.3.88");
}

TEST_F(DevServiceUpdates, TheManifestOffersTheNewerBuildOnBothHosts) {
  EXPECT_EQ(manifest["version"], "0.3.89");
  // Checked apart from the value, because the JSON library's == also accepts 102.0 for 102.
  ASSERT_TRUE(manifest["build"].is_number_integer());
  EXPECT_EQ(manifest["build"], 102);
  const QString port = QString::number(service->port());
  EXPECT_EQ(manifest["url"], ("http://127.0.0.1:" + port + packagePath()).toStdString());
  ASSERT_EQ(manifest["mirrors"].size(), 1u);
  // The mirror differs from the main URL only in its host name, which lets the knob treat the two
  // as separate hosts.
  EXPECT_EQ(manifest["mirrors"][0], ("http://localhost:" + port + packagePath()).toStdString());
  for (const char* language : {"en", "pt", "ja"}) EXPECT_TRUE(manifest["notas"][language].is_string()) << language;
  // 24 MiB is 25,165,824 bytes, so the announced size must be above 25,161,728.
  EXPECT_GT(size, 24 * 1024 * 1024 - 4096);
}

TEST_F(DevServiceUpdates, ThePackageHasTheAnnouncedSizeAndDigestAndIsAGzipArchive) {
  const auto r = fetch();
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body.size(), size);
  EXPECT_EQ(QCryptographicHash::hash(r.body, QCryptographicHash::Sha256).toHex().toStdString(),
            manifest["sha256"].get<std::string>());
  EXPECT_TRUE(r.body.startsWith("\x1f\x8b\x08")) << "a gzip stream";
  EXPECT_EQ(r.header("content-type"), "application/gzip");
}

TEST_F(DevServiceUpdates, ARangeIsAnsweredWithTheRestAndPastTheEndWith416) {
  const auto whole = fetch();
  // 10485760 is 10 MiB, well inside the package, and the open end asks for everything from that
  // offset on.
  const auto rest = fetch("bytes=10485760-");
  ASSERT_EQ(rest.status, 206);
  // Content-Range names the last byte inclusively, hence size - 1 before the slash and the full
  // size after it.
  EXPECT_EQ(rest.header("content-range"),
            "bytes 10485760-" + QByteArray::number(size - 1) + '/' + QByteArray::number(size));
  EXPECT_EQ(rest.body, whole.body.mid(10485760));
  // The last byte sits at size - 1, so a range that starts at size is the first with nothing to
  // send.
  const auto past = fetch("bytes=" + QByteArray::number(size) + '-');
  EXPECT_EQ(past.status, 416);
  EXPECT_EQ(past.header("content-range"), "bytes */" + QByteArray::number(size));
  EXPECT_EQ(service->request("GET", QStringLiteral("/download/linux/other.tar.gz")).status, 404);
  const Json log = service->requestLog();
  // The last three entries are the 10 MiB range, the range past the end and the 404, so size - 3
  // is the first of them. A further request added above would shift this index.
  EXPECT_EQ(log[log.size() - 3]["headers"]["range"], "bytes=10485760-");
}

TEST_F(DevServiceUpdates, TheKnobAnswersStatusesOnlyForItsHostAndOnlyAsOftenAsListed) {
  // Each matching request uses up one status: 503, then 404, and with the list empty the normal
  // 200 returns. The mirror is asked first and must not use up an entry.
  service->setFaults({{"update.transfer", {{"127.0.0.1", {{"statuses", Json::array({503, 404})}}}}}});
  const QByteArray mirror = "localhost:" + QByteArray::number(service->port());
  EXPECT_EQ(fetch({}, mirror).status, 200) << "the mirror is another host";
  EXPECT_EQ(fetch().status, 503);
  EXPECT_EQ(fetch().status, 404);
  EXPECT_EQ(fetch().status, 200);
}

TEST_F(DevServiceUpdates, TheKnobIgnoresTheRangeOrStartsItLate) {
  service->setFaults({{"update.transfer", {{"*", {{"ignore_range", true}}}}}});
  const auto ignored = fetch("bytes=1000-");
  EXPECT_EQ(ignored.status, 200);
  EXPECT_EQ(ignored.body.size(), size);
  // The new setting has to displace the first: with ignore_range still in force the answer would
  // be 200, not 206.
  service->setFaults({{"update.transfer", {{"*", {{"wrong_start", true}}}}}});
  const auto late = fetch("bytes=1000-");
  EXPECT_EQ(late.status, 206);
  // Asked for 1000, the service labels its answer as starting at 1001, one byte late.
  EXPECT_TRUE(late.header("content-range").startsWith("bytes 1001-"));
}

TEST_F(DevServiceUpdates, TheKnobCutsOrRunsOverTheBody) {
  service->setFaults({{"update.transfer", {{"*", {{"cut_after", 100000}}}}}});
  const auto cut = fetch();
  EXPECT_LE(cut.body.size(), 100000);
  // Fails only for a fetch that is both complete and free of errors; a short body or a reported
  // error is enough to pass.
  EXPECT_FALSE(cut.error.isEmpty() && cut.body.size() == size) << "the body stopped early";

  // Read over a raw socket: without a declared length only the end of the
  // connection ends the body.
  service->setFaults({{"update.transfer", {{"*", {{"overrun", 5000}}}}}});
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), service->port());
  ASSERT_TRUE(socket.waitForConnected(5000));
  socket.write("GET " + packagePath().toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  QByteArray all;
  while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000)) all += socket.readAll();
  // The connection may close with bytes still buffered, so what the loop left behind is collected
  // here.
  all += socket.readAll();
  const qsizetype headEnd = all.indexOf("\r\n\r\n");
  ASSERT_GT(headEnd, 0);
  EXPECT_FALSE(all.left(headEnd).toLower().contains("content-length"));
  // The 4 is the length of the blank line that ends the head; what follows is the body, 5000 bytes
  // longer than the package.
  EXPECT_EQ(all.size() - headEnd - 4, size + 5000);
}

TEST_F(DevServiceUpdates, TheKnobThrottlesTheBody) {
  // The cut keeps the test short: at this rate the whole package would take more than 12 seconds.
  service->setFaults({{"update.transfer", {{"*", {{"bytes_per_second", 2000000}, {"cut_after", 600000}}}}}});
  QElapsedTimer timer;
  timer.start();
  const auto slow = fetch();
  EXPECT_LE(slow.body.size(), 600000);
  // Only a lower bound is checked, and below the expected 300 ms, so a slow machine cannot fail
  // it.
  EXPECT_GE(timer.elapsed(), 200) << "600,000 bytes at 2 MB/s take about 300 ms";
}

TEST_F(DevServiceUpdates, TheKnobStallsTheBody) {
  service->setFaults({{"update.transfer", {{"*", {{"stall_after", 50000}}}}}});
  DevServiceProcess::Headers none;
  // Calls request() directly because fetch() would wait out its 30 seconds on a body that never
  // ends.
  const auto stalled = service->request("GET", packagePath(), nullptr, none, 1500);
  EXPECT_FALSE(stalled.error.isEmpty()) << "no end within the limit";
}

}  // namespace
}  // namespace kivora::test
