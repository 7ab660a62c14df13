// The catalogue and policy decide alone, from their inputs and the instant
// they are given: every case runs at a fixed UTC instant.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "model/async/clock.h"
#include "services/desktop/notification_policy.h"

namespace kivora {
namespace {

// Turns an ISO instant into milliseconds since the epoch. The texts end in Z; without it Qt would
// read them as local time and the cases would depend on the machine. `EXPECT_TRUE` is used because
// an assertion returns without a value, which a function returning a number does not allow; a
// mistyped instant is reported with its text.
qint64 utc(const char* isoText) {
  const QDateTime at = QDateTime::fromString(QString::fromLatin1(isoText), Qt::ISODate);
  EXPECT_TRUE(at.isValid()) << isoText;
  return at.toMSecsSinceEpoch();
}

// ---- Categories ----

struct CategoryCase {
  // Compared exactly as written, including case: "dm" has a category and "DM" has none.
  const char* type;
  // An empty text stands for no category. QString treats null and empty as equal, so the row does
  // not care which of the two comes back.
  const char* category;
};

class NotificationCategoryTable : public testing::TestWithParam<CategoryCase> {};

TEST_P(NotificationCategoryTable, MapsTheTypeToItsCategory) {
  EXPECT_EQ(notificationCategory(QString::fromLatin1(GetParam().type)), QString::fromLatin1(GetParam().category));
}

// Three groups of rows. Some types belong to a category with another name: "reply" counts as
// "mention", "golive" as "live", "call" and "missed_call" as "calls". The category names
// themselves map to themselves, so a value that is already a category stays as it is. The last
// four have none: "security", an unknown type, the empty text and the wrongly cased "DM". There is
// no name generator, so GoogleTest numbers these tests and a new row in the middle shifts the
// numbers after it.
INSTANTIATE_TEST_SUITE_P(
    Types, NotificationCategoryTable,
    testing::Values(CategoryCase{"announcement", "message"}, CategoryCase{"follow", "message"},
                    CategoryCase{"channel_message", "message"}, CategoryCase{"guild_message", "message"},
                    CategoryCase{"reply", "mention"}, CategoryCase{"friend_accept", "friend_request"},
                    CategoryCase{"golive", "live"}, CategoryCase{"call", "calls"}, CategoryCase{"missed_call", "calls"},
                    CategoryCase{"event_start", "events"}, CategoryCase{"break_reminder", "reminder"},
                    CategoryCase{"dm", "dm"}, CategoryCase{"message", "message"}, CategoryCase{"mention", "mention"},
                    CategoryCase{"friend_request", "friend_request"}, CategoryCase{"invite", "invite"},
                    CategoryCase{"live", "live"}, CategoryCase{"calls", "calls"}, CategoryCase{"events", "events"},
                    CategoryCase{"reminder", "reminder"}, CategoryCase{"security", ""},
                    CategoryCase{"sticker_drop", ""}, CategoryCase{"", ""}, CategoryCase{"DM", ""}));

// ---- Catalogue ----

struct CatalogueCase {
  // Printed when a row fails; the tests themselves are only numbered, so this is how a failing row
  // is found.
  const char* name;
  // The switches as they are stored: a map whose keys are "all", a category or a single type. It
  // may also be something other than a map, which counts as no switches.
  Json setting;
  // The raw type, not its category: a row can therefore test a switch for the type and one for the
  // category behind it.
  const char* type;
  // Whether the notification belongs to a message. It decides for a type without a category: with
  // no switches set, "sticker_drop" is refused when bound to a message and passes when it is not.
  bool messageBound;
  bool allowed;
};

class NotificationCatalogueTable : public testing::TestWithParam<CatalogueCase> {};

// Reading the setting and deciding by it are tested together, so a row may hold malformed settings
// and still state a plain yes or no.
TEST_P(NotificationCatalogueTable, DecidesByTheSwitches) {
  const CatalogueCase& c = GetParam();
  // This step settles what counts as off, so the decision below never sees the raw JSON.
  const NotificationCatalogue catalogue = notificationCatalogueFrom(c.setting);
  EXPECT_EQ(notificationCatalogAllows(catalogue, QString::fromLatin1(c.type), c.messageBound), c.allowed) << c.name;
}

// Only a JSON false switches something off: 0, "no" and null leave it on, and an array is no
// switches at all. "all" off refuses "dm" and "call" but lets "security", "call_end",
// "unread_state" and "spend_limit_refund" through. A type and its category are two separate
// switches, either of which refuses: "reply" falls to "reply" and to "mention". A type's switch
// does not spread, so "follow" off leaves "announcement" on although both are in "message"; and
// "message" off leaves "dm" alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotificationCatalogueTable,
    testing::Values(
        CatalogueCase{"all_off_refuses_dm", Json{{"all", false}}, "dm", false, false},
        CatalogueCase{"all_off_refuses_calls", Json{{"all", false}}, "call", false, false},
        CatalogueCase{"all_off_passes_security", Json{{"all", false}}, "security", true, true},
        CatalogueCase{"all_off_passes_call_end", Json{{"all", false}}, "call_end", false, true},
        CatalogueCase{"all_off_passes_unread_state", Json{{"all", false}}, "unread_state", false, true},
        CatalogueCase{"all_off_passes_refund", Json{{"all", false}}, "spend_limit_refund", false, true},
        CatalogueCase{"empty_refuses_uncategorised_message", Json::object(), "sticker_drop", true, false},
        CatalogueCase{"empty_passes_uncategorised_free", Json::object(), "sticker_drop", false, true},
        CatalogueCase{"message_off_refuses_channel_message", Json{{"message", false}}, "channel_message", true, false},
        CatalogueCase{"message_off_passes_dm", Json{{"message", false}}, "dm", true, true},
        CatalogueCase{"type_off_refuses_it", Json{{"reply", false}}, "reply", true, false},
        CatalogueCase{"category_off_refuses_reply", Json{{"mention", false}}, "reply", true, false},
        CatalogueCase{"type_off_leaves_siblings", Json{{"follow", false}}, "announcement", true, true},
        CatalogueCase{"non_false_counts_on", Json{{"all", 0}, {"dm", "no"}, {"calls", nullptr}}, "dm", false, true},
        CatalogueCase{"non_false_calls_on", Json{{"all", 0}, {"calls", nullptr}}, "missed_call", false, true},
        CatalogueCase{"not_a_map_is_no_switches", Json::array({"all"}), "dm", false, true},
        CatalogueCase{"all_on_type_off", Json{{"all", true}, {"golive", false}}, "golive", false, false}));

// ---- Minute of the day ----

TEST(NotificationPolicyMinutes, ReadsOnlyTheTwoDigitShape) {
  // Midnight is a valid 0, so the result has to be an optional: 0 must not be taken for
  // unreadable.
  EXPECT_EQ(minuteOfDay(QStringLiteral("00:00")), 0);
  // 8 times 60 plus 30.
  EXPECT_EQ(minuteOfDay(QStringLiteral("08:30")), 510);
  // One past the last minute of a day, 23:59 being 1439. As the end of quiet hours it covers the
  // day to its close, which the row quiet_24_00_reads_as_1440 relies on.
  EXPECT_EQ(minuteOfDay(QStringLiteral("24:00")), 1440);
  // The shape is checked and the range is not: 99 times 60 plus 99 is 6039. Code that uses the
  // result cannot assume a value below 1440.
  EXPECT_EQ(minuteOfDay(QStringLiteral("99:99")), 6039);
  // Each text breaks the shape in its own way: a digit missing in front or at the back, no colon,
  // another separator, a trailing blank, letters, nothing, and digits from another script. The
  // last needs `fromUtf8`, as Latin-1 would garble it, and it shows that only ASCII digits count.
  for (const char* bad : {"8:30", "08:3", "0830", "08-30", "08:30 ", "ab:cd", "", "٠٨:٣٠"})
    EXPECT_EQ(minuteOfDay(QString::fromUtf8(bad)), std::nullopt) << bad;
}

// ---- Policy ----

struct PolicyCase {
  // Names the rule the row pins and is printed on failure, since the tests are numbered.
  const char* name;
  // Always written in UTC. Where quiet hours name another zone, the wall time has to be worked out
  // from it: 02:30 UTC is 23:30 of the day before in Sao Paulo.
  const char* now;  // UTC instant
  // An empty map means no quiet hours. They come before the exemptions tried here: a reminder
  // passes do not disturb, but at 12:00 it is refused by quiet hours from 11:00 to 13:00.
  Json quietHours;
  // Channels and servers share this one map, keyed by id: "c1" is a channel and "g1" a server in
  // these rows. Where both have a level the channel's wins, so "all" on c1 passes although g1 says
  // "none". A mute on the server still holds in that case. A scope that is not a map, or a level
  // that is not known, changes nothing.
  Json scopes;  // id -> scope
  // The general switch for live notifications. Off, it refuses "golive" even with a mention; a
  // server can also refuse them for itself through "notify_golive".
  bool goLive;
  // When the snooze ends, or nothing for no snooze. The end is open: at 12:00 a snooze until 12:00
  // is over, while one until 12:00:00.001 still refuses. A reminder passes a running snooze; a
  // message with a mention and a sound do not.
  std::optional<const char*> snoozedUntil;  // UTC instant
  // Empty for notifications outside a channel; no channel scope can then apply, and the server's
  // is still asked, as the refused invite shows.
  const char* channel;
  // Do not disturb refuses "dm" and "call" but not "reminder", "missed_call" or "security".
  bool dnd;
  // "sound" is asked like a type of its own: quiet hours and snooze silence it, while a scope of a
  // server it does not name has no effect on it.
  const char* type;
  // The server the notification came from, empty for a direct message. Its scope is looked up by
  // this id in the same map as the channel's.
  const char* guild;
  // A mention passes the level "mentions" and a suppressed everyone. It does not pass the level
  // "none", a muted server, a snooze or the live switch. The types "reply" and "dm" pass the level
  // "mentions" without it.
  bool mention;
  // Matters when the server has "suppress_everyone" set to true: such a message is then refused
  // unless the user is also mentioned directly.
  bool everyone;
  bool allowed;
};

// Quiet hours from `start` up to but not including `end`, in the wall time of `zone`. A start
// after the end runs over midnight: from 22:00 to 08:00 in Sao Paulo, 10:59 UTC is 07:59 and
// refused, 11:00 UTC is 08:00 and passes. An equal start and end cover the whole day, which is why
// 07:15 to 07:15 refuses at 05:00 and at 19:00. In Tokyo, nine hours ahead, 13:30 UTC is 22:30 and
// refused between 22:00 and 23:00.
Json quiet(const char* zone, const char* start, const char* end) {
  // Enabled here in each case; the row for switched off hours writes its map out by hand. A start
  // that is not in the two-digit shape, such as "2:00", makes the hours count for nothing. So does
  // the Berlin zone in these rows: 02:30 UTC is 03:30 there, inside 00:00 to 23:59, and still
  // passes.
  return Json{{"enabled", true}, {"tz", zone}, {"start", start}, {"end", end}};
}

// An empty map and not a null value, so the loop over the scopes simply finds nothing.
const Json kNoScopes = Json::object();

class NotificationPolicyTable : public testing::TestWithParam<PolicyCase> {};

// Each row gets a new policy and a clock set to its own instant, so no row can influence another
// and the machine's time plays no part.
TEST_P(NotificationPolicyTable, Decides) {
  const PolicyCase& c = GetParam();
  FakeClock clock(utc(c.now));
  // Fields that a row leaves out keep their defaults, which therefore have to be neutral: no
  // snooze and no scopes.
  NotificationPolicy policy;
  policy.quietHours = c.quietHours;
  // Spreads the JSON map into the policy's own container, turning the keys into Qt strings. The
  // values are passed on unchecked, so a row can plant a scope that is not a map.
  for (auto it = c.scopes.begin(); it != c.scopes.end(); ++it)
    policy.scopes.insert(QString::fromStdString(it.key()), it.value());
  policy.goLive = c.goLive;
  // Left alone when the row has no snooze. Setting it to the row's `now` would do as well, since a
  // snooze that ends now is over.
  if (c.snoozedUntil) policy.mutedUntilMs = utc(*c.snoozedUntil);
  // The order of the arguments matters and the compiler does not guard it: `mention` and
  // `everyone` are neighbouring booleans, and channel and guild are both plain strings. Swapped,
  // they would still compile and change the meaning of many rows.
  EXPECT_EQ(policy.allows(clock.nowMs(), QString::fromLatin1(c.channel), c.dnd, QString::fromLatin1(c.type),
                          QString::fromLatin1(c.guild), c.mention, c.everyone),
            c.allowed)
      << c.name;
}

// 23:30 in Sao Paulo (UTC-3) is 02:30 UTC the next day.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotificationPolicyTable,
    testing::Values(PolicyCase{"quiet_overnight_inside",
                               "2024-03-11T02:30:00Z",
                               quiet("America/Sao_Paulo", "22:00", "08:00"),
                               kNoScopes,
                               true,
                               {},
                               "c1",
                               false,
                               "message",
                               "g1",
                               false,
                               false,
                               false},
                    PolicyCase{"quiet_overnight_end_is_open",
                               "2024-03-11T11:00:00Z",
                               quiet("America/Sao_Paulo", "22:00", "08:00"),
                               kNoScopes,
                               true,
                               {},
                               "c1",
                               false,
                               "message",
                               "g1",
                               false,
                               false,
                               true},
                    PolicyCase{"quiet_overnight_before_end",
                               "2024-03-11T10:59:00Z",
                               quiet("America/Sao_Paulo", "22:00", "08:00"),
                               kNoScopes,
                               true,
                               {},
                               "c1",
                               false,
                               "message",
                               "g1",
                               false,
                               false,
                               false},
                    PolicyCase{"quiet_tokyo_offset",
                               "2024-03-11T13:30:00Z",
                               quiet("Asia/Tokyo", "22:00", "23:00"),
                               kNoScopes,
                               true,
                               {},
                               "",
                               false,
                               "dm",
                               "",
                               false,
                               false,
                               false},
                    PolicyCase{"quiet_tokyo_outside",
                               "2024-03-11T22:30:00Z",
                               quiet("Asia/Tokyo", "22:00", "23:00"),
                               kNoScopes,
                               true,
                               {},
                               "",
                               false,
                               "dm",
                               "",
                               false,
                               false,
                               true},
                    PolicyCase{"quiet_utc_daytime_start_inclusive",
                               "2024-03-11T09:00:00Z",
                               quiet("UTC", "09:00", "17:00"),
                               kNoScopes,
                               true,
                               {},
                               "",
                               false,
                               "dm",
                               "",
                               false,
                               false,
                               false},
                    PolicyCase{"quiet_utc_daytime_end_open",
                               "2024-03-11T17:00:00Z",
                               quiet("UTC", "09:00", "17:00"),
                               kNoScopes,
                               true,
                               {},
                               "",
                               false,
                               "dm",
                               "",
                               false,
                               false,
                               true},
                    PolicyCase{"quiet_equal_refuses_ringing",
                               "2024-03-11T05:00:00Z",
                               quiet("UTC", "07:15", "07:15"),
                               kNoScopes,
                               true,
                               {},
                               "",
                               false,
                               "call",
                               "",
                               false,
                               false,
                               false},
                    PolicyCase{"quiet_equal_refuses_sound",
                               "2024-03-11T19:00:00Z",
                               quiet("UTC", "07:15", "07:15"),
                               kNoScopes,
                               true,
                               {},
                               "",
                               false,
                               "sound",
                               "",
                               false,
                               false,
                               false},
                    PolicyCase{"quiet_other_zone_ignored",
                               "2024-03-11T02:30:00Z",
                               quiet("Europe/Berlin", "00:00", "23:59"),
                               kNoScopes,
                               true,
                               {},
                               "",
                               false,
                               "dm",
                               "",
                               false,
                               false,
                               true},
                    PolicyCase{"quiet_disabled_ignored",
                               "2024-03-11T02:30:00Z",
                               Json{{"enabled", false}, {"tz", "UTC"}, {"start", "00:00"}, {"end", "00:00"}},
                               kNoScopes,
                               true,
                               {},
                               "",
                               false,
                               "dm",
                               "",
                               false,
                               false,
                               true},
                    PolicyCase{"quiet_bad_start_ignored",
                               "2024-03-11T02:30:00Z",
                               quiet("UTC", "2:00", "08:00"),
                               kNoScopes,
                               true,
                               {},
                               "",
                               false,
                               "dm",
                               "",
                               false,
                               false,
                               true},
                    PolicyCase{"quiet_24_00_reads_as_1440",
                               "2024-03-11T23:59:00Z",
                               quiet("UTC", "22:00", "24:00"),
                               kNoScopes,
                               true,
                               {},
                               "",
                               false,
                               "dm",
                               "",
                               false,
                               false,
                               false},
                    PolicyCase{"reminder_passes_dnd",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               kNoScopes,
                               true,
                               {},
                               "",
                               true,
                               "reminder",
                               "",
                               false,
                               false,
                               true},
                    PolicyCase{"reminder_held_by_quiet",
                               "2024-03-11T12:00:00Z",
                               quiet("UTC", "11:00", "13:00"),
                               kNoScopes,
                               true,
                               {},
                               "",
                               true,
                               "reminder",
                               "",
                               false,
                               false,
                               false},
                    PolicyCase{"security_passes_muted_server",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               Json{{"g1", {{"muted_forever", true}, {"level", "none"}}}},
                               true,
                               {},
                               "c1",
                               true,
                               "security",
                               "g1",
                               false,
                               false,
                               true},
                    PolicyCase{"missed_call_passes_dnd",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               kNoScopes,
                               true,
                               {},
                               "",
                               true,
                               "missed_call",
                               "",
                               false,
                               false,
                               true},
                    PolicyCase{"live_switched_off_refuses_mention",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               kNoScopes,
                               false,
                               {},
                               "c1",
                               false,
                               "golive",
                               "g1",
                               true,
                               false,
                               false},
                    PolicyCase{"live_server_switch_off",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               Json{{"g1", {{"notify_golive", false}}}},
                               true,
                               {},
                               "c1",
                               false,
                               "live",
                               "g1",
                               false,
                               false,
                               false},
                    PolicyCase{"live_server_level_none",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               Json{{"g1", {{"level", "none"}}}},
                               true,
                               {},
                               "c1",
                               false,
                               "golive",
                               "g1",
                               true,
                               false,
                               false},
                    PolicyCase{"invite_server_level_none",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               Json{{"g1", {{"level", "none"}}}},
                               true,
                               {},
                               "",
                               false,
                               "invite",
                               "g1",
                               false,
                               false,
                               false},
                    PolicyCase{"dnd_refuses_dm",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               kNoScopes,
                               true,
                               {},
                               "",
                               true,
                               "dm",
                               "",
                               false,
                               false,
                               false},
                    PolicyCase{"dnd_refuses_call",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               kNoScopes,
                               true,
                               {},
                               "",
                               true,
                               "call",
                               "",
                               false,
                               false,
                               false},
                    PolicyCase{"snooze_refuses_message", "2024-03-11T12:00:00Z", Json::object(), kNoScopes, true,
                               "2024-03-11T12:30:00Z", "c1", false, "message", "g1", true, false, false},
                    PolicyCase{"snooze_refuses_sound", "2024-03-11T12:00:00Z", Json::object(), kNoScopes, true,
                               "2024-03-11T12:00:00.001Z", "", false, "sound", "", false, false, false},
                    PolicyCase{"snooze_passes_reminder", "2024-03-11T12:00:00Z", Json::object(), kNoScopes, true,
                               "2024-03-11T12:30:00Z", "", false, "reminder", "", false, false, true},
                    PolicyCase{"snooze_over_passes", "2024-03-11T12:00:00Z", Json::object(), kNoScopes, true,
                               "2024-03-11T12:00:00Z", "c1", false, "message", "g1", false, false, true},
                    PolicyCase{"sound_without_scopes_passes",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               Json{{"g1", {{"level", "none"}}}},
                               true,
                               {},
                               "",
                               false,
                               "sound",
                               "",
                               false,
                               false,
                               true},
                    PolicyCase{"channel_mentions_refuses_plain",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               Json{{"c1", {{"level", "mentions"}}}},
                               true,
                               {},
                               "c1",
                               false,
                               "message",
                               "g1",
                               false,
                               false,
                               false},
                    PolicyCase{"channel_mentions_passes_reply",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               Json{{"c1", {{"level", "mentions"}}}},
                               true,
                               {},
                               "c1",
                               false,
                               "reply",
                               "g1",
                               false,
                               false,
                               true},
                    PolicyCase{"channel_mentions_passes_dm",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               Json{{"c1", {{"level", "mentions"}}}},
                               true,
                               {},
                               "c1",
                               false,
                               "dm",
                               "",
                               false,
                               false,
                               true},
                    PolicyCase{"channel_mentions_passes_mention",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               Json{{"c1", {{"level", "mentions"}}}},
                               true,
                               {},
                               "c1",
                               false,
                               "message",
                               "g1",
                               true,
                               false,
                               true},
                    PolicyCase{"channel_level_wins_over_server",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               Json{{"g1", {{"level", "none"}}}, {"c1", {{"level", "all"}}}},
                               true,
                               {},
                               "c1",
                               false,
                               "message",
                               "g1",
                               false,
                               false,
                               true},
                    PolicyCase{"server_none_without_channel_scope",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               Json{{"g1", {{"level", "none"}}}},
                               true,
                               {},
                               "c1",
                               false,
                               "message",
                               "g1",
                               true,
                               false,
                               false},
                    PolicyCase{"server_muted_forever",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               Json{{"g1", {{"muted_forever", true}}}, {"c1", {{"level", "all"}}}},
                               true,
                               {},
                               "c1",
                               false,
                               "message",
                               "g1",
                               true,
                               false,
                               false},
                    PolicyCase{"channel_muted_until_later",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               Json{{"c1", {{"muted_until", "2024-03-11T13:00:00Z"}}}},
                               true,
                               {},
                               "c1",
                               false,
                               "message",
                               "g1",
                               false,
                               false,
                               false},
                    PolicyCase{"server_muted_until_past_level_all",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               Json{{"g1", {{"muted_until", "2024-03-10T12:00:00Z"}, {"level", "all"}}}},
                               true,
                               {},
                               "c1",
                               false,
                               "message",
                               "g1",
                               false,
                               false,
                               true},
                    PolicyCase{"muted_until_not_a_date_ignored",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               Json{{"g1", {{"muted_until", "tomorrow"}}}},
                               true,
                               {},
                               "c1",
                               false,
                               "message",
                               "g1",
                               false,
                               false,
                               true},
                    PolicyCase{"muted_until_number_ignored",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               Json{{"g1", {{"muted_until", 1}}}},
                               true,
                               {},
                               "c1",
                               false,
                               "message",
                               "g1",
                               false,
                               false,
                               true},
                    PolicyCase{"everyone_suppressed",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               Json{{"g1", {{"suppress_everyone", true}}}},
                               true,
                               {},
                               "c1",
                               false,
                               "message",
                               "g1",
                               false,
                               true,
                               false},
                    PolicyCase{"everyone_suppressed_but_mentioned",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               Json{{"g1", {{"suppress_everyone", true}}}},
                               true,
                               {},
                               "c1",
                               false,
                               "message",
                               "g1",
                               true,
                               true,
                               true},
                    PolicyCase{"everyone_not_suppressed",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               Json{{"g1", {{"suppress_everyone", false}}}},
                               true,
                               {},
                               "c1",
                               false,
                               "message",
                               "g1",
                               false,
                               true,
                               true},
                    PolicyCase{"unknown_level_counts_as_all",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               Json{{"g1", {{"level", 3}}}},
                               true,
                               {},
                               "c1",
                               false,
                               "message",
                               "g1",
                               false,
                               false,
                               true},
                    PolicyCase{"scope_not_a_map_ignored",
                               "2024-03-11T12:00:00Z",
                               Json::object(),
                               Json{{"g1", "none"}},
                               true,
                               {},
                               "c1",
                               false,
                               "message",
                               "g1",
                               false,
                               false,
                               true}));

