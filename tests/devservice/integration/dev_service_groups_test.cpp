// Group conversation settings, invite links and library items against the
// real service: only admins change a group, every change reaches its
// recipients, a made invite is accepted like a seeded one, and library items
// can be reported, removed by the server's moderators, or made unavailable.
#include "support/dev_service_process.h"

#include <gtest/gtest.h>

namespace kivora::test {
namespace {

using Json = DevServiceProcess::Json;

// Seeded ids the tests rely on: the group's membership decides who may do what, and the channel is
// the one the sticker message is posted to. The group id goes into group() for paths and into
// groupAs() for finding the conversation.
constexpr const char* kGroup = "300000000000000902";  // demo owns it; marina and tomas are in it
constexpr const char* kGroupsLounge = "200000000000000001";
constexpr const char* kGroupsLoungeGeneral = "300000000000000102";

// Each test gets its own DevServiceProcess, as googletest builds a new fixture object per test.
// Renames, admins, members and faults set by one test are therefore not there for the next. SetUp
// logs three people in, and the tests differ mainly in whose token they pass to call().
class DevServiceGroups : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.started()) << service.error().toStdString();
    demo = bearer(demo::kEmail, demo::kPassword);
    marina = bearer(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword);
    tomas = bearer(demo::kFriendTomasEmail, demo::kFriendTomasPassword);
  }
  // Returns the access token of a fresh login. A failed login is recorded with EXPECT, since
  // ASSERT cannot be used in a function that returns a value, and the empty string then stands in
  // for the token.
  QString bearer(const char* email, const char* password) {
    const Json session = service.login(QString::fromLatin1(email), QString::fromLatin1(password));
    EXPECT_TRUE(session.is_object()) << email;
    return session.is_object() ? QString::fromStdString(session.value("access", std::string())) : QString();
  }
  DevServiceProcess::Response call(const char* method, const QString& path, const Json& body, const QString& who) {
    // A null Json means no body is sent, so callers can pass nullptr. An object with a null
    // member, such as the one that clears the icon, is not null itself and is still sent.
    return service.api(method, path, body.is_null() ? nullptr : &body, who);
  }
  static QString group(const char* rest = "") {
    return QStringLiteral("/dms/groups/%1%2").arg(QLatin1String(kGroup), QLatin1String(rest));
  }
  // Finds the group in the person's own conversation list, so the result is that person's view:
  // group_admin differs between callers. It is a null Json when the list does not hold the group.
  Json groupAs(const QString& who) {
    const auto dms = call("GET", QStringLiteral("/dms"), nullptr, who);
    for (const Json& d : dms.json)
      if (d.value("id", std::string()) == kGroup) return d;
    return Json();
  }
  // Needs a group object that has recipients, because the const operator[] does not add a missing
  // key.
  static bool hasRecipient(const Json& g, const char* id) {
    for (const Json& r : g["recipients"])
      if (r.value("id", std::string()) == id) return true;
    return false;
  }

  DevServiceProcess service;
  QString demo, marina, tomas;
};

TEST_F(DevServiceGroups, OnlyAdminsChangeTheGroupAndAdminsAreToldAsSuch) {
  EXPECT_EQ(groupAs(demo)["group_admin"], true) << "the owner";
  EXPECT_EQ(groupAs(marina)["group_admin"], false);
  // A member who is no admin gets 403. Someone outside the group gets 404 for the same request, as
  // the leave test shows.
  EXPECT_EQ(call("PATCH", group(), {{"name", "Taken over"}}, marina).status, 403);
  const auto renamed = call("PATCH", group(), {{"name", "  Crew  "}}, demo);
  ASSERT_EQ(renamed.status, 200) << renamed.body.toStdString();
  // Demo sent the name with two spaces on each side. Reading it back through marina's list shows
  // both that it was trimmed and that the change reached another member.
  EXPECT_EQ(groupAs(marina)["name"], "Crew");
  // Three spaces trim down to nothing, and an empty name is refused.
  EXPECT_EQ(call("PATCH", group(), {{"name", "   "}}, demo).status, 400);

  // Marina has to be made an admin before the icon requests below, which she sends herself and
  // which would otherwise be refused like her rename.
  EXPECT_EQ(call("PUT", group("/admins/") + QLatin1String(demo::kFriendMarinaId), nullptr, demo).status, 204);
  EXPECT_EQ(groupAs(marina)["group_admin"], true);
  EXPECT_EQ(call("PUT", group("/admins/100000000000000005"), nullptr, demo).status, 404) << "not in the group";

  const auto icon = call("PATCH", group(), {{"icon_id", "att-9"}}, marina);
  ASSERT_EQ(icon.status, 200);
  // The id sent is turned into a path: att-9 becomes /api/v1/attachments/att-9/content.
  EXPECT_EQ(icon.json["icon_url"], "/api/v1/attachments/att-9/content");
  // A null id takes the icon away, and the reply then holds an empty string rather than null.
  EXPECT_EQ(call("PATCH", group(), {{"icon_id", nullptr}}, marina).json["icon_url"], "");
  EXPECT_EQ(call("PATCH", group(), {{"icon_id", 5}}, marina).status, 400);
}

