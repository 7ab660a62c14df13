// A status set through REST reaches the user's other sessions and everyone
// who can see the user, and the seeded teen whose guardian turned
// notifications off is told about messages like anyone (her client decides
// not to show them).
#include "support/dev_service_process.h"

#include <gtest/gtest.h>

#include <QWebSocket>
#include <functional>
#include <memory>

#include "support/await.h"

namespace kivora::test {
namespace {

using Json = DevServiceProcess::Json;

// One identified gateway session that keeps every frame it receives.
class Listener {
 public:
  // Blocks until the session is READY or a wait runs out. The handler is connected before the
  // socket opens, so the service's first frame cannot be missed.
  Listener(const QString& url, const std::string& access) {
    QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& m) {
      // Kept in a named variable because the parser reads through iterators into it.
      const QByteArray bytes = m.toUtf8();
      frames.push_back(Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false));
    });
    socket_.open(QUrl(url));
    // The identify frame is sent after the hello has been seen.
    if (!waitFor([](const Json& f) { return f.value("op", "") == "hello"; })) ADD_FAILURE() << "no hello";
    const Json identify = {{"op", "identify"},
                           {"d", {{"token", access}, {"device", {{"platform", "linux"}, {"name", "test"}}}}}};
    socket_.sendTextMessage(QString::fromStdString(identify.dump()));
    if (!event("READY")) ADD_FAILURE() << "no READY";
  }

  // Gives the first matching frame, or nothing when the time runs out. Frames that arrived before
  // the call count too, so a test may look for an event some time after it came.
  std::optional<Json> waitFor(const std::function<bool(const Json&)>& pred, int ms = 5000) {
    std::optional<Json> found;
    waitUntil(
        [&] {
          // The search starts from the oldest frame on each try, so the earliest match wins.
          for (const Json& f : frames)
            if (pred(f)) {
              // Copied out, because a pointer into the vector could become invalid when a later
              // frame makes it grow.
              found = f;
              return true;
            }
          return false;
        },
        ms);
    return found;
  }
  // The first event of type `t` whose data passes `pred`.
  std::optional<Json> event(const char* t, const std::function<bool(const Json&)>& pred = nullptr, int ms = 5000) {
    // The type is compared first, so pred sees the data of matching events alone. A null pred
    // accepts any event of that type.
    return waitFor([&](const Json& f) { return f.value("t", "") == t && (!pred || pred(f["d"])); }, ms);
  }
  // Does not wait. It counts what has arrived so far, so a check for zero means something once a
  // later event has been awaited.
  int count(const char* t) const {
    int n = 0;
    for (const Json& f : frames) n += f.value("t", "") == t ? 1 : 0;
    return n;
  }

  // In order of arrival and never trimmed. It is declared before the socket and therefore
  // destroyed after it, so the handler cannot outlive the vector it appends to.
  std::vector<Json> frames;

 private:
  QWebSocket socket_;
};

// The service is a member, and GoogleTest builds a new fixture for each test, so a status set in
// one test cannot reach the other.
class DevServicePresence : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.started()) << service.error().toStdString(); }
  // Logs in anew on each call, so two calls for one account give two sessions. On failure it
  // records the problem and returns an empty string.
  std::string access(const char* email, const char* password) {
    const Json session = service.login(QString::fromLatin1(email), QString::fromLatin1(password));
    EXPECT_TRUE(session.is_object()) << email;
    return session.is_object() ? session.value("access", std::string()) : std::string();
  }
  // Returned by pointer because the socket inside a Listener can be neither copied nor moved.
  std::unique_ptr<Listener> listen(const std::string& token) {
    return std::make_unique<Listener>(service.gatewayUrl(), token);
  }

  DevServiceProcess service;
};

