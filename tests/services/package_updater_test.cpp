// The Linux updater against a loopback product site: manifest rules, the
// cached and partial package, pause and resume, the attempt mark, the
// hand-over to the file manager and the failure log.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "data/loopback_server.h"
#include "model/json.h"
#include "platform/preferences.h"
#include "services/desktop/package_updater.h"
#include "support/await.h"

namespace kivora {
namespace {

using test::LoopbackExchange;
using test::LoopbackRequest;
using test::LoopbackServer;
using test::waitUntil;

// The i / 251 term shifts the pattern a little as it goes, so it doesn't repeat every 256 bytes:
// byte 0 is 0, while byte 256 is 1792 + 1, which masks to 1. A resume that joined the halves at a
// wrong offset would therefore change the digest.
QByteArray updaterPackage(qint64 n) {
  QByteArray out(n, Qt::Uninitialized);
  for (qint64 i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return out;
}

QString sha256Of(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

class PackageUpdaterTest : public ::testing::Test {
 public:
  FakeClock clock;
  LoopbackServer site;
  QTemporaryDir dir;
  QByteArray package = updaterPackage(300'000);
  Json manifestBody;
  // Sent as the raw manifest body when not empty; otherwise manifestBody is serialized. Used for
  // bodies that the Json type can't express, such as broken syntax.
  QByteArray manifestOverride;
  int manifestStatus = 200;
  int packageStatus = 0;  // 0: served with ranges
  // When true, a package answer stops after its first 100,000 bytes and the connection stays open,
  // which leaves a download in progress for as long as a test needs.
  bool holdPackage = false;
  // Holds on to the exchange of an unfinished package answer after the request handler has
  // returned.
  std::shared_ptr<LoopbackExchange> held;
  std::unique_ptr<Preferences> prefs;
  QStringList shown;
  bool showAnswer = true;
  // Declared after the clock, the preferences and the shown list, which it uses by reference or
  // through callbacks, so it is destroyed before them.
  std::unique_ptr<PackageUpdater> updater;
  QList<UpdateStage> stages;

  // May also be called again inside a test. That replaces the preferences, the manifest and the
  // updater, but keeps the site with its request count and the folder with whatever files are
  // already there.
  void SetUp() override {
    prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.json")), QStringLiteral("kivora."));
    manifestBody = offer("0.3.89", 102);
    // The answer is built when a request arrives, so a test can still change the manifest, status
    // or hold fields after SetUp and have them take effect.
    site.onRequest([this](const LoopbackRequest& req, std::shared_ptr<LoopbackExchange> ex) { answer(req, ex); });
    PackageUpdaterSetup setup;
    setup.manifestUrl = QUrl(site.origin() + QStringLiteral("/download/linux/manifest.json"));
    setup.downloadHosts = {site.origin(), QStringLiteral("http://localhost:%1").arg(site.port())};
    setup.supportFolder = dir.filePath(QStringLiteral("support"));
    setup.preferences = [this] { return prefs.get(); };
    setup.showPackage = [this](QString path) { return test::recordThenAnswer(&shown, std::move(path), showAnswer); };
    // The default offer, 0.3.89 build 102, is above this in both version and build, so a plain
    // check finds an update.
    setup.runningVersion = QStringLiteral("0.3.88+101");
    updater = std::make_unique<PackageUpdater>(std::move(setup), clock);
    QObject::connect(updater.get(), &DesktopUpdater::notified, [this] {
      // Repeated notifications within one stage collapse into one entry, so a test can compare the
      // whole path of stages without depending on how often progress is reported.
      if (stages.isEmpty() || stages.last() != updater->stage()) stages.append(updater->stage());
    });
  }

  // Size and digest are taken from the package as it is at the time of the call. The file name in
  // the address stays the same whatever version is passed.
  Json offer(const char* version, qint64 build) const {
    Json m = Json::object();
    m["version"] = version;
    m["build"] = build;
    m["size"] = package.size();
    m["sha256"] = sha256Of(package).toStdString();
    m["url"] = (site.origin() + QStringLiteral("/download/linux/Kivora-0.3.89.tar.gz")).toStdString();
    m["notas"] = Json{{"en", "Faster start"}};
    return m;
  }

  // Any path other than the manifest's is treated as a request for the package.
  void answer(const LoopbackRequest& req, const std::shared_ptr<LoopbackExchange>& ex) {
    if (req.path() == "/download/linux/manifest.json") {
      const QByteArray body =
          manifestOverride.isEmpty() ? QByteArray::fromStdString(dumpJson(manifestBody)) : manifestOverride;
      ex->respond(manifestStatus, body);
      return;
    }
    if (packageStatus) {
      ex->respond(packageStatus, "no", "text/plain");
      return;
    }
    const QByteArray range = req.header("Range");
    // Reads the start of an open-ended range. For "bytes=100000-", 13 characters long, it skips
    // the 6 of "bytes=" and takes 13 - 7 = 6 characters, "100000". A range with an end would not
    // parse as a number and would count as 0, which serves the whole file.
    const qint64 from = range.isEmpty() ? 0 : range.mid(6, range.size() - 7).toLongLong();
    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/gzip"}};
    // A resume from 100,000 is answered with 206 and "bytes 100000-299999/300000"; the last
    // position is inclusive, hence size - 1. A start of 0 is a plain 200 without this header.
    if (from > 0)
      headers.append({"Content-Range", "bytes " + QByteArray::number(from) + '-' +
                                           QByteArray::number(package.size() - 1) + '/' +
                                           QByteArray::number(package.size())});
    const QByteArray rest = package.mid(from);
    if (holdPackage) {
      // The head announces the full remaining length while only the first 100,000 bytes follow, so
      // the client keeps waiting for the rest instead of seeing a finished download.
      ex->send(LoopbackExchange::head(from > 0 ? 206 : 200, headers, rest.size()) + rest.left(100'000));
      held = ex;
      return;
    }
    ex->send(LoopbackExchange::head(from > 0 ? 206 : 200, headers, rest.size()) + rest);
  }

  // Version and build of the default offer in the form the preferences store for a paused or
  // attempted update.
  QString label() const { return QStringLiteral("0.3.89+102"); }
  // The file name carries both the label and the package digest, so it follows the current content
  // of the package field. A test that changes only the manifest's digest does not change this
  // path.
  QString installerPath() const {
    return QDir(updater->updatesFolder())
        .filePath(QStringLiteral("Kivora-") + label() + QLatin1Char('-') + sha256Of(package) +
                  QStringLiteral(".tar.gz"));
  }
  QString partialPath() const { return installerPath() + QStringLiteral(".partial"); }
  // Counts over the whole life of the site, including requests made before a repeated SetUp.
  int packageRequests() const {
    int n = 0;
    for (const auto& r : site.requests())
      if (r.path() != "/download/linux/manifest.json") ++n;
    return n;
  }
  // Creates the parent folders first, because a test may place a file before any check has run. It
  // returns void because a fatal gtest assertion can only be used in such a function; on failure
  // it leaves the helper, not the calling test.
  void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  // A file that can't be opened reads as empty, so a log that was never written simply gives no
  // lines.
  static QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QList<Json> logLines() const {
    QList<Json> out;
    const QByteArray text = readFile(QDir(dir.filePath(QStringLiteral("support"))).filePath("client-errors.jsonl"));
    // The log holds one JSON object per line. Splitting after a final newline yields an empty last
    // piece, which is skipped.
    for (const QByteArray& line : text.split('\n'))
      if (!line.isEmpty()) out.append(parseJson(line));
    return out;
  }
  // Returns only when the check has ended. Tests that must act in the middle of a check call the
  // updater directly and hold the task instead.
  void check(bool automatic = false, bool retry = false) { test::await(updater->check(automatic, retry)); }
};

TEST_F(PackageUpdaterTest, ANewerBuildOfTheSameVersionIsFetchedVerifiedAndKept) {
  check();
  EXPECT_EQ(updater->stage(), UpdateStage::ready);
  // One call to check goes all the way to a verified package; no separate call starts the
  // download.
  EXPECT_EQ(stages, (QList<UpdateStage>{UpdateStage::checking, UpdateStage::available, UpdateStage::downloading,
                                        UpdateStage::verifying, UpdateStage::ready}));
  EXPECT_EQ(updater->installer(), installerPath());
  EXPECT_EQ(readFile(installerPath()), package);
  EXPECT_FALSE(QFileInfo::exists(partialPath()));
  EXPECT_EQ(updater->medicao().received(), package.size());
  EXPECT_EQ(updater->total(), package.size());
  EXPECT_EQ(stringAt(updater->manifest(), "version"), QStringLiteral("0.3.89"));
  EXPECT_FALSE(updater->busy());
  // Collects every group and other permission bit, so the comparison below fails if even one of
  // them is set on the folder.
  const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
  EXPECT_EQ(QFile::permissions(updater->updatesFolder()) & others, QFileDevice::Permissions())
      << "the updates folder is the user's alone";
  EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(PackageUpdaterTest, AnOlderOrEqualReleaseLeavesTheClientCurrentAndForgetsTheManifest) {
  check();
  ASSERT_EQ(updater->stage(), UpdateStage::ready);
  // The first pair has a higher build but a lower version, so the version decides before the build
  // does. The second pair equals the running release exactly.
  for (const auto& [version, build] : {std::pair{"0.3.87", 500}, std::pair{"0.3.88", 101}}) {
    // Gives each pair a new updater, since one that is already ready would ignore the check.
    SetUp();
    manifestBody = offer(version, build);
    check();
    EXPECT_EQ(updater->stage(), UpdateStage::current) << version;
    EXPECT_TRUE(updater->manifest().is_null());
  }
}

// A refused manifest: the failure key, and the step and kind of the log line.
struct PackageManifestCase {
  const char* name;
  // Runs after SetUp and before the check, so it can change the manifest, the site's answers, the
  // preferences or the disk.
  std::function<void(PackageUpdaterTest&)> arrange;
  const char* key;
  const char* step;
  const char* kind;
  // When empty, the log line must not have an http_status field at all.
  std::optional<int> status;
};

// Combines the fixture with a parameter, so each refusal starts from a valid offer and spoils one
// thing.
class PackageUpdaterRefusal : public PackageUpdaterTest, public ::testing::WithParamInterface<PackageManifestCase> {};

TEST_P(PackageUpdaterRefusal, EndsInTheErrorStageWithOneLogLine) {
  const PackageManifestCase& c = GetParam();
  c.arrange(*this);
  check();
  EXPECT_EQ(updater->stage(), UpdateStage::error);
  EXPECT_EQ(updater->failure(), QString::fromLatin1(c.key));
  EXPECT_FALSE(updater->busy());
  const QList<Json> lines = logLines();
  // Fatal, because the lines after it index the first entry, which doesn't exist in an empty list.
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(stringAt(lines[0], "event"), QStringLiteral("updater_check"));
  EXPECT_EQ(stringAt(lines[0], "platform"), QStringLiteral("linux"));
  EXPECT_EQ(stringAt(lines[0], "step"), QString::fromLatin1(c.step));
  EXPECT_EQ(stringAt(lines[0], "kind"), QString::fromLatin1(c.kind));
  if (c.status)
    EXPECT_EQ(lines[0]["http_status"], *c.status);
  else
    EXPECT_FALSE(lines[0].contains("http_status"));
}

// Each row's step tells how far the check got. The oversized body is 131,073 spaces, one byte over
// 128 KiB; it fails at manifest_request rather than manifest_decode, so it is refused before any
// parsing. The build must be a positive number, so both 0 and the text "102" fail to decode. A
// directory placed at the partial path makes the file impossible to open, which counts as a disk
// failure although the server answered 200.
INSTANTIATE_TEST_SUITE_P(
    Table, PackageUpdaterRefusal,
    ::testing::Values(PackageManifestCase{"TooLarge",
                                   [](PackageUpdaterTest& t) { t.manifestOverride = QByteArray(131'073, ' '); },
                                   "updateFailurePackage", "manifest_request", "invalid_data", 200},
                      PackageManifestCase{"ServerError", [](PackageUpdaterTest& t) { t.manifestStatus = 500; },
                                   "updateFailurePackage", "manifest_request", "invalid_data", 500},
                      PackageManifestCase{"NotJson", [](PackageUpdaterTest& t) { t.manifestOverride = "{nope"; },
                                   "updateFailurePackage", "manifest_decode", "invalid_data", 200},
                      PackageManifestCase{"BuildZero", [](PackageUpdaterTest& t) { t.manifestBody["build"] = 0; },
                                   "updateFailurePackage", "manifest_decode", "invalid_data", 200},
                      PackageManifestCase{"BuildText", [](PackageUpdaterTest& t) { t.manifestBody["build"] = "102"; },
                                   "updateFailurePackage", "manifest_decode", "invalid_data", 200},
                      PackageManifestCase{"FiveMirrors",
                                   [](PackageUpdaterTest& t) {
                                     // All five entries repeat the offer's own accepted address,
                                     // so no foreign host plays a part in this refusal.
                                     Json mirrors = Json::array();
                                     for (int i = 0; i < 5; ++i) mirrors.push_back(t.manifestBody["url"]);
                                     t.manifestBody["mirrors"] = mirrors;
                                   },
                                   "updateFailurePackage", "installer_metadata", "invalid_data", 200},
                      PackageManifestCase{"ForeignHost",
                                   [](PackageUpdaterTest& t) {
                                     // This host is not in the setup's downloadHosts. The manifest
                                     // decodes well, so the refusal comes at the later metadata
                                     // step.
                                     t.manifestBody["url"] = "https://elsewhere.example/download/linux/Kivora.tar.gz";
                                   },
                                   "updateFailurePackage", "installer_metadata", "invalid_data", 200},
                      PackageManifestCase{"PackageMissing", [](PackageUpdaterTest& t) { t.packageStatus = 404; },
                                   "updateFailurePackage", "installer_request", "platform", 404},
                      PackageManifestCase{"PartialNotWritable",
                                   [](PackageUpdaterTest& t) { QDir().mkpath(t.partialPath()); },
                                   "updateFailureDisk", "installer_request", "filesystem", 200},
                      PackageManifestCase{"WrongDigest",
                                   [](PackageUpdaterTest& t) { t.manifestBody["sha256"] = std::string(64, 'a'); },
                                   "updateFailureHash", "installer_verify", "invalid_data", 200},
                      PackageManifestCase{"EarlierInstallDidNotReplace",
                                   [](PackageUpdaterTest& t) {
                                     // The mark names the offered release while the running
                                     // version is still 0.3.88+101, which is read as an install
                                     // that was tried and did not take effect.
                                     t.prefs->setString(QStringLiteral("update.attempt"), QStringLiteral("0.3.89+102"));
                                   },
                                   "updateFailureInstall", "preferences", "failed_update_attempt", 200}),
    [](const ::testing::TestParamInfo<PackageManifestCase>& info) { return std::string(info.param.name); });

TEST_F(PackageUpdaterTest, APackageThatFailsItsDigestIsDeletedSoTheNextCheckStartsAfresh) {
  // The size in the manifest stays right, so the whole package arrives and only the digest can
  // refuse it.
  manifestBody["sha256"] = std::string(64, 'b');
  check();
  ASSERT_EQ(updater->stage(), UpdateStage::error);
  EXPECT_FALSE(QFileInfo::exists(partialPath()));
  // A wrong digest does not trigger a second download within the same check.
  EXPECT_EQ(packageRequests(), 1);
}

TEST_F(PackageUpdaterTest, AFullSizePartialThatVerifiesIsKeptWithoutADownload) {
  // All 300,000 bytes are already there, so no byte is left to request and the check goes straight
  // to verifying. The digest still decides whether the file is kept.
  writeFile(partialPath(), package);
  check();
  EXPECT_EQ(updater->stage(), UpdateStage::ready);
  EXPECT_EQ(stages, (QList<UpdateStage>{UpdateStage::checking, UpdateStage::verifying, UpdateStage::ready}));
  EXPECT_EQ(packageRequests(), 0);
  EXPECT_EQ(readFile(installerPath()), package);
  EXPECT_FALSE(QFileInfo::exists(partialPath()));
}

TEST_F(PackageUpdaterTest, ABadCachedPackageIsFetchedAnew) {
  QByteArray spoiled = package;
  // XOR with a non-zero mask is certain to change the byte, while the length stays the same, so
  // only the digest can reveal the damage.
  spoiled[1000] = static_cast<char>(spoiled[1000] ^ 0x55);
  writeFile(installerPath(), spoiled);
  check();
  EXPECT_EQ(updater->stage(), UpdateStage::ready);
  ASSERT_EQ(packageRequests(), 1);
  EXPECT_FALSE(site.requests().back().hasHeader("Range")) << "nothing of the spoiled file is resumed";
  EXPECT_EQ(readFile(installerPath()), package);
}

TEST_F(PackageUpdaterTest, ACancelledDownloadStaysPausedForTheHourlyCheckAndResumesOnAManualOne) {
  holdPackage = true;
  // The task is held rather than awaited, since the check can't finish while the server withholds
  // the rest of the package.
  std::optional<QCoro::Task<void>> first;
  first.emplace(updater->check(false, false));
  // Waiting for the bytes to reach the disk fixes the size of the partial file before the cancel,
  // so the resume offset below is known.
  ASSERT_TRUE(waitUntil([this] { return QFileInfo(partialPath()).size() >= 100'000; }));
  EXPECT_EQ(updater->stage(), UpdateStage::downloading);
  updater->cancel();
  // The stage changes inside cancel itself, before the running check has wound down; busy only
  // clears later.
  EXPECT_EQ(updater->stage(), UpdateStage::paused);
  clock.flush();
  ASSERT_TRUE(waitUntil([this] { return !updater->busy(); }));
  EXPECT_EQ(updater->stage(), UpdateStage::paused);
  // The pause is stored under the label of the offered release, which lets a later updater
  // recognise it after a restart.
  EXPECT_EQ(prefs->getString(QStringLiteral("update.paused")), label());
  EXPECT_EQ(QFileInfo(partialPath()).size(), 100'000);
  EXPECT_TRUE(logLines().isEmpty()) << "a cancel is not a failure";

  // An automatic check while paused does nothing at all.
  const int requestsBefore = site.count();
  check(true);
  EXPECT_EQ(site.count(), requestsBefore);
  EXPECT_EQ(updater->stage(), UpdateStage::paused);

  // Affects new requests only. The manual check asks for the range from 100,000 on and gets the
  // remaining 200,000 bytes; the digest is then checked over both parts joined.
  holdPackage = false;
  check();
  EXPECT_EQ(updater->stage(), UpdateStage::ready);
  EXPECT_EQ(site.requests().back().header("Range"), "bytes=100000-");
  EXPECT_EQ(readFile(installerPath()), package);
  EXPECT_FALSE(prefs->contains(QStringLiteral("update.paused")));
}

TEST_F(PackageUpdaterTest, AnAutomaticCheckAfterARestartShowsThePausedProgressWithoutDownloading) {
  // The updater has seen nothing yet, as after a restart, so it can learn of the pause only from
  // this file and the stored mark. The total still comes from a fresh manifest, giving 120,000 of
  // 300,000 bytes without a package request.
  writeFile(partialPath(), package.left(120'000));
  prefs->setString(QStringLiteral("update.paused"), label());
  check(true);
  EXPECT_EQ(updater->stage(), UpdateStage::paused);
  EXPECT_EQ(updater->medicao().received(), 120'000);
  EXPECT_EQ(updater->total(), package.size());
  EXPECT_EQ(packageRequests(), 0);
}

TEST_F(PackageUpdaterTest, TheUsersRetryRemovesTheAttemptMarkAndDownloadsAgain) {
  prefs->setString(QStringLiteral("update.attempt"), label());
  check(true);
  ASSERT_EQ(updater->failure(), QStringLiteral("updateFailureInstall"));
  // The retry flag is what sets this check apart from the failed one; the offer and the running
  // version are unchanged.
  check(false, true);
  EXPECT_EQ(updater->stage(), UpdateStage::ready);
  EXPECT_FALSE(prefs->contains(QStringLiteral("update.attempt")));
}

TEST_F(PackageUpdaterTest, ACheckWhileReadyDoesNothing) {
  check();
  ASSERT_EQ(updater->stage(), UpdateStage::ready);
  // Counts manifest requests too, so an unchanged number means that neither the manual nor the
  // automatic check contacted the site.
  const int before = site.count();
  check();
  check(true);
  EXPECT_EQ(site.count(), before);
}

TEST_F(PackageUpdaterTest, InstallShowsTheVerifiedPackageAndStaysReadyWithoutAnAttemptMark) {
  check();
  ASSERT_EQ(updater->stage(), UpdateStage::ready);
  // Drops the stages of the check, so the comparison below covers the install alone.
  stages.clear();
  EXPECT_TRUE(test::await(updater->install()));
  EXPECT_EQ(shown, QStringList{installerPath()});
  EXPECT_EQ(updater->stage(), UpdateStage::ready);
  // The stage returns to ready after the hand-over, so the package can be shown again.
  EXPECT_EQ(stages, (QList<UpdateStage>{UpdateStage::installing, UpdateStage::ready}));
  EXPECT_FALSE(prefs->contains(QStringLiteral("update.attempt")));
  // Qt reports the file's owner and the current user separately, so both execute bits are tested.
  EXPECT_FALSE(QFileInfo(installerPath()).permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeUser))
      << "nothing fetched is made executable";
}

TEST_F(PackageUpdaterTest, InstallRefusesAPackageChangedSinceItWasVerified) {
  check();
  ASSERT_EQ(updater->stage(), UpdateStage::ready);
  QByteArray spoiled = package;
  // Byte 0 of the pattern is 0, so this is a real change, and the length stays the same. Install
  // must check the digest again at the moment of the hand-over; the earlier ready stage is not
  // enough.
  spoiled[0] = 'X';
  writeFile(installerPath(), spoiled);
  EXPECT_FALSE(test::await(updater->install()));
  EXPECT_TRUE(shown.isEmpty()) << "an unverified file is never handed over";
  EXPECT_EQ(updater->stage(), UpdateStage::error);
  EXPECT_EQ(updater->failure(), QStringLiteral("updateFailureInstall"));
  EXPECT_FALSE(QFileInfo::exists(installerPath()));
  EXPECT_FALSE(test::await(updater->install())) << "nothing left to show";
}

TEST_F(PackageUpdaterTest, InstallFailsWhenNoFileManagerOrFolderCouldBeShown) {
  check();
  // The callback reads this when it is called, so setting it after the check makes only the
  // hand-over fail; the package itself is valid.
  showAnswer = false;
  EXPECT_FALSE(test::await(updater->install()));
  EXPECT_EQ(updater->stage(), UpdateStage::error);
  EXPECT_EQ(updater->failure(), QStringLiteral("updateFailureInstall"));
}

TEST_F(PackageUpdaterTest, CancelDuringTheManifestRequestPausesAtOnce) {
  // The site still counts the request but never answers it, which leaves the check waiting for the
  // manifest.
  site.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange>) {});
  std::optional<QCoro::Task<void>> running;
  running.emplace(updater->check(false, false));
  ASSERT_TRUE(waitUntil([this] { return site.count() == 1; }));
  updater->cancel();
  clock.flush();
  ASSERT_TRUE(waitUntil([this] { return !updater->busy(); }));
  EXPECT_EQ(updater->stage(), UpdateStage::paused);
  EXPECT_FALSE(prefs->contains(QStringLiteral("update.paused"))) << "no manifest was known";
}

// The product site out of reach, each way a person meets it (offline, the
// site down, a broken TLS front, a connection cut mid-answer): the check
// fails as a network failure, never as a bad package. The real updater,
// over real sockets on this machine.
class UpdateFailureKeys;

struct NetworkFailureCase {
  const char* name;
  // May set up a server on the fixture first, then returns the manifest address the check should
  // use.
  std::function<QUrl(UpdateFailureKeys&)> manifest;
};

// Found by gtest through the argument's namespace; without it a failing case would be printed as
// raw bytes.
void PrintTo(const NetworkFailureCase& c, std::ostream* os) { *os << c.name; }

class UpdateFailureKeys : public PackageUpdaterTest, public ::testing::WithParamInterface<NetworkFailureCase> {
 public:
  // A port on this machine that nothing listens on.
  static quint16 closedPort() {
    QTcpServer probe;
    // Port 0 lets the system choose a free port. Closing the probe then leaves a number on which
    // connections are refused.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
  }
  // A server that answers every connection with a few bytes that are not
  // TLS, as a misconfigured front does.
  QUrl notTls() {
    // Kept in the fixture, because the server must go on listening after this function has
    // returned its address.
    plain = std::make_unique<QTcpServer>();
    plain->listen(QHostAddress::LocalHost, 0);
    // The server is also the context object, so the connection ends with it and the captured
    // pointer is not used after its destruction.
    QObject::connect(plain.get(), &QTcpServer::newConnection, plain.get(), [server = plain.get()] {
      while (QTcpSocket* socket = server->nextPendingConnection()) {
        socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        // Closes only after the pending bytes are written, so the client does receive the answer
        // that breaks its handshake.
        socket->disconnectFromHost();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
    return QUrl(QStringLiteral("https://127.0.0.1:%1/download/linux/manifest.json").arg(plain->serverPort()));
  }
  // The site, whose manifest answer is cut off by a reset after its head and
  // a part of the body.
  QUrl resetMidManifest() {
    site.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
      // The head promises 5000 bytes, but only a fragment follows before the reset. A status of
      // 200 must not turn this into a decoding failure.
      ex->send(LoopbackExchange::head(200, {{"Content-Type", "application/json"}}, 5000) + "{\"version\": \"0.3.");
      ex->reset();
    });
    return QUrl(site.origin() + QStringLiteral("/download/linux/manifest.json"));
  }
  // Replaces the updater from SetUp. The support folder is the same, so logLines still finds the
  // log; the stages list is not connected to the new updater.
  void useManifest(const QUrl& url) {
    PackageUpdaterSetup setup;
    setup.manifestUrl = url;
    setup.downloadHosts = {site.origin()};
    setup.supportFolder = dir.filePath(QStringLiteral("support"));
    setup.preferences = [this] { return prefs.get(); };
    setup.runningVersion = QStringLiteral("0.3.88+101");
    updater = std::make_unique<PackageUpdater>(std::move(setup), clock);
  }
  std::unique_ptr<QTcpServer> plain;
};

TEST_P(UpdateFailureKeys, AnUnreachableSiteIsANetworkFailure) {
  useManifest(GetParam().manifest(*this));
  // The time limits are on the fake clock and never pass: what ends the
  // check is the network's own answer.
  test::await(updater->check(false, false), 60000);
  EXPECT_EQ(updater->stage(), UpdateStage::error);
  EXPECT_EQ(updater->failure(), QStringLiteral("updateFailureNetwork"));
  const QList<Json> lines = logLines();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(stringAt(lines[0], "step"), QStringLiteral("manifest_request"));
  EXPECT_EQ(stringAt(lines[0], "kind"), QStringLiteral("network"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateFailureKeys,
    ::testing::Values(
        NetworkFailureCase{"RefusedConnection",
                           [](UpdateFailureKeys&) {
                             // Runs inside the test, not when the table is built, so the port is
                             // picked just before it is used.
                             return QUrl(QStringLiteral("http://127.0.0.1:%1/download/linux/manifest.json")
                                             .arg(UpdateFailureKeys::closedPort()));
                           }},
        NetworkFailureCase{"FailedNameLookup",
                           [](UpdateFailureKeys&) {
                             // ".invalid" never resolves (RFC 6761).
                             return QUrl(QStringLiteral("https://updates.kivora.invalid/download/linux/manifest.json"));
                           }},
        NetworkFailureCase{"TlsHandshakeFailure", [](UpdateFailureKeys& t) { return t.notTls(); }},
        NetworkFailureCase{"ResetMidManifest", [](UpdateFailureKeys& t) { return t.resetMidManifest(); }}),
    [](const ::testing::TestParamInfo<NetworkFailureCase>& info) { return std::string(info.param.name); });

TEST_F(PackageUpdaterTest, ASilentManifestTimesOutAfterThirtySeconds) {
  site.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange>) {});
  std::optional<QCoro::Task<void>> running;
  running.emplace(updater->check(false, false));
  // The request must be out before the fake clock moves, so that the limit is already running for
  // it.
  ASSERT_TRUE(waitUntil([this] { return site.count() == 1; }));
  clock.advance(30'000);
  ASSERT_TRUE(waitUntil([this] { return !updater->busy(); }));
  EXPECT_EQ(updater->failure(), QStringLiteral("updateFailureTimeout"));
  ASSERT_EQ(logLines().size(), 1);
  EXPECT_EQ(stringAt(logLines()[0], "kind"), QStringLiteral("timeout"));
}

TEST_F(PackageUpdaterTest, StartChecksNowAndThenEveryHour) {
  // Offers the release that is already running, so each check makes exactly one request and the
  // site's count equals the number of checks.
  manifestBody = offer("0.3.88", 101);
  test::await(updater->start());
  EXPECT_EQ(site.count(), 1);
  // One millisecond short of the hour of 3,600,000; the next advance supplies the missing one.
  clock.advance(3'599'999);
  EXPECT_EQ(site.count(), 1);
  clock.advance(1);
  // Waits for the second check to end as well, so that dispose meets an idle updater and only the
  // hourly timer is left to stop.
  ASSERT_TRUE(waitUntil([this] { return site.count() == 2 && !updater->busy(); }));
  updater->dispose();
  clock.advance(3'600'000);
  // Gives a stray request the chance to arrive before the count is compared.
  QCoreApplication::processEvents();
  EXPECT_EQ(site.count(), 2);
}

TEST_F(PackageUpdaterTest, DisposeSilencesListenersAndEndsTheDownload) {
  holdPackage = true;
  std::optional<QCoro::Task<void>> running;
  running.emplace(updater->check(false, false));
  ASSERT_TRUE(waitUntil([this] { return QFileInfo(partialPath()).size() >= 100'000; }));
  // Attached once the download is under way, so it records only what is emitted from dispose
  // onwards.
  QSignalSpy told(updater.get(), &DesktopUpdater::notified);
  updater->dispose();
  clock.flush();
  ASSERT_TRUE(waitUntil([this] { return !updater->busy(); }));
  EXPECT_EQ(told.count(), 0);
  EXPECT_FALSE(prefs->contains(QStringLiteral("update.paused"))) << "only the user's cancel marks a pause";
}

}  // namespace
}  // namespace kivora