TEST_F(DevServiceGroups, AMemberLeavesAndComesBackThroughAMadeInvite) {
  EXPECT_EQ(call("POST", group("/invite"), nullptr, tomas).status, 403) << "tomas is no admin";
  const auto made = call("POST", group("/invite"), nullptr, demo);
  ASSERT_EQ(made.status, 200) << made.body.toStdString();
  const std::string code = made.json.value("code", std::string());
  EXPECT_EQ(code.size(), 43u);
  // Tomas is in the group from the start, so he must leave first. Without that the last check
  // would hold even if accepting the invite did nothing.
  EXPECT_EQ(call("POST", group("/leave"), nullptr, tomas).status, 204);
  EXPECT_FALSE(hasRecipient(groupAs(demo), demo::kFriendTomasId));
  EXPECT_EQ(call("PATCH", group(), {{"name", "x"}}, tomas).status, 404) << "no longer in it";
  // Tomas accepts with his own token as an outsider, using the code demo made while he was still a
  // member.
  const auto back =
      call("POST", QStringLiteral("/dms/group-invites/%1/accept").arg(QString::fromStdString(code)), nullptr, tomas);
  ASSERT_EQ(back.status, 200) << back.body.toStdString();
  EXPECT_TRUE(hasRecipient(groupAs(demo), demo::kFriendTomasId));
}

TEST_F(DevServiceGroups, AdminsAddKnownUsersOnly) {
  // The list is well formed but names nobody known, while the next request sends a string where a
  // list belongs. Both are 400.
  EXPECT_EQ(call("POST", group("/members"), {{"recipients", Json::array({"999"})}}, demo).status, 400);
  EXPECT_EQ(call("POST", group("/members"), {{"recipients", "x"}}, demo).status, 400);
  const auto added = call("POST", group("/members"), {{"recipients", Json::array({demo::kSofiaId})}}, demo);
  ASSERT_EQ(added.status, 200) << added.body.toStdString();
  // The reply is the changed group itself, so the new recipient is looked up there without another
  // read.
  EXPECT_TRUE(hasRecipient(added.json, demo::kSofiaId));
}

TEST_F(DevServiceGroups, LibraryItemsAreReportedRemovedOrMadeUnavailable) {
  EXPECT_EQ(call("POST", QStringLiteral("/media-lib/items/s1/report"), {{"reason", "  "}}, demo).status, 400);
  EXPECT_EQ(call("POST", QStringLiteral("/media-lib/items/s1/report"), {{"reason", "spam"}, {"message_id", "1"}}, demo)
                .status,
            204);
  const QString sticker = QStringLiteral("/guilds/%1/stickers/s1").arg(QLatin1String(kGroupsLounge));
  // Tomas gets 403 for the same sticker that gives demo 404 just below, so the right to delete is
  // decided before the sticker is looked for.
  const auto refused = call("DELETE", sticker, nullptr, tomas);
  EXPECT_EQ(refused.status, 403) << "no server-settings or time-out right: " << refused.body.toStdString();
  // This must come before the message below is sent, since from then on a message does carry s1.
  EXPECT_EQ(call("DELETE", sticker, nullptr, demo).status, 404) << "no message carries it";

  const QString messages = QStringLiteral("/channels/%1/messages").arg(QLatin1String(kGroupsLoungeGeneral));
  // Empty content is accepted here because the message carries a library item.
  const auto sent = call("POST", messages, {{"content", ""}, {"library_id", "s1"}, {"type", "sticker"}}, demo);
  ASSERT_EQ(sent.status, 200) << sent.body.toStdString();
  // The fault is set after sending, so the message already exists when its item becomes
  // unavailable. The check is about how an old message is shown, not about whether it can be sent.
  service.setFaults({{"library.unavailable", "s1"}});
  const auto page = call("GET", messages, nullptr, demo);
  // Without this flag a page that lacks the message would pass, as the expectation inside the loop
  // would not run.
  bool seen = false;
  for (const Json& m : page.json)
    if (m["id"] == sent.json["id"]) {
      seen = true;
      EXPECT_EQ(m["library"]["unavailable"], true);
    }
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace kivora::test
