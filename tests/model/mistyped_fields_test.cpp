// Every reader over every kind of JSON value in every field it reads: no
// getter may throw, and each falls back to its empty value.
#include <gtest/gtest.h>

#include "model/guild_entry.h"
#include "model/links/link_preview_urls.h"
#include "model/permissions.h"
#include "model/records/attachment_sharing_policy.h"
#include "model/records/channel.h"
#include "model/records/chat_attention.h"
#include "model/records/guild.h"
#include "model/records/guild_onboarding.h"
#include "model/records/message.h"
#include "model/records/message_ids.h"
#include "model/records/social_invitation.h"
#include "model/event_text.h"

namespace kivora {

namespace {

// Covers each kind of JSON value along with the extremes of its range. 18446744073709551615 is the
// largest unsigned 64-bit number and does not fit a signed one. The lowest signed value is written
// as a subtraction because its digits alone overflow the literal. 1e308 is beyond any 64-bit
// integer, the date has the right shape but names no real day or hour, and the last object is a
// proper map whose own fields are mistyped.
std::vector<Json> oddValues() {
  return {Json(),
          Json(true),
          Json(false),
          Json(0),
          Json(-1),
          Json(18446744073709551615ull),
          Json(-9223372036854775807ll - 1),
          Json(1e308),
          Json(-0.5),
          Json(""),
          Json("x"),
          Json("\xff\xfe invalid utf-8"),
          Json("2024-02-30T25:61:61Z"),
          Json::array(),
          Json::array({1, "a", nullptr, Json::object()}),
          Json::object(),
          Json::object({{"id", Json::array()}, {"name", Json::object()}, {"flags", "x"}})};
}

// One flat list serves all records, because readAll builds each of them over the same map. A field
// that is not listed here is never given an odd value, so a new field read by a record has to be
// added.
const char* const kKeys[] = {"id",
                             "username",
                             "display_name",
                             "avatar_url",
                             "bot",
                             "flags",
                             "age_group",
                             "guardian_link",
                             "decoration_art",
                             "name",
                             "channels",
                             "fan_community",
                             "features",
                             "verified_official",
                             "official",
                             "mandatory_membership",
                             "guild_id",
                             "type",
                             "topic",
                             "unread",
                             "recipients",
                             "can_send",
                             "dm_send_code",
                             "channel_id",
                             "content",
                             "created_at",
                             "author",
                             "mentions",
                             "thread_root_id",
                             "thread",
                             "poll",
                             "reply_to",
                             "question",
                             "options",
                             "me",
                             "anonymous",
                             "expires_at",
                             "total_voters",
                             "count",
                             "last_authors",
                             "last_message_at",
                             "refresh_in_seconds",
                             "pending_count",
                             "next",
                             "announcements",
                             "origin",
                             "sender",
                             "enabled",
                             "questions",
                             "answers",
                             "answered",
                             "version",
                             "max_file_bytes",
                             "file_retention_days",
                             "legacy",
                             "expired",
                             "expired_at",
                             "permissions",
                             "managed",
                             "role_id",
                             "allow",
                             "deny",
                             "age_restricted",
                             "joined",
                             "private",
                             "joinable",
                             "status_text",
                             "activity",
                             "i18n",
                             "name_base",
                             "description",
                             "description_base",
                             "sensitive"};

// Reads everything a record offers; the results feed a checksum so that no
// call is optimised away.
size_t readAll(const Json& map) {
  // Unsigned on purpose of the sum: a negative term just wraps around, which is well defined,
  // where a signed total could overflow.
  size_t sum = 0;
  // Noon UTC on 1 May 2024, fixed so that the expiry and poll checks take the same branch on every
  // run.
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(1714564800000, Qt::UTC);
  // This user is also the viewer in the access and guild entry calls further down, so a malformed
  // user meets a malformed channel or guild there.
  const User u(map);
  sum += u.id().size() + u.name().size() + u.username().size() + u.avatar().size();
  sum += u.bot() + u.officialBot() + u.staff() + u.owner() + u.gm() + u.admin() + u.verifiedAdult() + u.teen() +
         u.needsGuardian();
  const Guild g(map);
  sum += g.id().size() + g.name().size() + g.channels().size() + g.fanCommunity() + g.verifiedOfficial() +
         g.mandatoryMembership();
  // The channel is read once without a viewer and once as viewer "1", since the viewer is an
  // optional input and both forms must cope with the same broken fields.
  for (const auto& viewer : {std::optional<QString>(), std::optional<QString>(QStringLiteral("1"))}) {
    const Channel c(map, viewer);
    sum += c.id().size() + c.guildId().size() + c.type().size() + c.voice() + c.stage() + c.forum() + c.name().size() +
           c.topic().size() + c.unread() + c.recipient().has_value() + c.dmSendCode().has_value() +
           c.dmSubtitle(map).size();
  }
  const Message m(map);
  // The message is grouped and compared with itself, which runs both comparisons on the odd id,
  // author and time. The + 1 lifts a result of -1 to 0, and % 7 keeps the milliseconds from
  // swamping the sum.
  sum += m.id().size() + m.channelId().size() + m.content().size() + m.time().toMSecsSinceEpoch() % 7 +
         m.author().name().size() + m.mentions().size() + m.threadRootId().has_value() + m.thread().has_value() +
         m.poll().has_value() + m.groupsWith(m) + (compareMessageIds(m, Message(map)) + 1);
  if (m.poll()) sum += m.poll()->ended(now);
  // Built straight over the map as well, so the poll reader meets odd values in its own top-level
  // fields even when the message reports no poll.
  const MessagePoll p(map);
  sum += p.options.size() + p.myVotes.size() + p.ended(now);
  sum += ThreadSummary(map).lastAuthors.size();
  sum += ChatAttention::fromJson(map).has_value();
  const SocialInvitation inv(map);
  sum += inv.expired(now) + SocialInvitation::validId(inv.id);
  // Questions and answers can be read only when from() accepts the map. For the other values the
  // refusal itself is what must not throw.
  if (const auto o = GuildOnboarding::from(map)) {
    for (const auto& q : o->questions()) sum += q.options().size() + q.required() + q.multiple() + q.id().size();
    sum += o->answers().size();
  }
  sum += AttachmentSharingPolicy::read(map).has_value() + attachmentIsExpired(map, now);
  // The "channels" field doubles as the role list here, because the sweep below fills it with one
  // map and one bare value, which is the shape a role reader walks through. The remainder shrinks
  // a 64-bit mask to 0, 1 or 2.
  sum += Permissions::combine(field(map, "channels"), {QStringLiteral("1")}) % 3;
  sum += Permissions::forChannel(field(map, "channels"), {}, field(map, "options")) % 3;
  sum += Permissions::onboardingRoleAllowed(map) + Permissions::accessible(u, map);
  // The user is passed as a non-null pointer in both calls, so the path for a missing user is not
  // taken here; the permission rows can take it with a null "user".
  sum += static_cast<int>(guildEntry(map, &u)) + guildEntryChannel(g, &u, QStringLiteral("1")).has_value();
  sum += eventText(QStringLiteral("ja-JP"), map).name.size();
  sum += linkPreviewBlurred(map, QStringLiteral("blur_strangers"), true, false, m.content());
  return sum;
}

// Crosses each key with 17 values and runs readAll twice per pair: once over a map with the value
// planted at the top and inside nested fields, once over the value itself. The first throw ends
// the test, and the message names the key and value that caused it.
TEST(MistypedFields, EveryKeyWithEveryValueReadsWithoutThrowing) {
  const auto values = oddValues();
  size_t sum = 0;
  for (const char* key : kKeys) {
    for (const Json& value : values) {
      Json map = Json::object();
      map[key] = value;
      // The same value one level down, where records read nested maps.
      map["flags"] = Json::object({{key, value}});
      map["author"] = Json::object({{key, value}});
      map["poll"] = Json::object({{key, value}});
      // The list holds a map with the odd field and then the bare value, so readers that walk a
      // list meet a broken element as well as an element that is no map.
      map["channels"] = Json::array({Json::object({{key, value}}), value});
      ASSERT_NO_THROW(sum += readAll(map)) << key << " = " << dumpJson(value);
      // Here the bare value takes the place of the whole record, so constructors are handed
      // arrays, numbers and strings where they expect a map.
      ASSERT_NO_THROW(sum += readAll(value)) << dumpJson(value);
    }
  }
  // The total has no meaning of its own. Checking it makes the sum observable, which is what keeps
  // the reads above from being dropped.
  EXPECT_GT(sum, 0u);
}

// Every value at the top, where a record is built over something that is no
// map at all: the record reads as empty, exactly like an empty map.
TEST(MistypedFields, ARecordOverANonMapIsAnEmptyRecord) {
  for (const Json& value : oddValues()) {
    // Maps are left out because one of them carries fields of its own and need not read as an
    // empty record.
    if (value.is_object()) continue;
    const User u(value);
    EXPECT_EQ(u.name(), QString()) << dumpJson(value);
    // Without a readable age the user counts as a teen, not as an adult. Code that asks teen()
    // relies on this default when a record is incomplete.
    EXPECT_TRUE(u.teen());
    const Channel c(value);
    // The fallback for a channel type is "text", not an empty string, so an unknown channel is
    // still shown as an ordinary one.
    EXPECT_EQ(c.type(), QStringLiteral("text"));
    EXPECT_FALSE(c.recipient().has_value());
    const Message m(value);
    // A message without a readable time gives 0 milliseconds, the epoch, and not the current time.
    EXPECT_EQ(m.time().toMSecsSinceEpoch(), 0);
    EXPECT_TRUE(m.mentions().isEmpty());
    EXPECT_TRUE(Guild(value).channels().isEmpty());
    // These two readers answer with an empty optional instead of an empty record, so callers can
    // tell "nothing there" from "there, with default values".
    EXPECT_FALSE(GuildOnboarding::from(value).has_value());
    EXPECT_FALSE(AttachmentSharingPolicy::read(value).has_value());
  }
}

}  // namespace

}  // namespace kivora
