// The update screens: the rules of the panel and the strip as tables, then
// the strip in the signed-in window driving a real download from a loopback
// site by keyboard and mouse, and the unsupported gate that a 426 raises
// and that keeps every key to itself.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QTest>

#include "data/loopback_server.h"
#include "services/desktop/package_updater.h"
#include "state/desktop/desktop_area.h"
#include "support/await.h"
#include "support/fixtures/state_fixture.h"
#include "ui/brand/kivora_opening.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_button.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/shell/kivora_app.h"
#include "ui/shell/root_view.h"
#include "ui/updates/client_unsupported_gate.h"
#include "ui/updates/client_update_strip.h"
#include "ui/updates/client_version_overlay.h"
#include "ui/updates/medicao_atualizacao.h"
#include "ui/updates/update_progress_panel.h"
#include "ui/updates/update_screen_rules.h"

namespace kivora {
namespace {

using test::LoopbackExchange;
using test::LoopbackRequest;
using test::LoopbackServer;
using test::StateFixture;
using test::waitUntil;
using S = UpdateStage;

// ---- rules ----------------------------------------------------------------------

struct StageRow {
  // title and action are text keys, not finished texts, so the table holds in any language.
  UpdateStage stage;
  const char* title;
  const char* action;
  bool working;
};

class UpdateStageWords : public testing::TestWithParam<StageRow> {};

TEST_P(UpdateStageWords, TitleActionAndWorking) {
  const StageRow& r = GetParam();
  EXPECT_EQ(updateTitleKey(r.stage), QString::fromLatin1(r.title));
  // The key passed in is the default action. Paused, ready and error put their own in its place,
  // and the other stages hand it back unchanged.
  EXPECT_EQ(updateActionKey(r.stage, QStringLiteral("clientUpdateAction")), QString::fromLatin1(r.action));
  EXPECT_EQ(updateWorking(r.stage), r.working);
}

INSTANTIATE_TEST_SUITE_P(Table, UpdateStageWords,
                         testing::Values(StageRow{S::current, "clientUpdateAvailable", "clientUpdateAction", false},
                                         StageRow{S::available, "clientUpdateAvailable", "clientUpdateAction", false},
                                         StageRow{S::checking, "updateChecking", "clientUpdateAction", true},
                                         StageRow{S::downloading, "updateDownloading", "clientUpdateAction", true},
                                         StageRow{S::paused, "updatePaused", "updateResume", false},
                                         StageRow{S::verifying, "updateVerifying", "clientUpdateAction", true},
                                         StageRow{S::ready, "updateReadyMobile", "openUpdatePackage", false},
                                         StageRow{S::installing, "updateInstalling", "clientUpdateAction", true},
                                         StageRow{S::error, "updateErrorTitle", "updateRetry", false}));

// Only the first line of the notes is used. Japanese has no entry here and falls back to English,
// but a "notas" with neither the language nor English gives nothing.
TEST(UpdateScreenRules, ReleaseNotesInTheUsersLanguageElseEnglishElseTheFirstLine) {
  const Json perLanguage = {{"notas", {{"en", "Faster\nmore"}, {"pt", "Mais rápido\nmais"}}}};
  EXPECT_EQ(releaseNotes(perLanguage, QStringLiteral("pt")), QStringLiteral("Mais rápido"));
  EXPECT_EQ(releaseNotes(perLanguage, QStringLiteral("ja")), QStringLiteral("Faster"));
  EXPECT_EQ(releaseNotes({{"notes", "Line one\nLine two"}}, QStringLiteral("en")), QStringLiteral("Line one"));
  // A "notas" of the wrong type gives an empty text, and "notes" beside it is not used as a
  // substitute.
  EXPECT_EQ(releaseNotes({{"notas", 5}, {"notes", "ignored"}}, QStringLiteral("en")), QString());
  EXPECT_EQ(releaseNotes({{"notas", {{"fr", "x"}}}}, QStringLiteral("en")), QString());
  EXPECT_EQ(releaseNotes(nullptr, QStringLiteral("en")), QString());
  EXPECT_EQ(manifestLabel({{"version", "0.3.89"}, {"build", 102}}), QStringLiteral("0.3.89+102"));
  // The build has to be a number. As a string it gives no label at all, rather than one without
  // the build.
  EXPECT_EQ(manifestLabel({{"version", "0.3.89"}, {"build", "102"}}), QString());
}

TEST(UpdateScreenRules, TheRemainingLabelIsTheTextAroundThePlaceholder) {
  EXPECT_EQ(remainingTimeLabel(QStringLiteral("{time} left")), QStringLiteral("left"));
  EXPECT_EQ(remainingTimeLabel(QStringLiteral("Faltam {time}")), QStringLiteral("Faltam"));
  EXPECT_EQ(remainingTimeLabel(QStringLiteral("残り {time}")), QStringLiteral("残り"));
}

TEST(UpdateScreenRules, TheFiguresShowOnlyWhatIsKnown) {
  // 5,242,880 of 10,485,760 bytes is 50%, and the other half at 1,048,576 bytes a second takes 5
  // s. Sizes step up by 1024, so the total reads 10.0 MB.
  EXPECT_EQ(medicaoTexts(AtualizacaoProgresso(5'242'880, 10'485'760, 1'048'576), QStringLiteral("left")),
            (QStringList{"50%", "5.0 MB / 10.0 MB", "1.0 MB/s", "left 5 s"}));
  EXPECT_EQ(medicaoTexts(AtualizacaoProgresso(1536, 0, 0), QStringLiteral("left")), (QStringList{"1.5 KB"}))
      << "a total of 0: no percentage, no total, no time";
  // Nothing is left to load, so the time is dropped although the speed is known.
  EXPECT_EQ(medicaoTexts(AtualizacaoProgresso(10, 10, 99), QStringLiteral("left")),
            (QStringList{"100%", "10 B / 10 B", "99 B/s"}));
}

struct StripRow {
  const char* name;
  // The fields are, in order: unsupported, outdated, dismissed and the stage, as the named rows
  // below set them.
  StripInput input;
  bool shown;
};
// GoogleTest finds this function by its name and argument types and prints the row's name on a
// failure, instead of its raw bytes.
void PrintTo(const StripRow& r, std::ostream* os) { *os << r.name; }

class UpdateStripRule : public testing::TestWithParam<StripRow> {};

// Unsupported wins over everything else. After that a running or paused update shows the strip
// even when it was dismissed, and otherwise it takes an outdated client that has not dismissed it.
TEST_P(UpdateStripRule, ShowsTheStripWhenItShould) { EXPECT_EQ(stripShown(GetParam().input), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(Table, UpdateStripRule,
                         testing::Values(StripRow{"Current", {false, false, false, S::current}, false},
                                         StripRow{"Outdated", {false, true, false, S::current}, true},
                                         StripRow{"OutdatedDismissed", {false, true, true, S::available}, false},
                                         StripRow{"DismissedButDownloading", {false, true, true, S::downloading}, true},
                                         StripRow{"NotOutdatedButPaused", {false, false, false, S::paused}, true},
                                         StripRow{"UnsupportedCoversIt", {true, true, false, S::downloading}, false}),
                         [](const testing::TestParamInfo<StripRow>& info) { return std::string(info.param.name); });

// ---- the panel on a fake updater ------------------------------------------------

class UpdatePanelTest : public testing::Test {
 protected:
  void SetUp() override {
    // The panel takes the fixture's fake updater by reference, so the tests change the updater and
    // then read the panel.
    panel = std::make_unique<UpdateProgressPanel>(*s.updater, texts(),
                                                  [](const KivoraTheme& t) { return t.colors.onSurface; });
    panel->show();
  }
  void TearDown() override { KMotion::setUserReduceMotion(false); }
  ScreenTexts texts() {
    ScreenTexts t;
    // Most keys come back in brackets, so a check sees which text was chosen. The two with
    // placeholders return real patterns, because the panel has to fill in or cut around them.
    t.t = [](const QString& key) {
      if (key == QLatin1String("updateRetrying")) return QStringLiteral("again {attempt}");
      if (key == QLatin1String("updateTimeRemaining")) return QStringLiteral("{time} left");
      return QLatin1Char('[') + key + QLatin1Char(']');
    };
    t.language = [] { return QStringLiteral("en"); };
    // Does nothing with the callback, because the language does not change in these tests.
    t.follow = [](QObject*, std::function<void()>) {};
    return t;
  }
  // Sets the stage first and the reading second. The default attempt of 1 adds no retry line.
  void stage(UpdateStage st, AtualizacaoProgresso reading = {}, int attempt = 1) {
    s.updater->setStage(st);
    s.updater->setProgress(reading, attempt);
  }
  StateFixture s;
  // Declared after the state fixture and so destroyed before it, while the updater it refers to
  // still exists.
  std::unique_ptr<UpdateProgressPanel> panel;
};

TEST_F(UpdatePanelTest, AnUnknownTotalShowsNoPercentageAndSaysSoWhileDownloading) {
  stage(S::downloading, AtualizacaoProgresso(2048, 0, 1024));
  EXPECT_EQ(panel->title(), QStringLiteral("[updateDownloading]"));
  // 2048 bytes read as 2.0 KB and 1024 a second as 1.0 KB/s. Without a total there is no time
  // left, and a line that says so takes its place.
  EXPECT_EQ(panel->lines(), (QStringList{"2.0 KB", "1.0 KB/s", "[updateUnknownTotal]"}));
  // With a minimum and a maximum of 0, QProgressBar shows its busy movement instead of a share.
  EXPECT_EQ(panel->bar()->maximum(), 0) << "a moving bar without a fraction";
  ASSERT_TRUE(panel->cancelButton());
  EXPECT_FALSE(panel->actionButton()) << "nothing to press but cancel while working";
}

TEST_F(UpdatePanelTest, ADownloadShowsItsFractionAndItsRetry) {
  stage(S::downloading, AtualizacaoProgresso(250, 1000, 50), 2);
  EXPECT_EQ(panel->bar()->maximum(), 1000);
  EXPECT_EQ(panel->bar()->value(), 250);
  // 250 of 1000 is 25%, and the other 750 at 50 a second take 15 s. The second attempt adds "again
  // 2", filled in from the pattern in texts().
  EXPECT_EQ(panel->lines(), (QStringList{"25%", "250 B / 1000 B", "50 B/s", "left 15 s", "again 2"}));
}

TEST_F(UpdatePanelTest, ReducedMotionKeepsTheBarStillAtZeroWhileVerifying) {
  KMotion::setUserReduceMotion(true);
  // The reading is complete, 1000 of 1000, yet the bar must stand at 0. Its maximum stays above 0,
  // since a maximum of 0 would start the busy movement.
  stage(S::verifying, AtualizacaoProgresso(1000, 1000, 0));
  EXPECT_TRUE(panel->bar()->isVisibleTo(panel.get()));
  EXPECT_EQ(panel->bar()->maximum(), 1000);
  EXPECT_EQ(panel->bar()->value(), 0);
}

TEST_F(UpdatePanelTest, ReadyInACallWaitsAndTheActionOpensThePackage) {
  int pressed = 0;
  UpdatePanelParams params;
  params.onAction = [&pressed] { ++pressed; };
  params.inCall = true;
  // A dismiss handler is given on purpose: the ready stage must leave the button out even when the
  // panel could offer one.
  params.onDismiss = [] {};
  panel->setParams(params);
  stage(S::ready);
  ASSERT_TRUE(panel->actionButton());
  EXPECT_EQ(panel->actionButton()->labelKey(), QStringLiteral("openUpdatePackage"));
  EXPECT_FALSE(panel->actionButton()->isEnabled());
  EXPECT_FALSE(panel->dismissButton()) << "no dismiss once the package is ready";
  EXPECT_TRUE(panel->lines().contains(QStringLiteral("[updateAfterCall]")));
  params.inCall = false;
  // Leaving the call reaches the panel through setParams. The stage stays ready throughout, so the
  // button is unlocked by the call's end alone.
  panel->setParams(params);
  ASSERT_TRUE(panel->actionButton()->isEnabled());
  panel->actionButton()->click();
  EXPECT_EQ(pressed, 1);
}

TEST_F(UpdatePanelTest, AnErrorShowsItsFailureAndARetryThatABusyCheckDisables) {
  UpdatePanelParams params;
  params.onDismiss = [] {};
  panel->setParams(params);
  stage(S::error);
  s.updater->setFailure(QStringLiteral("updateFailureHash"));
  EXPECT_EQ(panel->title(), QStringLiteral("[updateErrorTitle]"));
  EXPECT_TRUE(panel->lines().contains(QStringLiteral("[updateFailureHash]")));
  EXPECT_EQ(panel->actionButton()->labelKey(), QStringLiteral("updateRetry"));
  ASSERT_TRUE(panel->dismissButton());
  EXPECT_EQ(panel->dismissButton()->toolTip(), QStringLiteral("[clientUpdateDismiss]"));
  // Without a specific reason the panel falls back to the network failure, so an error never
  // stands there unexplained.
  s.updater->setFailure(QString());
  EXPECT_TRUE(panel->lines().contains(QStringLiteral("[updateFailureNetwork]")));
  // The stage is still error here. Being busy alone is enough to disable the retry.
  s.updater->setBusy(true);
  EXPECT_FALSE(panel->actionButton()->isEnabled());
}

// ---- the strip in the window, on a real download --------------------------------

QByteArray stripPackage() {
  QByteArray out(400'000, Qt::Uninitialized);
  // A fixed pattern gives the same bytes, and so the same hash, in every run. At index 20 the
  // value is 260 & 255 = 4.
  for (qsizetype i = 0; i < out.size(); ++i) out[i] = static_cast<char>((i * 13) & 0xff);
  return out;
}

class UpdateStripFlow : public testing::Test {
 protected:
  // The setup reads site, dir and shown and stores into updater, so these members are declared
  // above s and constructed before it.
  UpdateStripFlow()
      : s({.texts = true, .apiBase = site.apiBase(), .services = [this](KivoraServices& services) {
             PackageUpdaterSetup setup;
             setup.manifestUrl = QUrl(site.origin() + QStringLiteral("/download/linux/manifest.json"));
             setup.downloadHosts = {site.origin()};
             setup.supportFolder = dir.filePath(QStringLiteral("support"));
             // Opening the package only records its path and answers true, so no file manager
             // starts during a test.
             setup.showPackage = [this](QString path) { return test::recordThenAnswer(&shown, std::move(path), true); };
             setup.runningVersion = QStringLiteral("0.3.88+101");
             auto made = std::make_unique<PackageUpdater>(std::move(setup), s.clock);
             // Keeps a plain pointer for the tests. The services own the updater after the move on
             // the next line.
             updater = made.get();
             services.updater = std::move(made);
           }}) {}

  void SetUp() override {
    // The handler is in place before initialize(), because the start-up itself asks the site for
    // the version.
    site.onRequest([this](const LoopbackRequest& req, std::shared_ptr<LoopbackExchange> ex) { answer(req, ex); });
    s.initialize();
    app = std::make_unique<KivoraApp>(*s.state);
    app->resize(1200, 800);
    app->show();
    // Stops the opening animation, so it neither covers the window nor keeps the tests waiting.
    app->opening()->setPlaying(false);
    settle();
  }
  // Plays the whole site: the version verdict, the manifest and the package. Any other path gets
  // an empty object, enough for the calls the app makes on its own.
  void answer(const LoopbackRequest& req, const std::shared_ptr<LoopbackExchange>& ex) {
    if (req.path() == "/api/v1/client/version") {
      ex->respond(200, QByteArray::fromStdString(dumpJson(verdict)));
    } else if (req.path() == "/download/linux/manifest.json") {
      // Size and hash are computed from the bytes served below, so manifest and download agree. A
      // test that changes package gets a matching manifest.
      const Json m = {{"version", "0.3.89"},
                      {"build", 102},
                      {"size", package.size()},
                      {"sha256", QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex().toStdString()},
                      {"url", (site.origin() + QStringLiteral("/download/linux/Kivora-0.3.89.tar.gz")).toStdString()},
                      {"notas", {{"en", "Steadier voice"}}}};
      ex->respond(200, QByteArray::fromStdString(dumpJson(m)));
    } else if (req.path() == "/download/linux/Kivora-0.3.89.tar.gz") {
      const QByteArray range = req.header("Range");
      // Cuts the number out of the header: "bytes=150000-" has 13 characters, so mid(6, 6) gives
      // "150000". It expects an open range with a start and no end.
      const qint64 from = range.isEmpty() ? 0 : range.mid(6, range.size() - 7).toLongLong();
      QList<QPair<QByteArray, QByteArray>> headers;
      // Resuming at 150000 answers "bytes 150000-399999/400000". The last position is one less
      // than the size.
      if (from > 0)
        headers.append({"Content-Range", "bytes " + QByteArray::number(from) + '-' +
                                             QByteArray::number(package.size() - 1) + '/' +
                                             QByteArray::number(package.size())});
      const QByteArray rest = package.mid(from);
      // The head announces the full length of the rest even when only part of it follows. The
      // client therefore keeps waiting, and the download stays open at a known point.
      const QByteArray head = LoopbackExchange::head(from > 0 ? 206 : 200, headers, rest.size());
      if (holdAfter >= 0) {
        ex->send(head + rest.left(holdAfter));
        // Keeps the unfinished exchange beyond this handler, so the download can hang while the
        // test looks at the strip.
        held = ex;
      } else {
        ex->send(head + rest);
      }
    } else {
      ex->respond(200, "{}");
    }
  }
  void settle() {
    // Events and the fake clock can each queue work for the other, so both are run in turn a fixed
    // number of times.
    for (int i = 0; i < 10; ++i) {
      QCoreApplication::processEvents();
      s.clock.flush();
    }
  }
  // The start-up's own version check has been answered.
  bool clientVersionKnown() {
    // Other replies may arrive first, so it waits on the status itself and not on a count of
    // requests.
    return waitUntil([this] { return s.state->session().clientVersion().status != ClientVersionStatus::unknown; });
  }
  ClientUpdateStrip* strip() const { return app->findChild<ClientUpdateStrip*>(); }
  UpdateProgressPanel* panel() const { return strip()->panel(); }
  // Moves the keyboard focus with Tab until `button` has it.
  bool tabTo(QWidget* button) {
    // The limit of 40 ends the search when the button cannot be reached, and the result is then
    // false. With nothing focused, the first Tab goes to the window itself.
    for (int i = 0; i < 40 && QApplication::focusWidget() != button; ++i)
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : app.get(), Qt::Key_Tab);
    return QApplication::focusWidget() == button;
  }
  QString partialPath() const {
    // Builds the name the updater gives a download in progress: version, build and package hash,
    // then ".partial". Tests watch the size of this file to know how many bytes have been written.
    return QDir(updater->updatesFolder())
        .filePath(QStringLiteral("Kivora-0.3.89+102-") +
                  QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex() +
                  QStringLiteral(".tar.gz.partial"));
  }

  LoopbackServer site;
  QTemporaryDir dir;
  // Declared after site and dir but before s, like verdict below it, so the answers are ready when
  // the state is built.
  QByteArray package = stripPackage();
  // The running 0.3.88+101 lies between the minimum and the latest, so the client is outdated but
  // still supported.
  Json verdict = {{"minimum", "0.3.80+90"}, {"latest", "0.3.89+102"}, {"reason", ""}};
  // A negative value sends the whole package. Zero or more sends that many bytes of the answer and
  // then stalls.
  qint64 holdAfter = -1;
  std::shared_ptr<LoopbackExchange> held;
  QStringList shown;
  PackageUpdater* updater = nullptr;
  StateFixture s;
  std::unique_ptr<KivoraApp> app;
};

TEST_F(UpdateStripFlow, AnOutdatedClientSeesTheOfferAndCanDismissItUntilAnUpdateStarts) {
  ASSERT_TRUE(strip());
  // Answered by the check the start-up began.
  ASSERT_TRUE(clientVersionKnown());
  settle();
  ASSERT_EQ(s.state->session().clientVersion().status, ClientVersionStatus::outdated);
  ASSERT_TRUE(strip()->isVisible());
  EXPECT_EQ(panel()->title(), s.state->t(QStringLiteral("clientUpdateAvailable")));
  EXPECT_EQ(panel()->lines().value(0), s.state->t(QStringLiteral("version")) + QStringLiteral(" 0.3.89+102"));
  ASSERT_TRUE(panel()->dismissButton());
  QTest::mouseClick(panel()->dismissButton(), Qt::LeftButton);
  // From here the strip is hidden by choice and not because the client is current: the status is
  // still outdated.
  settle();
  EXPECT_FALSE(strip()->isVisible());

  // Set before the check begins, because the handler reads it when the package is requested.
  holdAfter = 100'000;
  // Holds the running task while the test goes on. Awaiting it here would hang, as the site stalls
  // on purpose.
  std::optional<QCoro::Task<void>> automatic;
  automatic.emplace(updater->check(true, false));
  // Waits for bytes on disk rather than for a stage, so the download is known to be under way.
  ASSERT_TRUE(waitUntil([this] { return QFileInfo(partialPath()).size() >= 100'000; }));
  settle();
  EXPECT_TRUE(strip()->isVisible()) << "a running update shows the strip again";
  EXPECT_FALSE(panel()->dismissButton());
  EXPECT_EQ(panel()->title(), s.state->t(QStringLiteral("updateDownloading")));
  updater->cancel();
  settle();
  // The updater must come to rest before the task and the fixture are destroyed at the end of the
  // test.
  ASSERT_TRUE(waitUntil([this] { return !updater->busy(); }));
}

class CurrentClientStrip : public UpdateStripFlow {
 protected:
  // Runs in the constructor, before SetUp starts the app, so the very first version check already
  // gets this verdict.
  CurrentClientStrip() { verdict["latest"] = "0.3.88+101"; }
};

TEST_F(CurrentClientStrip, ShowsNothingForACurrentClient) {
  ASSERT_TRUE(clientVersionKnown());
  settle();
  EXPECT_EQ(s.state->session().clientVersion().status, ClientVersionStatus::current);
  ASSERT_TRUE(strip());
  // The strip exists but stays hidden, so its presence in the window says nothing about an update.
  EXPECT_FALSE(strip()->isVisible());
}

TEST_F(UpdateStripFlow, DownloadsToReadyWithCancelAndResumeByKeyboardThenShowsThePackage) {
  holdAfter = 150'000;
  std::optional<QCoro::Task<void>> automatic;
  automatic.emplace(updater->check(true, false));
  ASSERT_TRUE(waitUntil([this] { return QFileInfo(partialPath()).size() >= 150'000; }));
  settle();
  ASSERT_TRUE(strip()->isVisible());
  EXPECT_TRUE(panel()->bar()->isVisible());
  ASSERT_TRUE(panel()->cancelButton());

  // Reaches the button by Tab and not by setFocus, which shows that it has a place in the focus
  // chain.
  ASSERT_TRUE(tabTo(panel()->cancelButton()));
  QTest::keyClick(panel()->cancelButton(), Qt::Key_Space);
  settle();
  ASSERT_TRUE(waitUntil([this] { return !updater->busy(); }));
  settle();
  EXPECT_EQ(updater->stage(), UpdateStage::paused);
  EXPECT_EQ(panel()->title(), s.state->t(QStringLiteral("updatePaused")));
  ASSERT_TRUE(panel()->actionButton());
  EXPECT_EQ(panel()->actionButton()->labelKey(), QStringLiteral("updateResume"));
  // The cancel button that held the focus is gone. Without this move a keyboard user would have to
  // search for the resume button.
  EXPECT_EQ(QApplication::focusWidget(), panel()->actionButton()) << "the focus moves to the new action";

  // Lifts the stall before resuming, or the second request would hang as the first did.
  holdAfter = -1;
  QTest::keyClick(panel()->actionButton(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([this] { return updater->stage() == UpdateStage::ready; }));
  settle();
  // Proves that the download went on from the 150,000 bytes on disk. The remaining 250,000 come
  // from this request.
  EXPECT_EQ(site.requests().back().header("Range"), "bytes=150000-");
  EXPECT_EQ(panel()->title(), s.state->t(QStringLiteral("updateReadyMobile")));
  ASSERT_TRUE(panel()->actionButton());
  EXPECT_EQ(panel()->actionButton()->labelKey(), QStringLiteral("openUpdatePackage"));

  QTest::mouseClick(panel()->actionButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([this] { return !shown.isEmpty(); }));
  settle();
  EXPECT_EQ(shown, QStringList{updater->installer()});
  // Opening the package does not end the offer: the stage stays ready and the strip stays up.
  EXPECT_EQ(updater->stage(), UpdateStage::ready);
  EXPECT_TRUE(strip()->isVisible());
}

TEST_F(UpdatePanelTest, ACentredPanelCentresItsLinesAndItsButtonsAndALeftOneDoesNot) {
  UpdatePanelParams params;
  params.onDismiss = [] {};
  panel->setParams(params);
  stage(S::error);
  panel->resize(600, 400);
  // Joins the rectangles of both buttons, so centring is measured on the pair. Their geometry is
  // relative to the row that holds them, which is also what it is compared with.
  const auto buttonsSpan = [this] {
    QRect span = panel->actionButton()->geometry();
    if (panel->dismissButton()) span |= panel->dismissButton()->geometry();
    return span;
  };
  for (const bool centred : {true, false}) {
    panel->setCentred(centred);
    QApplication::processEvents();
    // Activates the panel's layout first and then the row's inside it, since the row can place its
    // buttons only once its own width is known.
    panel->layout()->activate();
    panel->actionButton()->parentWidget()->layout()->activate();
    const QRect span = buttonsSpan();
    const QWidget* row = panel->actionButton()->parentWidget();
    if (centred) {
      // Allows one pixel, because halving a width and taking a rectangle's centre both round to
      // whole pixels.
      EXPECT_NEAR(span.center().x(), row->width() / 2, 1) << "buttons off centre";
      EXPECT_TRUE(panel->findChild<QLabel*>(QStringLiteral("updateTitle"))->alignment() & Qt::AlignHCenter);
      EXPECT_TRUE(panel->findChild<QLabel*>(QStringLiteral("updateFailure"))->alignment() & Qt::AlignHCenter);
    } else {
      EXPECT_EQ(span.left(), 0) << "a left panel starts its buttons at its edge";
      EXPECT_TRUE(panel->findChild<QLabel*>(QStringLiteral("updateTitle"))->alignment() & Qt::AlignLeft);
    }
  }
  s.updater->setFailure(QString());
}

// The strip across a 1280 px window, in logical pixels: without notes one row
// (title, version, buttons) of at most 64.
class UpdateStripHeight : public UpdateStripFlow {
 protected:
  void SetUp() override {
    UpdateStripFlow::SetUp();
    // The base SetUp has already shown the window at 1200, so the strip is laid out a second time
    // after this change.
    app->resize(1280, 800);
    settle();
  }
  // Whether these widgets of the strip share one row: each one's vertical
  // middle inside the other's span.
  static bool oneRow(const QList<QWidget*>& parts, QWidget* in) {
    QList<QRect> spans;
    for (QWidget* part : parts) {
      // A part that is null or hidden makes the answer false, so an absent label cannot pass as
      // part of the row.
      if (!part || !part->isVisible()) return false;
      // Maps each part into the strip's coordinates, because the parts may sit in different
      // parents.
      spans << QRect(part->mapTo(in, QPoint(0, 0)), part->size());
    }
    // Runs over each pair in both orders, so a tall part cannot hide a short one below its middle.
    // Rows 0 to 39 and 30 to 49 fail: the first one's middle, 19, lies above 30.
    for (const QRect& a : spans)
      for (const QRect& b : spans)
        if (a.center().y() < b.top() || a.center().y() > b.bottom()) return false;
    return true;
  }
  QWidget* named(const char* name) const { return panel()->findChild<QWidget*>(QString::fromLatin1(name)); }
};

TEST_F(UpdateStripHeight, AnOfferWithoutNotesIsOneRowOfAtMostSixtyFourPixels) {
  ASSERT_TRUE(clientVersionKnown());
  settle();
  ASSERT_TRUE(strip()->isVisible());
  // A screen may refuse the requested size, and the height limit below is only meant for this
  // width.
  ASSERT_EQ(app->width(), 1280);
  EXPECT_LE(strip()->height(), 64);
  EXPECT_TRUE(oneRow({named("updateTitle"), named("updateVersion"), panel()->actionButton(), panel()->dismissButton()},
                     strip()))
      << "title, version and buttons side by side";
  EXPECT_FALSE(named("updateNotes")->isVisible());
}

TEST_F(UpdateStripHeight, AFailedCheckSaysWhyInTheSameRow) {
  ASSERT_TRUE(clientVersionKnown());
  // The site is gone: nothing listens where the manifest was.
  site.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) { ex->reset(); });
  // Waits for the check to finish, with a long limit that leaves room for the updater to try again
  // before it gives up.
  test::await(updater->check(false, false), 60000);
  settle();
  ASSERT_EQ(updater->stage(), UpdateStage::error);
  ASSERT_TRUE(strip()->isVisible());
  EXPECT_EQ(panel()->lines().last(), s.state->t(QStringLiteral("updateFailureNetwork")));
  EXPECT_LE(strip()->height(), 64);
  EXPECT_TRUE(oneRow({named("updateTitle"), named("updateFailure"), panel()->actionButton()}, strip()));
}

// ---- the gate -------------------------------------------------------------------

TEST_F(UpdateStripFlow, A426RaisesTheGateAndNoKeyPassesIt) {
  // Gives the page behind the gate some content, so the shortcuts below have something they could
  // act on.
  s.setGuilds({{"Alpha", {{"general", "text"}}}});
  s.notify();
  settle();
  RootView* root = app->root();
  ClientVersionOverlay* overlay = root->versionOverlay();
  ASSERT_FALSE(overlay->blocked());

  site.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    ex->respond(426, R"({"error": {"code": "client_outdated", "message": "Too old.", "minimum": "0.3.90+110"}})");
  });
  // Any ordinary request can raise the gate. The caller still gets its exception, and the gate
  // comes up in addition.
  EXPECT_ANY_THROW(test::await(s.state->api().request(QStringLiteral("GET"), QStringLiteral("/users/@me"))));
  settle();
  ASSERT_TRUE(overlay->blocked());
  ClientUnsupportedGate* gate = overlay->gate();
  ASSERT_TRUE(gate && gate->isVisible());
  EXPECT_FALSE(overlay->child()->isVisible());
  // Hidden and disabled: a disabled widget takes no keyboard input, so the page cannot answer a
  // key even if it is sent one.
  EXPECT_FALSE(overlay->child()->isEnabled());
  EXPECT_EQ(gate->titleText(), s.state->t(QStringLiteral("clientUnsupportedTitle")));
  EXPECT_EQ(gate->reasonText(), QStringLiteral("Too old."));
  EXPECT_TRUE(gate->versionText().contains(QStringLiteral("0.3.88+101")));
  EXPECT_TRUE(gate->versionText().contains(QStringLiteral("0.3.90+110")));
  // The focus was in the page that has just been hidden. It must have moved into the gate, or the
  // keys pressed below would go nowhere.
  EXPECT_TRUE(gate->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == gate);

  using Press = std::pair<Qt::Key, Qt::KeyboardModifiers>;
  for (const auto& [key, modifiers] :
       {Press{Qt::Key_K, Qt::ControlModifier}, Press{Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier},
        Press{Qt::Key_Slash, Qt::ControlModifier}, Press{Qt::Key_Escape, Qt::NoModifier},
        Press{Qt::Key_Back, Qt::NoModifier}}) {
    // Each key goes to the focused widget, as a real press would, and a dialog found open
    // afterwards means the page acted on it.
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    settle();
    EXPECT_TRUE(KDialogHost::openIn(app.get()).isEmpty()) << "a key reached the page: " << key;
    EXPECT_TRUE(gate->isVisible());
  }
  // Six presses are meant to bring the focus round the gate's controls, so a chain leading out of
  // it would show.
  for (int i = 0; i < 6; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(gate->isAncestorOf(QApplication::focusWidget())) << "Tab left the gate";
  }
  ASSERT_TRUE(gate->panel()->actionButton());
  // The gate passes its own default action, so the button reads differently from the strip's, and
  // there is no way to dismiss it.
  EXPECT_EQ(gate->panel()->actionButton()->labelKey(), QStringLiteral("clientUpdateNow"));
  EXPECT_FALSE(gate->panel()->dismissButton());
}

TEST_F(UpdateStripFlow, ReturningToTheForegroundAsksTheServiceAgain) {
  ASSERT_TRUE(clientVersionKnown());
  settle();
  // Taken after settling, so late requests from the start-up are less likely to be counted as the
  // new check.
  const int before = site.count();
  // Emits the signals by hand because a test cannot send the application to the background.
  // Inactive comes first, so the second signal is a real return.
  emit qApp->applicationStateChanged(Qt::ApplicationInactive);
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  ASSERT_TRUE(waitUntil([this, before] { return site.count() > before; }));
  EXPECT_EQ(site.requests().back().path(), "/api/v1/client/version");
}

}  // namespace
}  // namespace kivora