// A muted_until written without a zone is the local wall time: an hour ahead
// of now in local time is still muted, whatever the machine's zone.
TEST(NotificationPolicyMute, ReadsAZonelessMuteAsLocalTime) {
  // The instant is fixed, but the zone is the machine's own. Both mute times are derived from the
  // clock and converted, so the test holds in any zone.
  FakeClock clock(utc("2024-03-11T12:00:00Z"));
  // 3,600,000 milliseconds are one hour, so this is 13:00 UTC expressed in local wall time.
  const QDateTime later = QDateTime::fromMSecsSinceEpoch(clock.nowMs() + 3'600'000).toLocalTime();
  // One minute before now: a mute that has just run out.
  const QDateTime earlier = QDateTime::fromMSecsSinceEpoch(clock.nowMs() - 60'000).toLocalTime();
  NotificationPolicy policy;
  // The format writes neither an offset nor a Z, and that is the case under test. Read as UTC, the
  // text would be off by the machine's offset, and west of UTC the mute would already look over.
  // The fixed instant has whole seconds, so leaving out the milliseconds loses nothing.
  policy.scopes.insert(QStringLiteral("c1"),
                       Json{{"muted_until", later.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString()}});
  // The guild is empty, so the channel's own scope is the one that refuses. Mention and everyone
  // are left to their defaults.
  EXPECT_FALSE(policy.allows(clock.nowMs(), QStringLiteral("c1"), false, QStringLiteral("message"), QString()));
  // Inserting under the same key replaces the scope; the mute of one hour is gone and does not add
  // to this one.
  policy.scopes.insert(QStringLiteral("c1"),
                       Json{{"muted_until", earlier.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString()}});
  // A mute in the past needs no clearing: the stored text stays and merely stops counting.
  EXPECT_TRUE(policy.allows(clock.nowMs(), QStringLiteral("c1"), false, QStringLiteral("message"), QString()));
}

// The policy follows the clock it is asked with: the same policy refuses
// inside quiet hours and allows once the clock has moved past them.
TEST(NotificationPolicyMute, FollowsTheClock) {
  // One minute before quiet hours begin, so that a single step of the clock crosses the edge.
  FakeClock clock(utc("2024-03-11T21:59:00Z"));
  NotificationPolicy policy;
  // 22:00 to 06:00 runs over midnight, so the last step below also crosses into the next day.
  policy.quietHours = quiet("UTC", "22:00", "06:00");
  // 21:59 is still outside. The policy is asked with the instant as an argument and is not changed
  // between the three questions.
  EXPECT_TRUE(policy.allows(clock.nowMs(), QString(), false, QStringLiteral("dm"), QString()));
  // One minute on, it is 22:00 exactly. The start belongs to the quiet hours, so the same question
  // is now refused.
  clock.advance(60'000);
  EXPECT_FALSE(policy.allows(clock.nowMs(), QString(), false, QStringLiteral("dm"), QString()));
  // Eight hours after 22:00 is 06:00 of the next day, exactly the end. The end does not belong to
  // the quiet hours, so it passes again.
  clock.advance(qint64(8) * 3'600'000);
  EXPECT_TRUE(policy.allows(clock.nowMs(), QString(), false, QStringLiteral("dm"), QString()));
}

// ---- The whole decision ----

TEST(NotificationPolicyGate, AMutedChannelComesBeforeEverything) {
  FakeClock clock(utc("2024-03-11T12:00:00Z"));
  // Without scopes, quiet hours or a snooze, the policy refuses nothing here; the same goes for
  // the default catalogue below. What is refused in this test therefore comes from the list of
  // muted channels.
  NotificationPolicy policy;
  const NotificationCatalogue catalogue;
  // Filled by position: type, channel, guild. The remaining facts keep their defaults until they
  // are set by name.
  NotificationFacts facts{QStringLiteral("mention"), QStringLiteral("c1"), QStringLiteral("g1")};
  facts.messageBound = true;
  // The control: with an empty list the notification passes, so the refusal in the next check has
  // a single cause.
  EXPECT_TRUE(notificationPasses(policy, catalogue, {}, clock.nowMs(), facts));
  // The type is a mention and it is refused all the same. A muted channel has no exception for
  // mentions here, unlike a channel whose level is "mentions".
  EXPECT_FALSE(notificationPasses(policy, catalogue, {QStringLiteral("c1")}, clock.nowMs(), facts));
  // The list is matched against the notification's own channel; muting c2 does nothing to c1.
  EXPECT_TRUE(notificationPasses(policy, catalogue, {QStringLiteral("c2")}, clock.nowMs(), facts));
}

TEST(NotificationPolicyGate, AsksTheCatalogueThenThePolicy) {
  FakeClock clock(utc("2024-03-11T12:00:00Z"));
  NotificationPolicy policy;
  // With this level the policy has something to refuse, so the checks can tell its answer from the
  // catalogue's.
  policy.scopes.insert(QStringLiteral("c1"), Json{{"level", "mentions"}});
  // No mention is set as a fact of its own: that the notification counts as one has to come from
  // the type.
  NotificationFacts facts{QStringLiteral("mention"), QStringLiteral("c1"), QStringLiteral("g1")};
  facts.messageBound = true;
  // The type "mention" counts as a mention for the channel's level.
  EXPECT_TRUE(notificationPasses(policy, {}, {}, clock.nowMs(), facts));
  // The policy would pass this, as the check above shows, so the switch in the catalogue is what
  // refuses. Passing takes the consent of both.
  EXPECT_FALSE(
      notificationPasses(policy, notificationCatalogueFrom(Json{{"mention", false}}), {}, clock.nowMs(), facts));
  // The same facts with another type: no longer a mention, so the channel's level now refuses it
  // while the empty catalogue has no objection.
  facts.type = QStringLiteral("message");
  EXPECT_FALSE(notificationPasses(policy, {}, {}, clock.nowMs(), facts));
  // Stays set for the last check, on top of the channel's level, so that several reasons to refuse
  // apply at once.
  facts.doNotDisturb = true;
  facts.type = QStringLiteral("security");
  // "security" passes "all" switched off in the catalogue as well as do not disturb and the
  // channel's level in the policy. Its exemption has to hold in both places: if either one
  // refused, the whole decision would be a no.
  EXPECT_TRUE(notificationPasses(policy, notificationCatalogueFrom(Json{{"all", false}}), {}, clock.nowMs(), facts));
}

}  // namespace
}  // namespace kivora
