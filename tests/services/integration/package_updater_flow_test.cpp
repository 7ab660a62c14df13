// The Linux updater against the development service: a check downloads the
// offered package to ready, a cancel pauses it, the hourly check leaves it
// paused, a manual check resumes it with a range, a bad cached package is
// fetched anew, install shows the package and stays ready, and the failure
// log stays one line once it has grown past its bound.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/preferences.h"
#include "services/desktop/package_updater.h"
#include "support/await.h"
#include "support/dev_service_process.h"
#include "support/dev_service_suite.h"

namespace kivora {
namespace {

using test::DevServiceProcess;
using test::DevServiceSuite;
using test::waitUntil;

// The fixture publishes an update at the service, builds an updater over a temporary folder and a
// fake clock, and reads the manifest the tests compare with. A test then drives check, cancel or
// install and judges the result by the updater's stage, the files on disk and the service's
// request log. Faults set at the service slow a transfer or make it fail. Transfers take real time
// and are awaited or polled, while the updater's own waits run on the fake clock and pass only
// when a test advances it.
class PackageUpdaterFlow : public DevServiceSuite {
 protected:
  void SetUp() override {
    DevServiceSuite::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so this one has to stop
    // by itself before it uses the service.
    if (HasFatalFailure()) return;
    service->publishUpdate();
    prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.json")), QStringLiteral("kivora."));
    PackageUpdaterSetup setup;
    setup.manifestUrl = QUrl(service->baseUrl() + QStringLiteral("/download/linux/manifest.json"));
    // Both hosts lead to the same service on the same port. The name localhost makes the second
    // one recognisable by its Host header, which the mirror test counts.
    setup.downloadHosts = {service->baseUrl(), QStringLiteral("http://localhost:%1").arg(service->port())};
    setup.supportFolder = dir.filePath(QStringLiteral("support"));
    setup.preferences = [this] { return prefs.get(); };
    setup.showPackage = [this](QString path) { return test::recordThenAnswer(&shown, std::move(path), true); };
    // Older than the offered 0.3.89+102, so the manifest has something to offer.
    setup.runningVersion = QStringLiteral("0.3.88+101");
    updater = std::make_unique<PackageUpdater>(std::move(setup), clock);
    // The service makes its 24 MiB package on the first ask: on a busy
    // machine that takes longer than an ordinary request may.
    const auto reply = service->request("GET", QStringLiteral("/download/linux/manifest.json"), nullptr, {}, 60000);
    ASSERT_TRUE(reply.json.is_object()) << reply.error.toStdString();
    manifest = reply.json;
  }
  // The name holds the version and the manifest's sha256, so it can be built only after SetUp has
  // read the manifest.
  QString installerPath() const {
    return QDir(updater->updatesFolder())
        .filePath(QStringLiteral("Kivora-0.3.89+102-") + QString::fromStdString(manifest["sha256"].get<std::string>()) +
                  QStringLiteral(".tar.gz"));
  }
  QString partialPath() const { return installerPath() + QStringLiteral(".partial"); }
  QString logPath() const { return QDir(dir.filePath(QStringLiteral("support"))).filePath("client-errors.jsonl"); }
  // Hashes from the open file rather than loading the package into memory. A file that cannot be
  // opened gives an empty digest, which matches no manifest.
  QByteArray digestOf(const QString& path) const {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
  }
  // One entry for each request of the package, in log order. A request without a Range header
  // gives an empty entry, so a full download and a resumed one can be told apart.
  QList<QByteArray> packageRanges() {
    QList<QByteArray> out;
    for (const auto& entry : service->requestLog())
      if (entry["path"] == "/download/linux/Kivora-0.3.89.tar.gz")
        out.append(QByteArray::fromStdString(entry["headers"].value("range", std::string())));
    return out;
  }