TEST_F(DevServicePresence, AStatusReachesTheOtherSessionsAndThePeopleWhoSeeTheUser) {
  // Two logins of the same account: the status is set with this token, and the gateway listens
  // with the other.
  const std::string here = access(demo::kEmail, demo::kPassword);
  const std::string elsewhere = access(demo::kEmail, demo::kPassword);
  // All three listeners are READY before the status changes, so they are connected when it is
  // announced.
  auto own = listen(elsewhere);
  auto marina = listen(access(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword));
  auto nina = listen(access(demo::kTeenNinaEmail, demo::kTeenNinaPassword));

  // The status is to last 600 seconds, so the answer has to carry a time at which it ends.
  const Json body = {{"status", "dnd"}, {"duration_seconds", 600}};
  const auto set = service.api("PATCH", QStringLiteral("/users/@me/presence"), &body, QString::fromStdString(here));
  ASSERT_EQ(set.status, 200) << set.body.toStdString();
  ASSERT_TRUE(set.json["presence_expires_at"].is_string());

  const auto settings = own->event("USER_SETTINGS_UPDATE");
  ASSERT_TRUE(settings);
  // The settings event carries the status under two names, and both have to agree.
  EXPECT_EQ((*settings)["d"]["status"], "dnd");
  EXPECT_EQ((*settings)["d"]["presence_status"], "dnd");
  // Compared with the REST answer as text, so both sessions show the same end time.
  EXPECT_EQ((*settings)["d"]["presence_expires_at"], set.json["presence_expires_at"]);
  // Presence events may concern other people as well, so the checks below accept the demo user's
  // alone.
  auto isDemo = [](const Json& d) { return d.value("user_id", "") == demo::kUserId; };
  const auto ownPresence = own->event("PRESENCE_UPDATE", isDemo);
  ASSERT_TRUE(ownPresence);
  EXPECT_EQ((*ownPresence)["d"]["status"], "dnd");
  const auto seen = marina->event("PRESENCE_UPDATE", isDemo);
  ASSERT_TRUE(seen);
  EXPECT_EQ((*seen)["d"]["status"], "dnd");
  // count does not wait, but Marina's presence event has already arrived by now, so the change has
  // been sent out.
  EXPECT_EQ(marina->count("USER_SETTINGS_UPDATE"), 0) << "another person's settings are their own";

  // The next sign-in loads the status the service holds.
  const auto loaded = service.api("GET", QStringLiteral("/users/@me/settings"), nullptr, QString::fromStdString(here));
  EXPECT_EQ(loaded.json["presence_status"], "dnd");
  EXPECT_EQ(loaded.json["status"], "dnd");
  // Waits just 300 ms, since this expects silence and would otherwise use up the full five
  // seconds.
  EXPECT_FALSE(nina->event("PRESENCE_UPDATE", isDemo, 300)) << "Nina cannot see the demo user";
}

// First confirms how the seeded account is set up, then sends it a direct message and expects the
// notification to arrive all the same.
TEST_F(DevServicePresence, TheQuietTeensGuardianAllowsNoNotificationsYetTheServiceStillTellsHer) {
  const std::string teen = access(demo::kTeenNinaEmail, demo::kTeenNinaPassword);
  const auto controls = service.api("GET", QStringLiteral("/family/%1/controls").arg(QLatin1String(demo::kTeenNinaId)),
                                    nullptr, QString::fromStdString(teen));
  ASSERT_EQ(controls.status, 200) << controls.body.toStdString();
  EXPECT_EQ(controls.json["notifications_allowed"], false);
  // Another permission is still granted, so the guardian has turned off notifications and not
  // everything.
  EXPECT_EQ(controls.json["live_allowed"], true);
  const auto me = service.api("GET", QStringLiteral("/users/@me"), nullptr, QString::fromStdString(teen));
  EXPECT_EQ(me.json["age_group"], "teen");
  EXPECT_EQ(me.json["guardian_link"], "linked");

  // Connected before Sofia writes, so the notification reaches a live session.
  auto nina = listen(teen);
  const Json message = {{"content", "are you there?"}};
  const auto sent =
      service.api("POST", QStringLiteral("/channels/%1/messages").arg(QLatin1String(demo::kSofiaNinaDmId)), &message,
                  QString::fromStdString(access(demo::kSofiaEmail, demo::kSofiaPassword)));
  ASSERT_EQ(sent.status, 200) << sent.body.toStdString();
  const auto note = nina->event("NOTIFICATION");
  ASSERT_TRUE(note);
  // The kind and the channel id tell her client that this is a direct message and which
  // conversation it belongs to.
  EXPECT_EQ((*note)["d"]["kind"], "dm");
  EXPECT_EQ((*note)["d"]["channel_id"], demo::kSofiaNinaDmId);
}

}  // namespace
}  // namespace kivora::test
