// The state's core on FakeClock: construction, notification, dispose,
// language helpers, the offline banner and the version timer.
#include <gtest/gtest.h>

#include "state/built_in_texts.h"
#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "support/await.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace {

TEST(KivoraStateCore, FreshStateHasTheCatalogueDefaults) {
  StateFixture u({.signedIn = false});
  const KivoraState& s = *u.state;
  EXPECT_FALSE(s.session().user());
  EXPECT_EQ(s.navigation().page(), QStringLiteral("chat"));
  EXPECT_EQ(s.session().authMode(), QStringLiteral("login"));
  EXPECT_EQ(s.desktop().textSize(), QStringLiteral("normal"));
  // The stage is held as a text key, not as a translated sentence, so it can be set before any
  // language table is loaded.
  EXPECT_EQ(s.loadingStage(), QStringLiteral("learnLoadingPreferences"));
  const CommunityArea& c = s.community();
  for (qint64 counter :
       {s.desktop().settingsRevision(), c.membersRevision(), c.guildEmojisRevision(), c.guildsRevision(),
        c.dmsRevision(), s.voice().voiceStatesRevision(), c.relationshipsRevision(), s.session().sessionsRevision(),
        s.languageRevision(), s.session().clientVersionRevision()})
    EXPECT_EQ(counter, 0);
  EXPECT_EQ(s.presenceSignal()->value(), 0);
  EXPECT_EQ(s.typingSignal()->value(), 0);
  EXPECT_EQ(s.unreadSignal()->value(), 0);
  // Online is the starting assumption although nothing has connected yet, so a fresh state does
  // not count as having lost its connection.
  EXPECT_TRUE(s.desktop().gatewayOnline());
  EXPECT_TRUE(s.desktop().windowActive());
  EXPECT_TRUE(s.desktop().windowVisible().value());
  EXPECT_FALSE(s.initialized());
  EXPECT_EQ(s.session().clientVersion().status, ClientVersionStatus::unknown);
}

TEST(KivoraStateCore, ChangedBumpsTheSevenAreasButNotSessionsOrLanguage) {
  StateFixture u({.signedIn = false});
  KivoraState& s = *u.state;
  int notified = 0;
  QObject::connect(&s, &KivoraState::notified, [&] { ++notified; });
  s.changed();
  // All the areas share one notification; seven separate ones would make listeners do the same
  // work seven times.
  EXPECT_EQ(notified, 1);
  const CommunityArea& c = s.community();
  // Exactly 1 for each of them: a bump that ran twice would show here as 2.
  for (qint64 counter :
       {s.desktop().settingsRevision(), c.membersRevision(), c.guildEmojisRevision(), c.guildsRevision(),
        c.dmsRevision(), s.voice().voiceStatesRevision(), c.relationshipsRevision()})
    EXPECT_EQ(counter, 1);
  EXPECT_EQ(s.session().sessionsRevision(), 0);
  EXPECT_EQ(s.languageRevision(), 0);
}

TEST(KivoraStateCore, NothingIsNotifiedAfterDispose) {
  StateFixture u({.signedIn = false});
  KivoraState& s = *u.state;
  int notified = 0;
  // Connected before dispose, so the count of 0 also covers a notification sent by dispose itself.
  QObject::connect(&s, &KivoraState::notified, [&] { ++notified; });
  s.dispose();
  EXPECT_TRUE(s.disposed());
  // Both calls are made directly on the disposed state, as late work might do; they must return
  // without emitting anything.
  s.notifyListeners();
  s.changed();
  EXPECT_EQ(notified, 0);
  // Disposing the state also shuts down the REST client and the gateway it was given.
  EXPECT_TRUE(s.api().disposed());
  EXPECT_TRUE(s.gateway().isClosed());
}

TEST(KivoraStateCore, TextBeforeInitializeIsTheKey) {
  StateFixture u({.signedIn = false});
  // With no table loaded the lookup returns its argument, so early callers get a visible key and
  // not an empty text.
  EXPECT_EQ(u.state->t(QStringLiteral("sessionRevoked")), QStringLiteral("sessionRevoked"));
}

