// The media server's side of a voice join: the address and a signed access
// token for the channel's room, and the move of a peer-to-peer room there.
#include <gtest/gtest.h>

#include "support/dev_service_process.h"

namespace kivora::test {
namespace {

using Json = DevServiceProcess::Json;

const QString kLoungeRoom = QStringLiteral("300000000000000105");

// Splits a token into header, claims and signature, and decodes the first two from URL-safe
// base64. The signature is only checked for being there, not verified. Without exactly three parts
// it returns null and leaves the header as it was. Parsing does not throw, so bad JSON comes back
// as a discarded value; the callers' is_object() check catches both cases.
Json claimsOf(const QString& token, Json* header) {
  const QList<QByteArray> parts = token.toLatin1().split('.');
  if (parts.size() != 3) return nullptr;
  *header = Json::parse(QByteArray::fromBase64(parts[0], QByteArray::Base64UrlEncoding).toStdString(), nullptr, false);
  EXPECT_FALSE(parts[2].isEmpty()) << "unsigned";
  return Json::parse(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding).toStdString(), nullptr, false);
}

// One process serves the whole suite, and SetUp resets it before every test. That matters for the
// peer room: a membership left from one test would break the 404s another expects before joining.
// Login follows the reset, so the token is made in the state the test runs in.
class DevServiceMediaServer : public testing::Test {
 protected:
  static void SetUpTestSuite() { service = new DevServiceProcess(); }
  static void TearDownTestSuite() {
    delete service;
    service = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(service->started()) << service->error().toStdString();
    service->reset();
    const Json session = service->login(demo::kEmail, demo::kPassword);
    ASSERT_TRUE(session.is_object());
    access = QString::fromStdString(session["access"].get<std::string>());
  }
  // Sends an empty object when no body is given, so these requests always carry JSON.
  DevServiceProcess::Response post(const QString& path, const Json& body = Json::object()) {
    return service->api("POST", path, &body, access);
  }
  static DevServiceProcess* service;
  QString access;
};
// A static member that is not inline needs this one definition outside the class. It stays null
// until SetUpTestSuite creates the process.
DevServiceProcess* DevServiceMediaServer::service = nullptr;

TEST_F(DevServiceMediaServer, AMediaServerJoinCarriesTheAddressAndATokenForTheChannelsRoom) {
  const auto join = post(QStringLiteral("/voice/join"), Json{{"channel_id", kLoungeRoom.toStdString()}});
  ASSERT_EQ(join.status, 200) << join.body.toStdString();
  EXPECT_EQ(join.json["mode"], "sfu");
  // The port is left open, and only the scheme and the local address are compared.
  EXPECT_TRUE(join.json["url"].get<std::string>().starts_with("ws://127.0.0.1:"));
  Json header;
  const Json claims = claimsOf(QString::fromStdString(join.json["token"].get<std::string>()), &header);
  ASSERT_TRUE(claims.is_object());
  EXPECT_EQ(header["alg"], "HS256");
  EXPECT_EQ(claims["sub"], demo::kUserId);
  EXPECT_FALSE(claims["name"].get<std::string>().empty());
  // The room is named by the channel id itself, which ties the token to the channel that was
  // joined.
  EXPECT_EQ(claims["video"]["room"], kLoungeRoom.toStdString());
  EXPECT_EQ(claims["video"]["roomJoin"], true);
  EXPECT_EQ(claims["video"]["canPublish"], true);
  // Shows only that the token's period of validity is not empty; neither time is compared with the
  // clock.
  EXPECT_GT(claims["exp"].get<qint64>(), claims["nbf"].get<qint64>());

  // The same channel and person as above, so p2p alone makes the difference.
  const auto p2p = post(QStringLiteral("/voice/join"), Json{{"channel_id", kLoungeRoom.toStdString()}, {"p2p", true}});
  ASSERT_EQ(p2p.status, 200);
  EXPECT_FALSE(p2p.json.contains("token")) << "a peer room needs no media-server token";
}

TEST_F(DevServiceMediaServer, APeerRoomMovesToTheMediaServerOnlyForItsMembers) {
  // The channel exists, as the join below succeeds. The 404 comes from demo not being in its peer
  // room yet.
  EXPECT_EQ(post(QStringLiteral("/voice/p2p/%1/escalate").arg(kLoungeRoom)).status, 404) << "not in the room yet";
  EXPECT_EQ(post(QStringLiteral("/voice/p2p/%1/sfu-token").arg(kLoungeRoom)).status, 404);
  // An ASSERT, since the requests below, the same two that just got 404, can only succeed once
  // demo is in the room.
  ASSERT_EQ(post(QStringLiteral("/voice/join"), Json{{"channel_id", kLoungeRoom.toStdString()}, {"p2p", true}}).status,
            200);
  const auto escalated = post(QStringLiteral("/voice/p2p/%1/escalate").arg(kLoungeRoom));
  ASSERT_EQ(escalated.status, 200);
  EXPECT_EQ(escalated.json["mode"], "sfu");
  // Escalating answers with the mode, and the token is fetched separately afterwards.
  const auto token = post(QStringLiteral("/voice/p2p/%1/sfu-token").arg(kLoungeRoom));
  ASSERT_EQ(token.status, 200) << token.body.toStdString();
  EXPECT_TRUE(token.json["limits"].is_object());
  Json header;
  const Json claims = claimsOf(QString::fromStdString(token.json["token"].get<std::string>()), &header);
  ASSERT_TRUE(claims.is_object());
  EXPECT_EQ(claims["video"]["room"], kLoungeRoom.toStdString());
  // Goes past post(), which would add demo's token. The room exists and has just served a token,
  // so the 401 is about the missing login alone.
  const auto anonymous = service->api("POST", QStringLiteral("/voice/p2p/%1/sfu-token").arg(kLoungeRoom));
  EXPECT_EQ(anonymous.status, 401);
}

}  // namespace
}  // namespace kivora::test