  // The clock, folder and preferences stand before the updater so that they are destroyed after
  // it.
  FakeClock clock;
  QTemporaryDir dir;
  std::unique_ptr<Preferences> prefs;
  std::unique_ptr<PackageUpdater> updater;
  DevServiceProcess::Json manifest;
  QStringList shown;
};

TEST_F(PackageUpdaterFlow, ACheckDownloadsThePackageToReadyAndInstallShowsIt) {
  test::await(updater->check(false, false), 60000);
  ASSERT_EQ(updater->stage(), UpdateStage::ready) << updater->failure().toStdString();
  EXPECT_EQ(updater->installer(), installerPath());
  EXPECT_EQ(digestOf(installerPath()).toStdString(), manifest["sha256"]);
  EXPECT_EQ(QFileInfo(installerPath()).size(), manifest["size"].get<qint64>());

  EXPECT_TRUE(test::await(updater->install(), 60000));
  EXPECT_EQ(shown, QStringList{installerPath()});
  EXPECT_EQ(updater->stage(), UpdateStage::ready);
  EXPECT_FALSE(prefs->contains(QStringLiteral("update.attempt")));
}

TEST_F(PackageUpdaterFlow, ACancelledDownloadStaysPausedHourlyAndAManualCheckResumesIt) {
  // At 4,000,000 bytes a second the 24 MiB package takes about six seconds, which leaves time to
  // cancel once the first 1,000,000 bytes are on disk.
  service->setFaults({{"update.transfer", {{"*", {{"bytes_per_second", 4'000'000}}}}}});
  // The task is kept here rather than awaited, since the test has to cancel while it runs.
  std::optional<QCoro::Task<void>> started;
  started.emplace(updater->start());
  ASSERT_TRUE(waitUntil([this] { return QFileInfo(partialPath()).size() >= 1'000'000; }, 20000));
  updater->cancel();
  clock.flush();
  ASSERT_TRUE(waitUntil([&started] { return started->isReady(); }));
  ASSERT_EQ(updater->stage(), UpdateStage::paused);
  // Read only after the task has ended, when the partial file no longer grows: this size is the
  // offset the resumed request must start from.
  const qint64 kept = QFileInfo(partialPath()).size();
  EXPECT_GT(kept, 0);

  // From here the log holds only what the hourly check and the later manual check ask for.
  service->clearRequestLog();
  clock.advance(3'600'000);
  QCoreApplication::processEvents();
  EXPECT_TRUE(waitUntil([this] { return !updater->busy(); }));
  EXPECT_EQ(updater->stage(), UpdateStage::paused) << "the hourly check leaves a paused download alone";
  // Not even the manifest is asked for while the download is paused.
  EXPECT_TRUE(service->requestLog().empty());

  service->clearFaults();
  test::await(updater->check(false, false), 60000);
  ASSERT_EQ(updater->stage(), UpdateStage::ready) << updater->failure().toStdString();
  // Exactly one package request, from the first byte not yet held: with 1,200,000 bytes kept the
  // header is "bytes=1200000-".
  EXPECT_EQ(packageRanges(), QList<QByteArray>{"bytes=" + QByteArray::number(kept) + '-'});
  EXPECT_EQ(digestOf(installerPath()).toStdString(), manifest["sha256"]);
  updater->dispose();
}

TEST_F(PackageUpdaterFlow, ABadCachedPackageIsFetchedAnew) {
  QDir().mkpath(updater->updatesFolder());
  QFile bad(installerPath());
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  // The size is right and only the content is wrong, so a comparison of sizes would accept this
  // file; it takes the digest to refuse it.
  bad.write(QByteArray(manifest["size"].get<qint64>(), 'x'));
  bad.close();
  test::await(updater->check(false, false), 60000);
  ASSERT_EQ(updater->stage(), UpdateStage::ready);
  // The single request has no range: the bad file is not taken as the start of a resumed download.
  EXPECT_EQ(packageRanges(), QList<QByteArray>{QByteArray()});
  EXPECT_EQ(digestOf(installerPath()).toStdString(), manifest["sha256"]);
}

TEST_F(PackageUpdaterFlow, TheMirrorTakesOverWhenTheSiteFails) {
  service->setFaults({{"update.transfer", {{"127.0.0.1", {{"statuses", DevServiceProcess::Json::array({503})}}}}}});
  std::optional<QCoro::Task<void>> running;
  running.emplace(updater->check(false, false));
  // Also stops when the check has ended early, so that the next expectation reports the attempt
  // reached instead of a timeout.
  ASSERT_TRUE(waitUntil([this] { return updater->attempt() == 2 || !updater->busy(); }));
  EXPECT_EQ(updater->attempt(), 2);
  // The second attempt waits on the fake clock, which does not move by itself.
  clock.advance(1000);
  ASSERT_TRUE(waitUntil([this] { return !updater->busy(); }, 60000));
  EXPECT_EQ(updater->stage(), UpdateStage::ready);
  int mirrorRequests = 0;
  for (const auto& entry : service->requestLog())
    if (entry["path"] == "/download/linux/Kivora-0.3.89.tar.gz" &&
        QString::fromStdString(entry["headers"]["host"].get<std::string>()).startsWith(QStringLiteral("localhost:")))
      ++mirrorRequests;
  EXPECT_EQ(mirrorRequests, 1);
}

TEST_F(PackageUpdaterFlow, AFailureLogPastItsBoundBecomesOneLine) {
  QDir().mkpath(dir.filePath(QStringLiteral("support")));
  QFile log(logPath());
  ASSERT_TRUE(log.open(QIODevice::WriteOnly));
  // The old content has no line break, so one appended line would also give a count of one. The
  // size limit below is what shows that the 300,000 bytes are gone.
  log.write(QByteArray(300'000, 'x'));
  log.close();
  service->setFaults({{"update.transfer", {{"*", {{"statuses", DevServiceProcess::Json::array({404})}}}}}});
  test::await(updater->check(false, false), 60000);
  ASSERT_EQ(updater->stage(), UpdateStage::error);
  EXPECT_EQ(updater->failure(), QStringLiteral("updateFailurePackage"));
  QFile reread(logPath());
  ASSERT_TRUE(reread.open(QIODevice::ReadOnly));
  const QByteArray text = reread.readAll();
  EXPECT_EQ(text.count('\n'), 1);
  EXPECT_LT(text.size(), 400);
  EXPECT_TRUE(text.contains("\"http_status\":404"));
  EXPECT_TRUE(text.contains("\"platform\":\"linux\""));
}

}  // namespace
}  // namespace kivora