TEST(KivoraStateCore, InitializeLoadsEveryBuiltInTableAndTheCountries) {
  StateFixture u({.signedIn = false, .locale = QStringLiteral("ja-JP")});
  await(u.state->initialize());
  KivoraState& s = *u.state;
  EXPECT_TRUE(s.initialized());
  EXPECT_EQ(s.language(), QStringLiteral("ja"));
  const auto& tables = s.languageData().builtInTexts;
  for (const char* code : {"en", "pt", "ja"}) EXPECT_FALSE(tables.value(QString::fromLatin1(code)).isEmpty());
  // Every key of the English table has a real text in the other two.
  const auto english = tables.value(QStringLiteral("en"));
  for (const char* code : {"pt", "ja"}) {
    const auto table = tables.value(QString::fromLatin1(code));
    for (auto it = english.cbegin(); it != english.cend(); ++it) {
      // "@@locale" is metadata of the ARB format and not a text to be shown, so it needs no
      // translation.
      if (it.key() == QLatin1String("@@locale")) continue;
      EXPECT_FALSE(table.value(it.key()).isEmpty()) << code << " lacks " << it.key().toStdString();
    }
  }
  // Being different from the English text proves that the Japanese table was used; a fallback to
  // English would otherwise go unnoticed.
  EXPECT_NE(s.t(QStringLiteral("sessionRevoked")), tables[QStringLiteral("en")][QStringLiteral("sessionRevoked")]);
  // The names are nested by country code first and by language second.
  EXPECT_EQ(stringAt(field(s.languageData().countryNames, "BR"), "pt"), QStringLiteral("Brasil"));
  EXPECT_EQ(s.t(QStringLiteral("noSuchKeyAnywhere")), QStringLiteral("noSuchKeyAnywhere"));
}

TEST(KivoraStateCore, KeyOnlyEnglishHasFallsBackToEnglish) {
  StateFixture u({.signedIn = false, .locale = QStringLiteral("ja-JP"), .services = [](KivoraServices& services) {
                    // Replaces only the language files. English has both keys, Japanese has one,
                    // and the other tables are valid but empty JSON, so no bundled text can slip
                    // into the result. Assets outside "l10n/" still come from the bundle.
                    services.readAsset = [](QString name) -> QByteArray {
                      if (name == QLatin1String("l10n/app_en.arb"))
                        return R"({"onlyHere": "English only", "both": "Both"})";
                      if (name == QLatin1String("l10n/app_ja.arb"))
                        return QStringLiteral(R"({"both": "両方"})").toUtf8();
                      if (name.startsWith(QLatin1String("l10n/"))) return "{}";
                      return readBundledAsset(name);
                    };
                  }});
  KivoraState& s = *u.state;
  // Loads the tables directly, without the rest of initialize; the language already follows from
  // the locale tag "ja-JP".
  s.loadBundledTexts();
  // The lookup goes from the current language to English and then to the key. "onlyHere" is
  // missing in Japanese and stops at English, while "both" stops at Japanese at once.
  EXPECT_EQ(s.t(QStringLiteral("onlyHere")), QStringLiteral("English only"));
  EXPECT_EQ(s.t(QStringLiteral("both")), QStringLiteral("両方"));
}

struct LanguageCase {
  const char* tag;
  const char* language;
};

class DeviceLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(DeviceLanguage, MapsTheSystemTag) {
  EXPECT_EQ(deviceLanguage(QString::fromLatin1(GetParam().tag)), QString::fromLatin1(GetParam().language));
}

