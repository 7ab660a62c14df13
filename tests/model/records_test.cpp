// The records and readers over the service's objects, mistyped ones included:
// one row per case in tests/model/cases/records/*.json. A row names its
// subject ("record"), the map or value it reads ("json"), and the expected
// result of each getter it checks ("expect").
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "support/cases/case_table.h"
#include "model/format_error.h"
#include "model/iso_time.h"
#include "model/records/attachment_sharing_policy.h"
#include "model/records/channel.h"
#include "model/records/chat_attention.h"
#include "model/records/dm_text.h"
#include "model/records/guild.h"
#include "model/records/guild_onboarding.h"
#include "model/records/message.h"
#include "model/records/message_ids.h"
#include "model/records/social_invitation.h"
#include "model/records/user.h"

namespace kivora {
using test::CaseRow;
using test::text;

namespace {

// The result is a JSON array even when the list is empty, so a row expects [] there and not null.
Json texts(const QStringList& list) {
  Json out = Json::array();
  for (const QString& s : list) out.push_back(text(s));
  return out;
}
// Times are compared as UTC text with three digits of milliseconds: 2025-01-01T12:00:00+01:00 must
// stand in a row as "2025-01-01T11:00:00.000Z". An invalid time gives an empty text, not null.
Json time(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs).toStdString(); }
// Null means the record has no time at all, which keeps it apart from a time that is present but
// invalid.
Json time(const std::optional<QDateTime>& t) { return t ? time(*t) : Json(); }
Json numbers(const QList<qint64>& list) {
  Json out = Json::array();
  for (qint64 v : list) out.push_back(v);
  return out;
}

// The clock comes from the row, so results that depend on the current time are the same on every
// run. A "now" that cannot be read falls back to the epoch.
QDateTime nowOf(const Json& row) {
  auto t = parseIsoTime(field(row, "now"));
  return t ? *t : epochUtc();
}

using Getters = std::map<std::string, std::function<Json()>>;

// Each lambda captures by value and so holds its own copy of the user. readRecord passes a
// temporary that is gone before the getter runs, so a capture by reference would dangle.
Getters userGetters(const User& u) {
  return {
      {"id", [=] { return text(u.id()); }},
      {"name", [=] { return text(u.name()); }},
      {"username", [=] { return text(u.username()); }},
      {"avatar", [=] { return text(u.avatar()); }},
      {"bot", [=] { return Json(u.bot()); }},
      {"officialBot", [=] { return Json(u.officialBot()); }},
      {"staff", [=] { return Json(u.staff()); }},
      {"owner", [=] { return Json(u.owner()); }},
      {"gm", [=] { return Json(u.gm()); }},
      {"admin", [=] { return Json(u.admin()); }},
      {"verifiedAdult", [=] { return Json(u.verifiedAdult()); }},
      {"teen", [=] { return Json(u.teen()); }},
      {"needsGuardian", [=] { return Json(u.needsGuardian()); }},
  };
}

// The channel is copied into the lambdas for the same reason as in userGetters. The subtitle also
// depends on the row's "presence", and a channel without a recipient gives null in place of an id.
Getters channelGetters(const Channel& c, const Json& row) {
  return {
      {"id", [=] { return text(c.id()); }},
      {"guildId", [=] { return text(c.guildId()); }},
      {"type", [=] { return text(c.type()); }},
      {"voice", [=] { return Json(c.voice()); }},
      {"stage", [=] { return Json(c.stage()); }},
      {"forum", [=] { return Json(c.forum()); }},
      {"name", [=] { return text(c.name()); }},
      {"topic", [=] { return text(c.topic()); }},
      {"unread", [=] { return Json(c.unread()); }},
      {"recipient", [=] { return c.recipient() ? Json(stringAt(c.recipient()->get(), "id").toStdString()) : Json(); }},
      {"dmSendCode", [=] { return text(c.dmSendCode()); }},
      {"dmSubtitle", [=] { return text(c.dmSubtitle(field(row, "presence"))); }},
  };
}

// Whether a poll has ended depends on the time passed in, while "closed" is the field as it was
// read, so a row can check the two apart.
Json pollJson(const MessagePoll& p, const QDateTime& now) {
  Json options = Json::array();
  for (const PollOption& o : p.options) {
    // Each option is a plain array in the order index, votes, text, emoji, such as [0, 3, "Yes",
    // ""]. Rows rely on that order.
    options.push_back({o.index, o.votes, o.text.toStdString(), o.emoji.toStdString()});
  }
  return {{"question", text(p.question)},
          {"allowMultiple", p.allowMultiple},
          {"closed", p.closed},
          {"isDecision", p.isDecision},
          {"anonymous", p.anonymous},
          {"expiresAt", time(p.expiresAt)},
          {"totalVoters", p.totalVoters},
          {"options", options},
          {"myVotes", numbers(p.myVotes)},
          {"ended", p.ended(now)}};
}

Json threadJson(const ThreadSummary& t) {
  return {{"count", t.count}, {"lastMessageAt", time(t.lastMessageAt)}, {"lastAuthors", texts(t.lastAuthors)}};
}

// The message is compared with a second one built from the row's "previous" map. The tested
// message is the first argument of compareMessageIds, so swapping the two would turn the expected
// sign around.
Getters messageGetters(const Message& m, const Json& row) {
  const QDateTime now = nowOf(row);
  return {
      {"id", [=] { return text(m.id()); }},
      {"channelId", [=] { return text(m.channelId()); }},
      {"content", [=] { return text(m.content()); }},
      {"time", [=] { return time(m.time()); }},
      {"author", [=] { return text(m.author().id()); }},
      {"authorName", [=] { return text(m.author().name()); }},
      {"mentions", [=] { return texts(m.mentions()); }},
      {"threadRootId", [=] { return text(m.threadRootId()); }},
      {"threadReply", [=] { return Json(m.threadReply()); }},
      {"thread", [=] { return m.thread() ? threadJson(*m.thread()) : Json(); }},
      {"poll", [=] { return m.poll() ? pollJson(*m.poll(), now) : Json(); }},
      {"groupsWith", [=] { return Json(m.groupsWith(Message(object(field(row, "previous"))))); }},
      {"compareMessageIds", [=] { return Json(compareMessageIds(m, Message(object(field(row, "previous"))))); }},
  };
}

// Builds the table of getters for the row's subject, then runs the single getter asked for. A new
// subject needs a branch here, and its keys become the names a row may use in "expect".
Json readRecord(const CaseRow& c, const std::string& getter) {
  const Json& row = c.row;
  const std::string subject = string(field(row, "record")).toStdString();
  const Json& json = field(row, "json");
  // The table is declared outside the branches and used after them. Lambdas that need a local of a
  // branch must therefore copy it with [=]; [&] is right only for names of the whole function,
  // such as json and row.
  Getters g;
  // This subject has no record behind it: it calls the free reading functions on the raw value.
  if (subject == "reader") {
    g = {
        {"object", [&] { return object(json); }},
        {"objects", [&] { return Json(objects(json)); }},
        {"string",
         [&] {
           // Without a "fallback" in the row the one-argument call is made, so the function's own
           // default is tested too.
           return field(row, "fallback").is_null() ? text(string(json))
                                                   : text(string(json, string(field(row, "fallback"))));
         }},
        {"whole", [&] { return Json(whole(json)); }},
        {"ids", [&] { return texts(ids(json)); }},
        {"indices", [&] { return numbers(indices(json)); }},
        {"dmPublicText", [&] { return text(dmPublicText(json)); }},
        {"dmUsername", [&] { return text(dmUsername(json)); }},
        {"isoTime", [&] { return time(parseIsoTime(json)); }},
    };
  } else if (subject == "User") {
    g = userGetters(User(object(json)));
  } else if (subject == "Guild") {
    // This local ends with its branch, before the getter is called, so the lambdas below each keep
    // a copy.
    const Guild guild(object(json));
    g = {
        {"id", [=] { return text(guild.id()); }},
        {"name", [=] { return text(guild.name()); }},
        {"channels",
         [=] {
           Json out = Json::array();
           for (const Channel& ch : guild.channels()) out.push_back(text(ch.id()));
           return out;
         }},
        {"fanCommunity", [=] { return Json(guild.fanCommunity()); }},
        {"verifiedOfficial", [=] { return Json(guild.verifiedOfficial()); }},
        {"mandatoryMembership", [=] { return Json(guild.mandatoryMembership()); }},
    };
  } else if (subject == "Channel") {
    // A missing viewer is passed as no value, not as an empty id, so rows can test a channel read
    // without one.
    const Json& viewer = field(row, "viewer");
    g = channelGetters(Channel(object(json), viewer.is_null() ? std::nullopt : std::optional(string(viewer))), row);
  } else if (subject == "Message") {
    g = messageGetters(Message(object(json)), row);
  } else if (subject == "MessagePoll") {
    // The poll is built inside the lambda and from the raw value, with no object() around it, so a
    // row can also hand the constructor something that is not a map.
    g = {{"poll", [&] { return pollJson(MessagePoll(json), nowOf(row)); }}};
  } else if (subject == "ThreadSummary") {
    g = {{"thread", [&] { return threadJson(ThreadSummary(json)); }}};
  } else if (subject == "ChatAttention") {
    // Reading can be refused as a whole. The other getters then give null or an empty list, which
    // a valid value with those parts missing gives as well, so a row about refusal should check
    // "refused".
    const auto a = ChatAttention::fromJson(json);
    g = {
        {"refused", [=] { return Json(!a.has_value()); }},
        {"pendingCount", [=] { return a ? Json(a->pendingCount) : Json(); }},
        {"refreshInterval", [=] { return a && a->refreshInterval ? Json(*a->refreshInterval) : Json(); }},
        {"next", [=] { return a && a->next ? text(a->next->id()) : Json(); }},
        {"announcements",
         [=] {
           Json out = Json::array();
           if (a)
             for (const Message& m : a->announcements) out.push_back(text(m.id()));
           return out;
         }},
    };
  } else if (subject == "SocialInvitation") {
    // "validId" reads the same "json" as a bare text, while the other getters read it as an
    // invitation. A row for it puts the id itself in "json".
    const SocialInvitation inv(json);
    const QDateTime now = nowOf(row);
    g = {
        {"id", [=] { return text(inv.id); }},
        {"kind", [=] { return text(inv.kind); }},
        {"originName", [=] { return text(inv.originName); }},
        {"originKind", [=] { return text(inv.originKind); }},
        {"sender", [=] { return text(inv.sender.id()); }},
        {"expiresAt", [=] { return time(inv.expiresAt); }},
        {"expired", [=] { return Json(inv.expired(now)); }},
        {"validId", [=] { return Json(SocialInvitation::validId(string(json))); }},
    };
  } else if (subject == "GuildOnboarding") {
    // With no onboarding, "enabled" and "answered" are both false and the lists are empty. Only
    // "present" tells that case from an onboarding that is switched off.
    const auto o = GuildOnboarding::from(json);
    g = {
        {"present", [=] { return Json(o.has_value()); }},
        {"enabled", [=] { return Json(o && o->enabled()); }},
        {"answered", [=] { return Json(o && o->answered()); }},
        {"questions",
         [=] {
           Json out = Json::array();
           if (o) {
             for (const OnboardingQuestion& q : o->questions()) {
               // One question is written as id, required, multiple and the number of its options,
               // for example ["q1", true, false, 3].
               out.push_back({text(q.id()), q.required(), q.multiple(), static_cast<int>(q.options().size())});
             }
           }
           return out;
         }},
        {"answers",
         [=] {
           Json out = Json::object();
           if (o)
             for (const auto& [k, v] : o->answers()) out[k.toStdString()] = texts(v);
           return out;
         }},
    };
  } else if (subject == "AttachmentSharingPolicy") {
    g = {
        {"policy",
         [&] {
           // A refused policy becomes {"error": message}, so a row can expect the exact text. Only
           // FormatError is turned into a result; another exception fails the test.
           try {
             const auto p = AttachmentSharingPolicy::fromJson(json);
             return Json{{"byteLimit", p.byteLimit},
                         {"retentionDays", p.retentionDays ? Json(*p.retentionDays) : Json()}};
           } catch (const FormatError& e) {
             return Json{{"error", e.what()}};
           }
         }},
        {"expired", [&] { return Json(attachmentIsExpired(json, nowOf(row))); }},
    };
  } else {
    // The failure is recorded before null is returned, so a misspelt subject fails even in a row
    // that expects null.
    ADD_FAILURE() << "unknown record " << subject;
    return Json();
  }
  auto it = g.find(getter);
  if (it == g.end()) {
    ADD_FAILURE() << "unknown getter " << subject << "." << getter;
    return Json();
  }
  // The getter runs here, while row and json are still alive for the lambdas that hold references
  // to them.
  return it->second();
}

class RecordCase : public testing::TestWithParam<CaseRow> {};

TEST_P(RecordCase, ReadsAsTabled) {
  const CaseRow& c = GetParam();
  // This check comes first so that a broken case file is reported as such and not as a row without
  // expectations.
  ASSERT_FALSE(c.row.contains("unreadable")) << "case file is not a JSON list";
  const Json& expect = field(c.row, "expect");
  // With an empty "expect" the loop below would run zero times and the test would pass without
  // checking a thing.
  ASSERT_TRUE(expect.is_object() && !expect.empty()) << "row expects nothing";
  for (auto it = expect.begin(); it != expect.end(); ++it) {
    // The record is built again for each key, so one getter cannot affect the next, and EXPECT_EQ
    // lets the remaining getters be checked after a mismatch.
    const Json got = readRecord(c, it.key());
    EXPECT_EQ(got, it.value()) << it.key() << ": got " << dumpJson(got) << ", expected " << dumpJson(it.value());
  }
}

// rowName supplies the last part of each test's name, which GoogleTest requires to be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(Records, RecordCase, testing::ValuesIn(kivora::test::loadCases("model", "records")),
                         kivora::test::rowName);

}  // namespace

}  // namespace kivora
