// Every text key the program can ask for has a text in each built-in table
// (English, Portuguese, Japanese). The keys the sources write out are listed
// at build time by scripts/list-text-keys; the keys that code builds at run
// time are asked of that code here.
#include <QLabel>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "model/links/live_links.h"
#include "state/built_in_texts.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/layout/active_platforms.h"
#include "ui/shell/page_router.h"
#include "ui/shell/rail_folder_menu.h"
#include "ui/shortcuts/shortcut_list.h"

namespace kivora::test {
namespace {

struct NamedKey {
  const char* key;
  const char* where;
};

const NamedKey kKeysInCode[] = {
#include "text_keys_in_code.inc"
};

QHash<QString, QString> builtInTable(const QString& code) {
  return readTextTable(readBundledAsset(QStringLiteral("l10n/app_") + code + QStringLiteral(".arb")));
}

QStringList keysInCode() {
  QStringList keys;
  for (const NamedKey& k : kKeysInCode) keys << QString::fromLatin1(k.key);
  return keys;
}

// The scan must keep seeing each way a key is written, or the check below
// would pass on a list that lost a family of keys.
TEST(TextKeys, TheScanFindsEveryWayTheSourcesNameAKey) {
  const QStringList keys = keysInCode();
  for (const char* expected : {
           "callFailed",              // t(QStringLiteral(...)) on the state
           "approvalRequests",        // t(...) as an argument of another call
           "retry",                   // a KButton's label key
           "emptyTitle",              // an EmptyState's title key
           "emptyBody",               // an EmptyState's body key
           "close",                   // a KIcon's tooltip key, its second argument
           "password",                // one branch of a ternary
           "sendCode",                // a loop over a braced list of keys
           "privacyPolicy",           // the first member of a loop over pairs
           "welcomeBack",             // returned by a function that answers a key
           "authPasswordRule",        // returned by a sign-in validator
           "authInvalidCredentials",  // returned by the sign-in failure rules
           "learnLoadingSession",     // the start-up stage a screen shows
       })
    EXPECT_TRUE(keys.contains(QString::fromLatin1(expected))) << expected;
  EXPECT_FALSE(keys.contains(QStringLiteral("privacy"))) << "the pair's second member is a page, not a key";
  EXPECT_FALSE(keys.contains(QStringLiteral("mfa_locked"))) << "a ternary's condition is not a key";
}

class BuiltInTexts : public testing::TestWithParam<const char*> {
 protected:
  QString language() const { return QString::fromLatin1(GetParam()); }
  void expectText(const QHash<QString, QString>& table, const QString& key, const char* where) {
    const auto text = table.constFind(key);
    EXPECT_TRUE(text != table.cend() && !text->trimmed().isEmpty())
        << "no " << GetParam() << " text for \"" << key.toStdString() << "\" (" << where << ")";
  }
};

TEST_P(BuiltInTexts, HoldEveryKeyTheSourcesName) {
  const QHash<QString, QString> table = builtInTable(language());
  ASSERT_FALSE(table.isEmpty());
  for (const NamedKey& k : kKeysInCode) expectText(table, QString::fromLatin1(k.key), k.where);
}

// A page whose screen is not built yet shows its name as a text key.
TEST_P(BuiltInTexts, HoldEveryRoutedPageName) {
  const QHash<QString, QString> table = builtInTable(language());
  for (const QString& page : routedPageNames()) expectText(table, page, "page_router.cpp");
}

TEST_P(BuiltInTexts, HoldEveryFolderColourName) {
  const QHash<QString, QString> table = builtInTable(language());
  for (const RailFolderSwatch& swatch : railFolderPalette()) expectText(table, swatch.key, "rail_folder_menu.cpp");
}

TEST_P(BuiltInTexts, HoldEveryKeyTheLiveErrorsAnswer) {
  const QHash<QString, QString> table = builtInTable(language());
  for (const char* code :
       {"adult_verification_required", "live_full", "teen_clip_disabled", "clips_disabled", "clips_unavailable",
        "rate_limited", "clip_pin_limit", "email_required", "teen_chat_disabled", "chat_off", "live_banned",
        "live_chat_slow", "live_chat_followers_only", "live_chat_emotes_only", "not_found", "clip_failed",
        "connection_failed", ""})
    expectText(table, liveErrorKey(QString::fromLatin1(code)), code);
}

// Service codes that the failure texts show under their own name.
TEST_P(BuiltInTexts, HoldTheServiceCodesThatReadAsTheirOwnText) {
  const QHash<QString, QString> table = builtInTable(language());
  for (const char* code :
       {"dm_friends_only", "dm_server_members_only", "dm_blocked", "dm_teen_friends_only", "poll_dm_unsupported",
        "thread_has_replies", "guardian_live_required", "spend_limit_reached", "limit_can_only_decrease",
        "guardian_controls_required", "invalid_brl_price", "guardian_must_verify", "age_verification_unavailable"})
    expectText(table, QString::fromLatin1(code), "KivoraState::errorMessage");
}

// A key written twice in a table keeps only its last text, silently.
TEST_P(BuiltInTexts, NameEachKeyOnce) {
  const QString text =
      QString::fromUtf8(readBundledAsset(QStringLiteral("l10n/app_") + language() + QStringLiteral(".arb")));
  static const QRegularExpression entry(QString::fromLatin1(R"re(^\s*"([^"]+)"\s*:)re"),
                                        QRegularExpression::MultilineOption);
  QHash<QString, int> seen;
  for (QRegularExpressionMatchIterator it = entry.globalMatch(text); it.hasNext();) ++seen[it.next().captured(1)];
  const QHash<QString, QString> table = builtInTable(language());
  ASSERT_FALSE(table.isEmpty());
  for (auto it = table.cbegin(); it != table.cend(); ++it)
    ASSERT_TRUE(seen.contains(it.key())) << "the scan misses \"" << it.key().toStdString() << "\"";
  for (auto it = seen.cbegin(); it != seen.cend(); ++it)
    EXPECT_EQ(it.value(), 1) << GetParam() << ": \"" << it.key().toStdString() << "\" is written " << it.value()
                             << " times";
}

INSTANTIATE_TEST_SUITE_P(Languages, BuiltInTexts, testing::Values("en", "pt", "ja"),
                         [](const auto& info) { return std::string(info.param); });

// Screens that build their keys: the fake state answers "[key]" for a key it
// has no text for, so a bracket on screen is a missing text.
class BuiltKeyScreens : public KitTest, public testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    state.lang = QString::fromLatin1(GetParam());
    state.texts = builtInTable(state.lang);
  }
};

TEST_P(BuiltKeyScreens, ActivePlatformsLabelEveryCategory) {
  state.presences["u1"] = Json{{"status", "online"}, {"platforms", {"android", "web", "windows"}}};
  auto* row = new ActivePlatforms(QStringLiteral("u1"), window.get());
  row->show();
  ASSERT_EQ(row->categories().size(), 3);
  const QList<KAdaptiveIcon*> icons = row->findChildren<KAdaptiveIcon*>();
  ASSERT_EQ(icons.size(), 3);
  for (KAdaptiveIcon* icon : icons) {
    EXPECT_FALSE(icon->accessibleName().isEmpty());
    EXPECT_FALSE(icon->accessibleName().startsWith(QLatin1Char('['))) << icon->accessibleName().toStdString();
  }
}

TEST_P(BuiltKeyScreens, ShortcutListNamesEveryShortcut) {
  auto* list = new ShortcutList(window.get());
  list->show();
  int named = 0;
  for (const ShortcutRow& row : shortcutRows()) {
    bool found = false;
    for (QLabel* label : list->findChildren<QLabel*>())
      if (label->text() == state.texts.value(row.textKey)) found = true;
    EXPECT_TRUE(state.texts.contains(row.textKey)) << row.textKey.toStdString();
    EXPECT_TRUE(found) << row.textKey.toStdString();
    named += found ? 1 : 0;
  }
  EXPECT_EQ(named, static_cast<int>(shortcutRows().size()));
  for (QLabel* label : list->findChildren<QLabel*>())
    EXPECT_FALSE(label->text().startsWith(QLatin1Char('['))) << label->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, BuiltKeyScreens, testing::Values("en", "pt", "ja"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace kivora::test