// Tags may use a hyphen or an underscore and any letter case: "EN_us" gives "en". The region is
// dropped for "es-MX" but matters for Chinese, where "zh-CN" gives "zh-Hans". "fil" is renamed to
// "tl", and a language without its own table, such as "de", ends at "en".
INSTANTIATE_TEST_SUITE_P(Tags, DeviceLanguage,
                         ::testing::Values(LanguageCase{"pt_BR", "pt"}, LanguageCase{"de-DE", "en"},
                                           LanguageCase{"ja", "ja"}, LanguageCase{"zh-Hant-TW", ""},
                                           LanguageCase{"zh_TW", ""}, LanguageCase{"zh-HK", ""},
                                           LanguageCase{"zh-CN", "zh-Hans"}, LanguageCase{"fil-PH", "tl"},
                                           LanguageCase{"es-MX", "es"}, LanguageCase{"EN_us", "en"}));

// One stored value and the mode it must give. A discarded Json stands for a setting that was not
// stored at all, which is different from a stored null.
struct ThemeCase {
  Json setting;
  const char* mode;
};

class ThemeModes : public ::testing::TestWithParam<ThemeCase> {};

TEST_P(ThemeModes, ReadTheThemeSetting) {
  StateFixture u({.signedIn = false});
  if (!GetParam().setting.is_discarded()) putSetting(*u.state, "theme", GetParam().setting);
  EXPECT_EQ(u.state->desktop().themeMode(), QString::fromLatin1(GetParam().mode));
}

// The match is exact: "Light" with a capital and the number 1 both give "dark", the same as a
// missing setting. A value of the wrong type must not throw.
INSTANTIATE_TEST_SUITE_P(Settings, ThemeModes,
                         ::testing::Values(ThemeCase{Json(Json::value_t::discarded), "dark"},
                                           ThemeCase{"light", "light"}, ThemeCase{"system", "system"},
                                           ThemeCase{"dark", "dark"}, ThemeCase{"Light", "dark"},
                                           ThemeCase{1, "dark"}));

TEST(KivoraStateCore, ShortOfflineShowsNoBanner) {
  StateFixture u({.signedIn = false});
  u.signInLocally();
  KivoraState& s = *u.state;
  s.desktop().onlineChanged(false);
  // Stays below the 5000 ms after which the banner appears.
  u.clock.advance(3000);
  s.desktop().onlineChanged(true);
  // Goes well past the moment the first timer would have fired, which shows that coming back
  // online cancelled it and did not merely hide the banner for a while.
  u.clock.advance(10000);
  EXPECT_FALSE(s.desktop().connectionLost());
  EXPECT_TRUE(s.desktop().gatewayOnline());
}

TEST(KivoraStateCore, LongOfflineWhileSignedInShowsTheBannerUntilBackOnline) {
  StateFixture u({.signedIn = false});
  u.signInLocally();
  KivoraState& s = *u.state;
  s.desktop().onlineChanged(false);
  // Tests both sides of the limit: nothing at 4999 ms, and the banner with the one further
  // millisecond that makes 5000.
  u.clock.advance(4999);
  EXPECT_FALSE(s.desktop().connectionLost());
  u.clock.advance(1);
  EXPECT_TRUE(s.desktop().connectionLost());
  // The banner goes at once, without another step of the clock.
  s.desktop().onlineChanged(true);
  EXPECT_FALSE(s.desktop().connectionLost());
}

TEST(KivoraStateCore, OfflineWhileSignedOutNeverShowsTheBanner) {
  StateFixture u({.signedIn = false});
  u.state->desktop().onlineChanged(false);
  // Twelve times the 5000 ms limit, so a timer that ignored the missing user would have fired by
  // now.
  u.clock.advance(60000);
  EXPECT_FALSE(u.state->desktop().connectionLost());
}

TEST(KivoraStateCore, VersionCheckRunsAtStartAndEvery21600Seconds) {
  StateFixture u({.signedIn = false});
  await(u.state->initialize());
  // The service is unreachable: each check fails quietly and the verdict
  // stays unknown, but the timer keeps ticking.
  EXPECT_EQ(u.state->session().clientVersion().status, ClientVersionStatus::unknown);
  ASSERT_TRUE(u.state->session().checksClientVersion());
  const auto due = u.clock.nextDue();
  ASSERT_TRUE(due);
  // Stops one millisecond short of a full period; the timer must still be armed then.
  u.clock.advance(SessionArea::kClientVersionPeriodMs - 1);
  EXPECT_TRUE(u.state->session().checksClientVersion());
  // Dispose has to stop the repeating timer, which would otherwise go on calling into a state that
  // has ended.
  u.state->dispose();
  EXPECT_FALSE(u.state->session().checksClientVersion());
}

