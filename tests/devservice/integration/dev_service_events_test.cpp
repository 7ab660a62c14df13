// The guild events, interest and the calendar feed as the events calendar
// calls them, against the real service: the seeded calendar, names in the
// caller's language, changes only with the events permission (0x8000),
// interest per person, and a feed token that rotates on request.
#include "support/dev_service_process.h"
#include "devservice/integration/gateway_client.h"

#include <gtest/gtest.h>
#include <memory>

namespace kivora::test {
namespace {

using Json = DevServiceProcess::Json;

constexpr const char* kEventsGuild = "200000000000000001";  // demo owns it; marina moderates; tomas is a member

// gtest builds a new fixture object for each test, so each test constructs its own
// DevServiceProcess and starts from the seeded calendar. An event created or marked in one test is
// not there in the next.
class DevServiceEvents : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to talk to a
    // service that did not start.
    ASSERT_TRUE(service.started()) << service.error().toStdString();
    demo = bearer(demo::kEmail, demo::kPassword);
    marina = bearer(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword);
    tomas = bearer(demo::kFriendTomasEmail, demo::kFriendTomasPassword);
  }
  // A login that gives no object, or one without an access value, returns an empty string and
  // reports nothing here. It shows up later, when a request made with that string gets an
  // unexpected status.
  QString bearer(const char* email, const char* password) {
    const Json session = service.login(QString::fromLatin1(email), QString::fromLatin1(password));
    return session.is_object() ? QString::fromStdString(session.value("access", std::string())) : QString();
  }
  // Passing nullptr makes a null Json, which is forwarded as a null pointer, meaning no body.
  // Json::object() is not null, so it is sent as an empty object; the feed tests use both forms.
  // The path leaves out "/api/v1", which list() has to write out.
  DevServiceProcess::Response call(const char* method, const QString& path, const Json& body, const QString& who) {
    return service.api(method, path, body.is_null() ? nullptr : &body, who);
  }
  // Goes through request() because it must set Accept-Language itself, and so also builds the
  // Authorization header by hand.
  Json list(const QString& who, const QByteArray& language) {
    return service
        .request("GET", QStringLiteral("/api/v1/guilds/%1/events").arg(QLatin1String(kEventsGuild)), nullptr,
                 {{"Authorization", "Bearer " + who.toUtf8()}, {"Accept-Language", language}})
        .json;
  }
  // Connected as `access`, identified and READY.
  std::unique_ptr<GatewayClient> listening(const QString& access) {
    // The order is fixed: the service speaks first with hello, then the client identifies, then
    // READY follows. An event caused after this returns finds the listener already in place.
    auto client = std::make_unique<GatewayClient>(service.gatewayUrl());
    // EXPECT is used because the ASSERT macros need a function that returns void. The client is
    // therefore returned even when a step failed.
    EXPECT_TRUE(client->waitForOp("hello"));
    client->send({{"op", "identify"},
                  {"d", {{"token", access.toStdString()}, {"device", {{"platform", "linux"}, {"name", "test"}}}}}});
    EXPECT_TRUE(client->waitForEvent("READY"));
    return client;
  }
  // Matches on name_base, which stays "Late league" while name is translated. The result points
  // into the list passed in, so that list must outlive it. A temporary list is good only until the
  // end of the same full expression. No match gives nullptr.
  static const Json* byName(const Json& events, const std::string& base) {
    for (const Json& e : events)
      if (e.value("name_base", std::string()) == base) return &e;
    return nullptr;
  }

  DevServiceProcess service;
  QString demo, marina, tomas;
};

TEST_F(DevServiceEvents, TheSeededCalendarHasThirtyEventsNamedInTheCallersLanguage) {
  const Json en = list(tomas, "en-US,en;q=0.8");
  ASSERT_TRUE(en.is_array());
  // The count belongs to the seed, so adding or removing a seeded event means changing this number
  // too.
  EXPECT_EQ(en.size(), 30u);
  const Json* late = byName(en, "Late league");
  ASSERT_NE(late, nullptr);
  EXPECT_EQ((*late)["rrule"], "FREQ=WEEKLY;BYDAY=TU");
  EXPECT_NE(byName(en, "Month-end raid"), nullptr);
  const Json* sprint = byName(en, "Daily quest sprint");
  ASSERT_NE(sprint, nullptr);
  EXPECT_EQ((*sprint)["exdates"].size(), 2u);
  const Json pt = list(tomas, "pt-BR");
  // The lookup still uses the English base name; only the displayed name follows Accept-Language.
  EXPECT_EQ((*byName(pt, "Late league"))["name"], "Liga da madrugada");
  EXPECT_EQ((*byName(list(tomas, "ja"), "Late league"))["name"], "深夜リーグ");
}

