// The settings' pure rules, each family a table: which sections are listed
// for a query, the learning guide and the guardian lock, the phone index's
// own titles, the language choices, the e-mail line, the privacy choices,
// the daily reminder, the spending caps, the session platforms and the
// rows of the linked-account providers.
#include <gtest/gtest.h>

#include "support/cases/case_table.h"
#include "ui/settings/settings_rules.h"

namespace kivora::test {
namespace {

// Checks the pure settings functions against rows of JSON: each parameterised suite takes one
// CaseRow, reads inputs and expected results from the same object, and compares them field by
// field. A row with the key unreadable fails before its inputs are used. q and list turn JSON text
// into Qt types, and visibilityOf builds the input shared by the two visibility tables. No state
// passes from one row to the next, so cases can be added or reordered freely.
QString q(const Json& v) { return QString::fromStdString(v.get<std::string>()); }

QStringList list(const Json& v) {
  QStringList out;
  for (const Json& e : v) out << q(e);
  return out;
}

// The learning fields and the guardian lock may be left out of a row and then count as off or
// empty. query and texts are required, because at throws on a missing key. A row with only those
// two therefore describes someone with no learning guide and no lock.
SettingsVisibility visibilityOf(const Json& c) {
  SettingsVisibility v;
  const Json learning = c.value("learning", Json::object());
  v.learning.simple = learning.value("simple", false);
  v.learning.advanced = learning.value("advanced", false);
  v.learning.active = learning.value("active", false);
  v.learning.target = QString::fromStdString(learning.value("target", std::string()));
  v.guardianLocked = c.value("guardian", false);
  v.query = q(c.at("query"));
  const Json texts = c.at("texts");
  // The lambda holds its own copy of texts, because v is returned and t is called after this
  // function has ended; a reference to the local would dangle. A key that texts lacks comes back
  // unchanged instead of throwing.
  v.t = [texts](const QString& key) {
    const std::string k = key.toStdString();
    return texts.contains(k) ? QString::fromStdString(texts.at(k).get<std::string>()) : key;
  };
  return v;
}

// The fixture adds nothing; its name ties the test body to the rows instantiated for it. Each
// table has a class of its own so that its rows run through its own body only.
class SettingsVisibilityTable : public testing::TestWithParam<CaseRow> {};

TEST_P(SettingsVisibilityTable, ListsWhatTheRulesAllow) {
  const Json& c = GetParam().row;
  // ASSERT leaves the test here, so an unreadable row gives one clear failure instead of an
  // exception from at on the first absent key.
  ASSERT_FALSE(c.contains("unreadable"));
  const SettingsVisibility v = visibilityOf(c);
  // One row checks many ids, so each failure prints the id concerned; the loop goes on and reports
  // every wrong id in one run.
  for (const QString& id : list(c.at("visible"))) EXPECT_TRUE(settingsVisible(id, v)) << id.toStdString();
  for (const QString& id : list(c.at("hidden"))) EXPECT_FALSE(settingsVisible(id, v)) << id.toStdString();
}

// gtest evaluates the rows while it registers the tests, before any test body runs. That is why
// each body looks for the unreadable key itself.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsVisibilityTable, testing::ValuesIn(loadCases("ui", "settings_visibility")),
                         rowName);

class SettingsVisibilityPhoneTable : public testing::TestWithParam<CaseRow> {};

TEST_P(SettingsVisibilityPhoneTable, FindsPhoneRowsByTheirOwnTitles) {
  const Json& c = GetParam().row;
  ASSERT_FALSE(c.contains("unreadable"));
  const SettingsVisibility v = visibilityOf(c);
  // Indexes the rows of all groups by id. insert replaces an earlier entry, so ids must be unique
  // across groups for every row to be reachable here.
  QHash<QString, SettingsPhoneRow> rows;
  for (const SettingsPhoneGroup& group : settingsPhoneGroups())
    for (const SettingsPhoneRow& row : group.rows) rows.insert(row.id, row);
  for (const QString& id : list(c.at("shown"))) {
    ASSERT_TRUE(rows.contains(id)) << id.toStdString();
    EXPECT_TRUE(settingsPhoneMatches(rows.value(id), v)) << id.toStdString();
  }
  for (const QString& id : list(c.at("missing"))) {
    // value would return a default-built row for an unknown id, and a row without titles could
    // count as not matching. Asserting the id first keeps a misspelt one from passing as hidden.
    ASSERT_TRUE(rows.contains(id)) << id.toStdString();
    EXPECT_FALSE(settingsPhoneMatches(rows.value(id), v)) << id.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsVisibilityPhoneTable,
                         testing::ValuesIn(loadCases("ui", "settings_phone_rows")), rowName);

TEST(SettingsVisibility, PhoneGroupsInTheirOrder) {
  QStringList titles;
  for (const SettingsPhoneGroup& group : settingsPhoneGroups()) titles << group.titleKey;
  // The comparison is by position, so moving a group fails as well as adding one. The outer
  // parentheses keep the commas of the braced list from splitting the macro's arguments.
  EXPECT_EQ(titles, (QStringList{"accountSettingsGroup", "mobileBillingGroup", "mobileAppGroup", "supportSettingsGroup"}));
  EXPECT_EQ(settingsPhoneGroups().first().rows.size(), 9);
}

class SettingsContentLanguageTable : public testing::TestWithParam<CaseRow> {};

TEST_P(SettingsContentLanguageTable, OffersTheBuiltInFourThenTheOthers) {
  const Json& c = GetParam().row;
  ASSERT_FALSE(c.contains("unreadable"));
  QList<QPair<QString, QString>> available;
  for (const Json& pair : c.at("available")) available.append({q(pair[0]), q(pair[1])});
  const OrderedMap<QString, QString> options = settingsLanguageOptions(available);
  // The loop below indexes the expected array with the positions of options. If the function gave
  // five options and the row listed four, position 4 would lie past the end, so unequal sizes stop
  // the test here.
  ASSERT_EQ(static_cast<size_t>(options.size()), c.at("options").size());
  for (int i = 0; i < options.size(); ++i) {
    EXPECT_EQ(options.at(i).first, q(c.at("options")[static_cast<size_t>(i)][0]));
    EXPECT_EQ(options.at(i).second, q(c.at("options")[static_cast<size_t>(i)][1]));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsContentLanguageTable, testing::ValuesIn(loadCases("ui", "settings_language")),
                         rowName);

class AccountSettingsEmailTable : public testing::TestWithParam<CaseRow> {};

TEST_P(AccountSettingsEmailTable, ShowsTheAddressOnlyWhenAsked) {
  const Json& c = GetParam().row;
  ASSERT_FALSE(c.contains("unreadable"));
  // The desktop text depends on both flags, while the phone function takes no shown flag. One row
  // therefore holds a separate expected string for each.
  EXPECT_EQ(accountEmailText(c.at("user"), c.at("shown").get<bool>(), c.at("streamer").get<bool>()), q(c.at("desktop")));
  EXPECT_EQ(accountPhoneEmailText(c.at("user"), c.at("streamer").get<bool>()), q(c.at("phone")));
}

INSTANTIATE_TEST_SUITE_P(Cases, AccountSettingsEmailTable, testing::ValuesIn(loadCases("ui", "account_email")),
                         rowName);

class PrivacySettingsChoiceTable : public testing::TestWithParam<CaseRow> {};

// want is an array of three: the selected value, the offered values in order, and whether the
// choice is enabled. what names the setting in a failure, since the test calls this three times
// for each row.
void expectChoice(const PrivacyChoice& got, const Json& want, const char* what) {
  EXPECT_EQ(got.selected, q(want[0])) << what;
  QStringList values;
  for (const auto& [value, _] : got.options) values << value;
  EXPECT_EQ(values, list(want[1])) << what;
  EXPECT_EQ(got.enabled, want[2].get<bool>()) << what;
  // This holds whatever the row says. A row that expected a selected value missing from its own
  // options would pass the comparisons above and fail only here.
  EXPECT_TRUE(got.options.contains(got.selected)) << what << ": the shown value is always offered";
}

TEST_P(PrivacySettingsChoiceTable, ShowsTheValueInEffect) {
  const Json& c = GetParam().row;
  ASSERT_FALSE(c.contains("unreadable"));
  const bool teen = c.at("teen").get<bool>();
  const Json& settings = c.at("settings");
  expectChoice(privacyDmPolicy(teen, settings), c.at("dm"), "direct messages");
  expectChoice(privacyFriendRequests(teen, settings), c.at("friends"), "friend requests");
  expectChoice(privacySensitiveFilter(teen, settings), c.at("filter"), "sensitive filter");
  EXPECT_EQ(privacyEmailDiscovery(teen, settings), c.at("email").get<bool>());
}

INSTANTIATE_TEST_SUITE_P(Cases, PrivacySettingsChoiceTable, testing::ValuesIn(loadCases("ui", "privacy_defaults")),
                         rowName);

class UsageSettingsReminderTable : public testing::TestWithParam<CaseRow> {};

TEST_P(UsageSettingsReminderTable, TakesMinutesOrOff) {
  const Json& c = GetParam().row;
  ASSERT_FALSE(c.contains("unreadable"));
  const ReminderInput got = parseReminder(q(c.at("typed")), c.at("teen").get<bool>(), c.at("current"));
  EXPECT_EQ(got.refusal, q(c.at("refusal")));
  // null in a row means that no minutes are returned, which differs from 0: a row with 0 expects
  // an optional that holds 0, and an empty optional does not equal it.
  if (c.at("minutes").is_null()) {
    EXPECT_FALSE(got.minutes.has_value());
  } else {
    EXPECT_EQ(got.minutes, std::optional<qint64>(c.at("minutes").get<qint64>()));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UsageSettingsReminderTable, testing::ValuesIn(loadCases("ui", "usage_reminder")),
                         rowName);

class SpendingLimitsCapsTable : public testing::TestWithParam<CaseRow> {};

TEST_P(SpendingLimitsCapsTable, SavesEveryCurrencyOrNothing) {
  const Json& c = GetParam().row;
  ASSERT_FALSE(c.contains("unreadable"));
  const Json& limits = c.at("limits");
  const QStringList currencies = spendingCurrencies(limits);
  // The order matters as well as the content, because the shown texts are built by walking this
  // list and are then compared by position.
  EXPECT_EQ(currencies, list(c.at("currencies")));
  QStringList shown;
  for (const QString& code : currencies) shown << spendingCapText(limits, code);
  EXPECT_EQ(shown, list(c.at("shown")));
  // The typed texts carry no currency codes, so position is their only link to currencies. A row
  // must list them in the same order as its currencies.
  const CapsSave saved = saveSpendingCaps(currencies, list(c.at("texts")), limits, c.at("decreaseOnly").get<bool>());
  EXPECT_EQ(saved.refusal, q(c.at("refusal")));
  // The map is compared whether or not the save was refused, so a row with a refusal must also say
  // what map holds then. The dump shows the whole result on a mismatch.
  EXPECT_EQ(saved.map, c.at("map")) << saved.map.dump();
}

INSTANTIATE_TEST_SUITE_P(Cases, SpendingLimitsCapsTable, testing::ValuesIn(loadCases("ui", "spending_caps")), rowName);

class SessionSettingsPlatformTable : public testing::TestWithParam<CaseRow> {};

TEST_P(SessionSettingsPlatformTable, LabelsAndIcons) {
  const Json& c = GetParam().row;
  ASSERT_FALSE(c.contains("unreadable"));
  const SessionPlatform got = sessionPlatform(q(c.at("platform")));
  EXPECT_EQ(got.label, q(c.at("label")));
  EXPECT_EQ(got.translated, c.at("translated").get<bool>());
  // Turns the enum into the word used in the rows. Whatever is neither phone nor globe becomes
  // desktop, so a further SessionIcon value needs its own branch here.
  const QString icon = got.icon == SessionIcon::phone ? "phone" : got.icon == SessionIcon::globe ? "globe" : "desktop";
  EXPECT_EQ(icon, q(c.at("icon")));
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionSettingsPlatformTable, testing::ValuesIn(loadCases("ui", "session_platforms")),
                         rowName);

class ConnectionSettingsRowTable : public testing::TestWithParam<CaseRow> {};

TEST_P(ConnectionSettingsRowTable, ShowsTheStatusOrTheAccount) {
  const Json& c = GetParam().row;
  ASSERT_FALSE(c.contains("unreadable"));
  const ProviderRow row = providerRow(c.at("provider"), c.at("user"));
  EXPECT_EQ(row.key, q(c.at("provider").at("id")));
  EXPECT_EQ(row.line, q(c.at("line")));
  EXPECT_EQ(row.lineIsKey, c.at("key").get<bool>());
  EXPECT_EQ(row.connect, c.at("connect").get<bool>());
  // linked is JSON that is null when the row has no account. The case gives only a yes or no, so
  // the account's content is not compared.
  EXPECT_EQ(!row.linked.is_null(), c.at("linked").get<bool>());
  EXPECT_EQ(row.open, c.at("open").get<bool>());
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectionSettingsRowTable, testing::ValuesIn(loadCases("ui", "provider_rows")),
                         rowName);

}  // namespace
}  // namespace kivora::test