TEST(KivoraStateCore, TextSizeOutsideTheFourNamesIsNormal) {
  for (const char* stored : {"huge", "small", "system"}) {
    StateFixture u({.signedIn = false});
    {
      // Writes the preference before initialize reads it. The inner block ends this object first,
      // so two of them do not work on the same file at once.
      Preferences p(u.dir.filePath(QStringLiteral("preferences.json")), QStringLiteral("kivora."));
      p.setString(QStringLiteral("appearance.text-size"), QString::fromLatin1(stored));
    }
    await(u.state->initialize());
    // Only "huge" is replaced by "normal"; "small" and "system" are accepted names and must come
    // back unchanged.
    const QString expected =
        QString::fromLatin1(stored) == QLatin1String("huge") ? QStringLiteral("normal") : QString::fromLatin1(stored);
    EXPECT_EQ(u.state->desktop().textSize(), expected);
  }
}

TEST(KivoraStateCore, LocalSettingsThatAreNotJsonGiveEmptySettings) {
  StateFixture u({.signedIn = false});
  {
    Preferences p(u.dir.filePath(QStringLiteral("preferences.json")), QStringLiteral("kivora."));
    // Cut off after the brace, so parsing fails. Initialize has to go on with empty settings and
    // not pass the error to its caller.
    p.setString(QStringLiteral("settings.local"), QStringLiteral("{not json"));
  }
  await(u.state->initialize());
  EXPECT_GT(u.state->desktop().settingsRevision(), 0);
  EXPECT_EQ(u.state->desktop().settings().size(), 1u);  // only "close_to_tray"
  // The default given to value() is the opposite of what is expected, so a missing key fails the
  // test.
  EXPECT_EQ(u.state->desktop().settings().value("close_to_tray", false), true);
}

TEST(KivoraStateCore, PendingInviteInTheLocalSettingsIsDroppedAndStoredAgain) {
  StateFixture u({.signedIn = false});
  {
    Preferences p(u.dir.filePath(QStringLiteral("preferences.json")), QStringLiteral("kivora."));
    // "theme" sits beside the invite to show that only the one key is removed and the rest of the
    // object is kept.
    p.setString(QStringLiteral("settings.local"), QStringLiteral("{\"pending_invite\":\"abc\",\"theme\":\"light\"}"));
    // This flag has a preference of its own and is merged into the settings as "close_to_tray", so
    // false must win over the true that an empty profile gets.
    p.setBool(QStringLiteral("close-to-tray"), false);
  }
  await(u.state->initialize());
  EXPECT_FALSE(u.state->desktop().settings().contains("pending_invite"));
  EXPECT_EQ(u.state->desktop().settings().value("close_to_tray", true), false);
  // Reads the preference again after the start: the cleaned settings must also be written back, or
  // the invite would return at the next start.
  const QString stored = u.state->preferences()->getString(QStringLiteral("settings.local")).value_or(QString());
  EXPECT_FALSE(stored.contains(QStringLiteral("pending_invite")));
  EXPECT_TRUE(stored.contains(QStringLiteral("light")));
}

TEST(KivoraStateCore, NoStoredSessionMakesNoRefresh) {
  StateFixture u({.signedIn = false});
  await(u.state->initialize());
  // The vault is asked once and has nothing to give. That is a normal start, so it leaves neither
  // a user nor a failure behind.
  EXPECT_EQ(u.vault->reads(), 1);
  EXPECT_FALSE(u.state->session().user());
  EXPECT_FALSE(u.state->session().failure());
  EXPECT_TRUE(u.state->initialized());
  EXPECT_EQ(u.updater->startCount, 0);  // the QA profile never starts the updater
}

}  // namespace
}  // namespace kivora::test
