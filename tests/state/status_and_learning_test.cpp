// A status set for a while goes back to "online" when its time is up, by the
// state's clock, and only for the account that set it.
#include <gtest/gtest.h>

#include <QTimeZone>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "platform/preferences.h"
#include "services/desktop/desktop_alerts_interface.h"
#include "state/desktop/desktop_area.h"
#include "state/messaging_scene.h"

namespace kivora::test {
namespace status_tests {

QString isoAfter(const FakeClock& clock, qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(clock.nowMs() + ms, QTimeZone::utc()).toString(Qt::ISODateWithMs);
}

TEST(StatusAndLearning, ATimedStatusGoesBackOnlineWhenItsTimeIsUp) {
  MessagingScene m;
  m.rest.on("PATCH", "/users/@me/presence",
            Json{{"status", "dnd"}, {"presence_expires_at", isoAfter(m.h.clock, 90'000).toStdString()}});
  await(m.s().desktop().setStatus(QStringLiteral("dnd"), 90));
  EXPECT_EQ(field(m.rest.lastBody("PATCH", "/users/@me/presence"), "duration_seconds"), 90);
  EXPECT_TRUE(m.s().alerts().doNotDisturb);
  m.rest.on("PATCH", "/users/@me/presence", Json{{"status", "online"}, {"presence_expires_at", nullptr}});
  m.h.clock.advance(89'000);
  m.settle();
  EXPECT_EQ(m.rest.count("PATCH", "/users/@me/presence"), 1);
  m.h.clock.advance(1'000);
  ASSERT_TRUE(waitUntil([&] { return m.rest.count("PATCH", "/users/@me/presence") == 2; }, 5000));
  EXPECT_EQ(field(m.rest.lastBody("PATCH", "/users/@me/presence"), "status"), "online");
  EXPECT_EQ(field(m.rest.lastBody("PATCH", "/users/@me/presence"), "duration_seconds"), nullptr);
  ASSERT_TRUE(waitUntil([&] { return !m.s().alerts().doNotDisturb; }, 5000));
  EXPECT_EQ(field(m.s().desktop().settings(), "status"), "online");
}

TEST(StatusAndLearning, AnExpiryAlreadyPassedGoesBackOnlineAtOnce) {
  MessagingScene m;
  putSetting(m.s(), "presence_expires_at", isoAfter(m.h.clock, -5'000).toStdString());
  m.s().desktop()._restoreStatusDuration();
  m.h.frame();
  ASSERT_TRUE(waitUntil([&] { return m.rest.count("PATCH", "/users/@me/presence") == 1; }, 5000));
  EXPECT_EQ(field(m.rest.lastBody("PATCH", "/users/@me/presence"), "status"), "online");
}

TEST(StatusAndLearning, ATimerThatFiresAfterItsUserSignedOutDoesNothing) {
  MessagingScene m;
  putSetting(m.s(), "presence_expires_at", isoAfter(m.h.clock, 60'000).toStdString());
  m.s().desktop()._restoreStatusDuration();
  m.h.signInLocally(QStringLiteral("5"), Json::object(), QStringLiteral("family-b"));
  m.h.clock.advance(61'000);
  m.settle();
  EXPECT_EQ(m.rest.count("PATCH", "/users/@me/presence"), 0);
}

TEST(StatusAndLearning, AStatusWithoutExpiryLeavesNoTimer) {
  MessagingScene m;
  m.rest.on("PATCH", "/users/@me/presence", Json{{"status", "idle"}});
  await(m.s().desktop().setStatus(QStringLiteral("idle")));
  EXPECT_EQ(field(m.rest.lastBody("PATCH", "/users/@me/presence"), "duration_seconds"), nullptr);
  EXPECT_EQ(field(m.s().desktop().settings(), "presence_expires_at"), nullptr);
  m.h.clock.advance(24ll * 3600 * 1000);
  m.settle();
  EXPECT_EQ(m.rest.count("PATCH", "/users/@me/presence"), 1);
}

TEST(StatusAndLearning, AFractionOfASecondIsDroppedAndABadDurationSendsNothing) {
  MessagingScene m;
  m.rest.on("PATCH", "/users/@me/presence", Json{{"status", "idle"}, {"presence_expires_at", nullptr}});
  await(m.s().desktop().setStatus(QStringLiteral("idle"), 90.9));
  EXPECT_EQ(field(m.rest.lastBody("PATCH", "/users/@me/presence"), "duration_seconds"), 90);
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -1.0}) {
    EXPECT_THROW(await(m.s().desktop().setStatus(QStringLiteral("dnd"), bad)), std::invalid_argument);
  }
  EXPECT_EQ(m.rest.count("PATCH", "/users/@me/presence"), 1);
  EXPECT_EQ(field(m.s().desktop().settings(), "status"), "idle");
}

TEST(StatusAndLearning, AStatusAnsweredAfterAnotherSignInIsNotThatAccountsStatus) {
  MessagingScene m;
  m.rest.on("PATCH", "/users/@me/presence",
            Json{{"status", "dnd"}, {"presence_expires_at", isoAfter(m.h.clock, 60'000).toStdString()}});
  m.rest.hold("PATCH", "/users/@me/presence");
  QCoro::Task<void> setting = m.s().desktop().setStatus(QStringLiteral("dnd"), 60);
  ASSERT_TRUE(m.arrived("PATCH", QStringLiteral("/users/@me/presence")));
  m.h.signInLocally(QStringLiteral("5"), Json{{"username", "other"}}, QStringLiteral("family-b"));
  putSetting(m.s(), "status", "idle");
  m.rest.release("PATCH", QStringLiteral("/users/@me/presence"));
  await(std::move(setting));
  EXPECT_EQ(field(m.s().desktop().settings(), "status"), "idle");
  EXPECT_FALSE(field(m.s().desktop().settings(), "presence_expires_at").is_string());
  EXPECT_FALSE(m.s().alerts().doNotDisturb);
  // No timer of the first account's status runs for this one.
  m.h.clock.advance(61'000);
  m.settle();
  EXPECT_EQ(m.rest.count("PATCH", "/users/@me/presence"), 1);
}

// ---- learning ------------------------------------------------------------------------

LearningProgress progressAt(int cursor) {
  LearningProgress p;
  p.profile = QStringLiteral("amigos");
  p.cursor = cursor;
  p.done = {QStringLiteral("intro")};
  return p;
}

// The account's settings as they arrive at sign-in: the learning progress
// they hold is this account's from now on.
void loadAccountSettings(MessagingScene& m, Json settings = Json::object()) {
  m.s().desktop().receiveAccountSettings(settings, false);
}

TEST(StatusAndLearning, TheProgressReadsOnlyForTheAccountItBelongsTo) {
  MessagingScene m;
  putSetting(m.s(), "learning", progressAt(2).toJson());
  EXPECT_EQ(m.s().desktop().learning(), LearningProgress()) << "no merge made this account the owner yet";
  loadAccountSettings(m, Json{{"learning", progressAt(3).toJson()}});
  EXPECT_EQ(m.s().desktop().learning().cursor, 3);
  m.h.signInLocally(QStringLiteral("5"), Json::object(), QStringLiteral("family-b"));
  EXPECT_EQ(m.s().desktop().learning(), LearningProgress());
}

// Awaits a save and notes that it ended, or that it was refused.
QCoro::Task<void> noteWhenSaved(QCoro::Task<void> save, bool* done) {
  co_await std::move(save);
  *done = true;
}

QCoro::Task<void> noteWhenRefused(QCoro::Task<void> save, bool* failed) {
  try {
    co_await std::move(save);
  } catch (const ApiError&) {
    *failed = true;
  }
}

TEST(StatusAndLearning, ASavedProgressIsSentAfterTheQueuedChangesAndBumpsTheRevision) {
  MessagingScene m;
  loadAccountSettings(m);
  DesktopArea& desktop = m.s().desktop();
  m.rest.hold("PATCH", "/users/@me/settings");
  MessagingScene::start(desktop.updateSettings(Json{{"theme", "light"}}));
  ASSERT_TRUE(m.arrived("PATCH", QStringLiteral("/users/@me/settings")));
  bool saved = false;
  MessagingScene::start(noteWhenSaved(desktop.saveLearning(progressAt(4)), &saved));
  EXPECT_TRUE(desktop.savingLearning());
  // The second progress while one is saved is dropped.
  await(desktop.saveLearning(progressAt(5)));
  m.settle();
  EXPECT_EQ(m.rest.count("PATCH", "/users/@me/settings"), 1) << "the progress waits for the change before it";
  const qint64 revision = desktop.settingsRevision();
  m.rest.release("PATCH", QStringLiteral("/users/@me/settings"));
  ASSERT_TRUE(waitUntil([&] { return saved; }, 5000));
  const std::vector<Json> bodies = m.rest.bodies("PATCH", QStringLiteral("/users/@me/settings"));
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], (Json{{"theme", "light"}}));
  EXPECT_EQ(bodies[1], (Json{{"learning", progressAt(4).toJson()}}));
  EXPECT_FALSE(desktop.savingLearning());
  EXPECT_FALSE(desktop.learningSaveFailed());
  EXPECT_GT(desktop.settingsRevision(), revision);
  EXPECT_EQ(desktop.learning().cursor, 4);
}

TEST(StatusAndLearning, ARefusedSaveIsTheSavingAccountsFailureOnly) {
  MessagingScene m;
  loadAccountSettings(m);
  DesktopArea& desktop = m.s().desktop();
  m.rest.fail("PATCH", QStringLiteral("/users/@me/settings"), 500, "boom");
  EXPECT_THROW(await(desktop.saveLearning(progressAt(1))), ApiError);
  EXPECT_TRUE(desktop.learningSaveFailed());
  EXPECT_FALSE(desktop.savingLearning());
  EXPECT_EQ(desktop.learning(), LearningProgress()) << "the refused progress was put back";

  m.rest.hold("PATCH", "/users/@me/settings");
  bool failed = false;
  MessagingScene::start(noteWhenRefused(desktop.saveLearning(progressAt(2)), &failed));
  ASSERT_TRUE(m.arrived("PATCH", QStringLiteral("/users/@me/settings")));
  EXPECT_FALSE(desktop.learningSaveFailed()) << "a new save clears the last failure";
  m.h.signInLocally(QStringLiteral("5"), Json::object(), QStringLiteral("family-b"));
  m.rest.release("PATCH", QStringLiteral("/users/@me/settings"));
  ASSERT_TRUE(waitUntil([&] { return failed; }, 5000));
  EXPECT_FALSE(desktop.learningSaveFailed());
  EXPECT_FALSE(desktop.savingLearning());
}

TEST(StatusAndLearning, ASaveWaitingBehindTheChainStopsWhenTheSignInMoved) {
  MessagingScene m;
  loadAccountSettings(m);
  DesktopArea& desktop = m.s().desktop();
  m.rest.hold("PATCH", "/users/@me/settings");
  MessagingScene::start(desktop.updateSettings(Json{{"theme", "light"}}));
  ASSERT_TRUE(m.arrived("PATCH", QStringLiteral("/users/@me/settings")));
  bool done = false;
  MessagingScene::start(noteWhenSaved(desktop.saveLearning(progressAt(3)), &done));
  m.h.signInLocally(QStringLiteral("1"), Json{{"username", "me"}}, QStringLiteral("family-b"));
  m.rest.release("PATCH", QStringLiteral("/users/@me/settings"));
  ASSERT_TRUE(waitUntil([&] { return done; }, 5000));
  m.settle();
  EXPECT_EQ(m.rest.count("PATCH", "/users/@me/settings"), 1) << "nothing saved for the new sign-in";
  EXPECT_FALSE(desktop.savingLearning());
  EXPECT_FALSE(desktop.learningSaveFailed());
}

TEST(StatusAndLearning, SavingSignedOutDoesNothing) {
  StateFixtureOptions options;
  options.signedIn = false;
  MessagingScene m(options);
  await(m.s().desktop().saveLearning(progressAt(1)));
  EXPECT_FALSE(m.s().desktop().savingLearning());
  EXPECT_EQ(m.rest.total(), 0);
}

// ---- text size and countries ---------------------------------------------------------------

TEST(StatusAndLearning, TheTextSizeTakesOnlyItsFourValues) {
  MessagingScene m;
  DesktopArea& desktop = m.s().desktop();
  for (const char* size : {"small", "large", "system", "normal"}) {
    await(desktop.setTextSize(QString::fromLatin1(size)));
    EXPECT_EQ(desktop.textSize(), QString::fromLatin1(size));
    EXPECT_EQ(m.h.prefs().getString(QStringLiteral("appearance.text-size")),
              std::optional<QString>(QString::fromLatin1(size)));
  }
  await(desktop.setTextSize(QStringLiteral("large")));
  for (const char* bad : {"", "huge", "Large", " large"}) {
    await(desktop.setTextSize(QString::fromLatin1(bad)));
    EXPECT_EQ(desktop.textSize(), "large") << bad;
    EXPECT_EQ(m.h.prefs().getString(QStringLiteral("appearance.text-size")),
              std::optional<QString>(QStringLiteral("large")));
  }
  EXPECT_EQ(m.rest.total(), 0);
}

TEST(StatusAndLearning, CountriesAreNamedInTheLanguageElseInEnglish) {
  struct Case {
    const char* locale;
    const char* brazil;
  };
  for (const Case c : {Case{"pt-BR", "Brasil"}, Case{"en-US", "Brazil"}, Case{"de-DE", "Brazil"}}) {
    SCOPED_TRACE(c.locale);
    StateFixtureOptions options;
    options.locale = QString::fromLatin1(c.locale);
    MessagingScene m(options);
    const OrderedMap<QString, QString> names = m.s().countries();
    EXPECT_GT(names.size(), 200);
    EXPECT_EQ(names.value(QStringLiteral("BR")), QString::fromUtf8(c.brazil));
    EXPECT_EQ(names.value(QStringLiteral("AD")), QStringLiteral("Andorra"));
  }
}

// ---- language ---------------------------------------------------------------------------

// A state after start-up, signed out: the language manager runs on the
// bundled tables and has no list of downloadable packs.
struct LanguageScene {
  explicit LanguageScene(const char* locale = "en-US") : h({.signedIn = false, .locale = QString::fromLatin1(locale)}) {
    h.initialize();
  }
  KivoraState& s() { return *h.state; }
  QString builtIn(const char* language, const char* key) {
    return s().languageData().builtInTexts.value(QString::fromLatin1(language)).value(QString::fromLatin1(key));
  }
  StateFixture h;
};

TEST(StatusAndLearning, ABundledLanguageSwitchesTheTextsTheRevisionAndTheRequestsLanguage) {
  LanguageScene l;
  ASSERT_TRUE(l.s().i18n());
  ASSERT_EQ(l.s().language(), "en");
  const QString portuguese = l.builtIn("pt", "open");
  ASSERT_FALSE(portuguese.isEmpty());
  ASSERT_NE(portuguese, l.s().t(QStringLiteral("open")));
  const qint64 revision = l.s().languageRevision();
  l.h.resetCounts();

  await(l.s().chooseLanguage(QStringLiteral("pt")));
  EXPECT_EQ(l.s().language(), "pt");
  EXPECT_EQ(l.s().savedLanguage(), std::optional<QString>(QStringLiteral("pt")));
  EXPECT_EQ(l.s().api().language(), "pt");
  EXPECT_GT(l.s().languageRevision(), revision);
  EXPECT_EQ(l.s().t(QStringLiteral("open")), portuguese);
  EXPECT_EQ(l.h.prefs().getString(QStringLiteral("i18n:kivora:idioma")), std::optional<QString>(QStringLiteral("pt")));
  EXPECT_GE(l.h.notifications, 1);
}

TEST(StatusAndLearning, NoLanguageReturnsToTheSystemsChoice) {
  LanguageScene l("ja-JP");
  ASSERT_EQ(l.s().language(), "ja");
  await(l.s().chooseLanguage(QStringLiteral("pt")));
  ASSERT_EQ(l.s().language(), "pt");
  await(l.s().chooseLanguage(std::nullopt));
  EXPECT_EQ(l.s().language(), "ja");
  EXPECT_FALSE(l.s().savedLanguage().has_value());
  EXPECT_FALSE(l.h.prefs().getString(QStringLiteral("i18n:kivora:idioma")).has_value());
  EXPECT_EQ(l.s().api().language(), "ja");
  EXPECT_EQ(l.s().t(QStringLiteral("open")), l.builtIn("ja", "open"));
}

TEST(StatusAndLearning, ALanguageThatCannotBeHadChangesNothing) {
  LanguageScene l;
  await(l.s().chooseLanguage(QStringLiteral("pt")));
  const qint64 revision = l.s().languageRevision();
  // "es" is not bundled and no list offers it.
  try {
    await(l.s().chooseLanguage(QStringLiteral("es")));
    ADD_FAILURE() << "the switch was reported as done";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code(), "offline");
    EXPECT_EQ(e.status(), 0);
    EXPECT_EQ(e.message(), l.s().t(QStringLiteral("offline")));
  }
  EXPECT_EQ(l.s().language(), "pt");
  EXPECT_EQ(l.s().savedLanguage(), std::optional<QString>(QStringLiteral("pt")));
  EXPECT_EQ(l.s().languageRevision(), revision);
  EXPECT_EQ(l.s().api().language(), "pt");
  EXPECT_EQ(l.h.prefs().getString(QStringLiteral("i18n:kivora:idioma")), std::optional<QString>(QStringLiteral("pt")));
}

TEST(StatusAndLearning, BeforeTheLanguageManagerStartsNoLanguageCanBeChosen) {
  StateFixture h({.signedIn = false});
  ASSERT_FALSE(h.state->i18n());
  const QString before = h.state->language();
  EXPECT_THROW(await(h.state->chooseLanguage(QStringLiteral("pt"))), ApiError);
  EXPECT_EQ(h.state->language(), before);
  EXPECT_FALSE(h.state->savedLanguage().has_value());
  EXPECT_EQ(h.state->languageRevision(), 0);
}

}  // namespace status_tests
}  // namespace kivora::test