TEST_F(DevServiceEvents, OnlyMembersWithTheEventsPermissionChangeEventsAndMembersHearOfIt) {
  // 7 January 2030 is a Monday, so the start agrees with BYDAY=MO. The excluded date is the next
  // Monday at the same hour, which is the second occurrence of the series.
  const Json made = {{"name", "Raid"}, {"starts_at", "2030-01-07T22:00:00.000Z"}, {"ends_at", "2030-01-07T23:00:00.000Z"},
                     {"rrule", "FREQ=WEEKLY;BYDAY=MO"}, {"exdates", Json::array({"2030-01-14T22:00:00.000Z"})}};
  const QString path = QStringLiteral("/guilds/%1/events").arg(QLatin1String(kEventsGuild));
  const auto refused = call("POST", path, made, tomas);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.json["error"].value("code", std::string()), "forbidden");

  // Connects before the event is made, so the announcement arrives on a live connection. The
  // listener is tomas, who may not create events but must still be told of them.
  const auto member = listening(tomas);
  const auto created = call("POST", path, made, marina);
  ASSERT_EQ(created.status, 200) << created.body.toStdString();
  const std::string id = created.json["id"];
  const auto heard = member->waitForEvent("GUILD_EVENT_CREATE");
  ASSERT_TRUE(heard) << "the members hear of a new event";
  EXPECT_EQ((*heard)["d"]["id"], id);
  EXPECT_EQ((*heard)["d"]["guild_id"], kEventsGuild);
  EXPECT_EQ(created.json["rrule"], "FREQ=WEEKLY;BYDAY=MO");
  const QString eventPath = QStringLiteral("/events/") + QString::fromStdString(id);
  EXPECT_EQ(call("PATCH", eventPath, {{"name", "Big raid"}}, tomas).status, 403);
  // The owner edits an event that marina made, so the right to edit does not hang on authorship.
  // The explicit null takes the weekly rule away, and the answer shows rrule as null.
  const auto patched = call("PATCH", eventPath, {{"name", "Big raid"}, {"rrule", nullptr}}, demo);
  ASSERT_EQ(patched.status, 200);
  EXPECT_EQ(patched.json["name"], "Big raid");
  EXPECT_TRUE(patched.json["rrule"].is_null());
  // Sent by demo, who may create events, so the 400 comes from the missing start and not from a
  // missing permission.
  EXPECT_EQ(call("POST", path, {{"name", "No start"}}, demo).status, 400);
  // The refused delete comes first, and the 204 on the next line shows that it left the event in
  // place.
  EXPECT_EQ(call("DELETE", eventPath, nullptr, tomas).status, 403);
  EXPECT_EQ(call("DELETE", eventPath, nullptr, demo).status, 204);
  const auto removed = member->waitForEvent("GUILD_EVENT_DELETE");
  ASSERT_TRUE(removed);
  EXPECT_EQ((*removed)["d"]["id"], id);
  // Even the owner gets 404 once the event is gone, not 403.
  EXPECT_EQ(call("PATCH", eventPath, {{"name", "gone"}}, demo).status, 404);
}

TEST_F(DevServiceEvents, InterestIsEachPersonsOwn) {
  const Json events = list(tomas, "en");
  ASSERT_FALSE(events.empty());
  // The later checks read element 0 of freshly fetched lists, so they rely on the order being the
  // same between calls and between callers.
  const std::string id = events[0]["id"];
  const QString path = QStringLiteral("/events/%1/interest").arg(QString::fromStdString(id));
  const auto marked = call("PUT", path, nullptr, tomas);
  ASSERT_EQ(marked.status, 200) << marked.body.toStdString();
  EXPECT_EQ(marked.json["interested"], true);
  EXPECT_EQ(list(tomas, "en")[0]["interested"], true);
  EXPECT_EQ(list(marina, "en")[0]["interested"], false);
  // The flag is personal but the count is shared: marina sees interested as false and still counts
  // the one mark tomas made.
  EXPECT_EQ(list(marina, "en")[0]["interest_count"], 1);
  EXPECT_EQ(call("DELETE", path, nullptr, tomas).json["interested"], false);
}

TEST_F(DevServiceEvents, TheFeedKeepsItsTokenUntilRotated) {
  const QString path = QStringLiteral("/guilds/%1/calendar-feed").arg(QLatin1String(kEventsGuild));
  const auto first = call("POST", path, Json::object(), tomas);
  ASSERT_EQ(first.status, 200) << first.body.toStdString();
  const std::string url = first.json["url"];
  // rfind with position 0 can match only at the very start, so a result of 0 means the address
  // begins with the scheme.
  EXPECT_EQ(url.rfind("webcal://", 0), 0u) << url;
  EXPECT_NE(url.find(".ics"), std::string::npos);
  // Asking again without rotating hands back the same address, so a calendar that already
  // subscribes keeps working.
  EXPECT_EQ(call("POST", path, Json::object(), tomas).json["url"], url);
  const auto rotated = call("POST", path, {{"rotate", "1"}}, tomas);
  EXPECT_NE(rotated.json["url"], url);
  EXPECT_EQ(call("DELETE", path, nullptr, tomas).status, 204);
  // Deleting the feed retires its address: the next POST makes a new one and does not bring the
  // rotated one back.
  EXPECT_NE(call("POST", path, Json::object(), tomas).json["url"], rotated.json["url"]);
}

TEST_F(DevServiceEvents, TheReminderIsKeptWithTheInterestAndEditingIsOffered) {
  const Json events = list(tomas, "en");
  ASSERT_FALSE(events.empty());
  const std::string id = events[0]["id"];
  const QString path = QStringLiteral("/events/%1/interest").arg(QString::fromStdString(id));
  ASSERT_EQ(call("PUT", path, Json{{"remind_minutes", 60}}, tomas).status, 200);
  EXPECT_EQ(list(tomas, "en")[0]["remind_minutes"], 60);
  // The reminder belongs to the person who set it, so marina reads 0 while tomas reads 60.
  EXPECT_EQ(list(marina, "en")[0]["remind_minutes"], 0);
  // Withdrawing interest also drops the reminder, which goes from 60 back to 0 on the next read.
  call("DELETE", path, nullptr, tomas);
  EXPECT_EQ(list(tomas, "en")[0]["remind_minutes"], 0);
  // can_edit is worked out for the caller: the same event is false for the plain member and true
  // for the moderator and the owner.
  EXPECT_EQ(list(tomas, "en")[0]["can_edit"], false);
  EXPECT_EQ(list(marina, "en")[0]["can_edit"], true);
  EXPECT_EQ(list(demo, "en")[0]["can_edit"], true);
}

TEST_F(DevServiceEvents, TheFeedRotatesOnTheQueryAndOffersSubscribeLinks) {
  const QString path = QStringLiteral("/guilds/%1/calendar-feed").arg(QLatin1String(kEventsGuild));
  const auto first = call("POST", path, nullptr, tomas);
  ASSERT_EQ(first.status, 200) << first.body.toStdString();
  EXPECT_EQ(first.json["google_subscribe"].get<std::string>().rfind("https://", 0), 0u);
  EXPECT_EQ(first.json["outlook_subscribe"].get<std::string>().rfind("https://", 0), 0u);
  // Here the wish to rotate travels in the query with no body at all; the test above sends it as a
  // body field. Both must lead to a new address.
  const auto rotated = call("POST", path + QStringLiteral("?rotate=1"), nullptr, tomas);
  ASSERT_EQ(rotated.status, 200) << rotated.body.toStdString();
  EXPECT_NE(rotated.json["url"], first.json["url"]);
}

}  // namespace
}  // namespace kivora::test
