// What the poll card and the composer's library speak to on the development
// service: a public poll's voters and an anonymous poll that keeps them, the
// library's sounds, categories, favourites view, server and outside items
// and their media, and the server sticker upload with its checks.
#include "support/dev_service_suite.h"

#include <gtest/gtest.h>

namespace kivora::test {
namespace {

using Json = DevServiceProcess::Json;

// Both polls are created in this channel.
constexpr const char* kPollChannel = "300000000000000102";
// The server that receives the sticker uploads.
constexpr const char* kLibraryGuild = "200000000000000001";

// Signs the demo user in before each test and keeps the token and user id that the requests need.
class DevServicePollsAndLibrary : public DevServiceSuite {
 protected:
  void SetUp() override {
    // The base class has to run first, because the login below goes through the service it
    // provides.
    DevServiceSuite::SetUp();
    const Json session = service->login(QString::fromLatin1(demo::kEmail), QString::fromLatin1(demo::kPassword));
    ASSERT_TRUE(session.is_object());
    token = QString::fromStdString(session.value("access", std::string()));
    // The id is asked from the service because a sticker upload must state whose it is, and the
    // voter list is compared with it.
    userId = QString::fromStdString(
        service->api("GET", QStringLiteral("/users/@me"), nullptr, token).json.value("id", std::string()));
    // A fatal failure in SetUp keeps the test body from running, so no test starts without a user
    // id.
    ASSERT_FALSE(userId.isEmpty());
  }
  // Builds a multipart form by hand so that a test can send a wrong owner, a blank name or an
  // oversized file. The file part is labelled s.png and image/png whatever the bytes are.
  DevServiceProcess::Response sticker(const QByteArray& name, const QByteArray& bytes, const QByteArray& expected) {
    // The boundary must not occur inside the uploaded bytes, or the form would be split there.
    const QByteArray boundary = "kivora-sticker-boundary";
    QByteArray form;
    // The two text fields come before the file. In each part a blank line separates the header
    // from the value, and a line break has to precede the next boundary.
    for (const auto& [k, v] : QList<QPair<QByteArray, QByteArray>>{{"name", name}, {"expected_user_id", expected}})
      form += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
    // The file's bytes are appended as they are, and the two dashes after the last boundary close
    // the form.
    form += "--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"s.png\"\r\nContent-Type: image/png\r\n\r\n" +
            bytes + "\r\n--" + boundary + "--\r\n";
    // Sent with raw because the body is not JSON. The path therefore includes /api/v1 and the
    // authorization header is set here, both of which the api calls leave out.
    return service->raw(
        "POST", QStringLiteral("/api/v1/guilds/%1/stickers").arg(kLibraryGuild), form,
        {{"Authorization", "Bearer " + token.toUtf8()}, {"Content-Type", "multipart/form-data; boundary=" + boundary}});
  }
  QString token;
  QString userId;
};

TEST_F(DevServicePollsAndLibrary, APublicPollListsItsVotersAndAnAnonymousOneDoesNot) {
  // Has to say that it is not anonymous, since the poll further down shows what leaving the field
  // out means.
  const Json open = {{"question", "Lunch?"},
                     {"options", Json::array({{{"text", "Soup"}}, {{"text", "Salad"}}})},
                     {"anonymous", false}};
  const DevServiceProcess::Response made =
      service->api("POST", QStringLiteral("/channels/%1/polls").arg(kPollChannel), &open, token);
  ASSERT_EQ(made.status, 200);
  const QString poll = QString::fromStdString(made.json["id"].get<std::string>());
  // A vote lists option numbers, so several could be given. The voter list is expected to return
  // the same array.
  const Json vote = {{"options", {1}}};
  ASSERT_EQ(
      service->api("PUT", QStringLiteral("/channels/%1/polls/%2/votes").arg(kPollChannel, poll), &vote, token).status,
      200);
  const DevServiceProcess::Response voters =
      service->api("GET", QStringLiteral("/channels/%1/polls/%2/voters").arg(kPollChannel, poll), nullptr, token);
  ASSERT_EQ(voters.status, 200);
  ASSERT_EQ(voters.json.size(), 1u);
  EXPECT_EQ(voters.json[0]["options"], Json::array({1}));
  EXPECT_EQ(voters.json[0]["user"]["id"], userId.toStdString());

  // Leaves out "anonymous" and is treated as anonymous, so that is the default.
  const Json hidden = {{"question", "Secret?"}, {"options", Json::array({{{"text", "a"}}, {{"text", "b"}}})}};
  const QString anonymous = QString::fromStdString(
      service->api("POST", QStringLiteral("/channels/%1/polls").arg(kPollChannel), &hidden, token)
          .json["id"]
          .get<std::string>());
  // Refused even for the user who created the poll, and with 403 instead of an empty list.
  EXPECT_EQ(
      service->api("GET", QStringLiteral("/channels/%1/polls/%2/voters").arg(kPollChannel, anonymous), nullptr, token)
          .status,
      403);
}

// Looks for at least one item of each sort instead of fixed positions where it can, so the seeded
// library may grow without breaking the test.
TEST_F(DevServicePollsAndLibrary, TheLibraryHasSoundsCategoriesServerAndOutsideItemsAndTheirMedia) {
  const Json sounds = service->api("GET", QStringLiteral("/media-lib/sounds"), nullptr, token).json;
  ASSERT_GE(sounds["items"].size(), 1u);
  EXPECT_EQ(sounds["items"][0]["kind"], "sound");
  const Json gifs = service->api("GET", QStringLiteral("/media-lib/gifs"), nullptr, token).json;
  EXPECT_TRUE(gifs["categories"].is_array() && !gifs["categories"].empty());
  bool external = false;
  // Both conditions have to hold for the same item: an outside GIF must also name where it comes
  // from.
  for (const Json& g : gifs["items"])
    external = external || (g.value("external", false) && !g.value("attribution", std::string()).empty());
  EXPECT_TRUE(external) << "one GIF of an outside provider";
  const Json stickers = service->api("GET", QStringLiteral("/media-lib/stickers"), nullptr, token).json;
  // Two flags, because the server's sticker and the one with variants may be different items.
  bool server = false, variants = false;
  for (const Json& s : stickers["items"]) {
    server = server || s.contains("guild_id");
    variants = variants || s.contains("variants");
  }
  EXPECT_TRUE(server);
  EXPECT_TRUE(variants);
  // The url already begins with /api/v1, so it is fetched with raw and the token is added by hand.
  const QString url = QString::fromStdString(gifs["items"][0]["url"].get<std::string>());
  ASSERT_TRUE(url.startsWith(QStringLiteral("/api/v1/media-lib/")));
  const DevServiceProcess::Response media =
      service->raw("GET", url, QByteArray(), {{"Authorization", "Bearer " + token.toUtf8()}});
  EXPECT_EQ(media.status, 200);
  // These are the first four bytes of the PNG signature, which shows that image data came back and
  // not a JSON answer.
  EXPECT_TRUE(media.body.startsWith("\x89PNG"));

  const Json favorite = {{"favorite", true}};
  ASSERT_EQ(service->api("PUT", QStringLiteral("/media-lib/items/g2/favorite"), &favorite, token).status, 200);
  const Json favorites = service->api("GET", QStringLiteral("/media-lib/gifs?view=favorites"), nullptr, token).json;
  // Exactly one item, so the view leaves out whatever has not been marked, and nothing was a
  // favourite beforehand.
  ASSERT_EQ(favorites["items"].size(), 1u);
  EXPECT_EQ(favorites["items"][0]["id"], "g2");
}

// Three refused uploads come first, each with a different fault, then one that is approved and one
// held back by a fault setting.
TEST_F(DevServicePollsAndLibrary, AServerStickerIsCheckedThenApprovedOrLeftPending) {
  // The eight signature bytes of a PNG with no image after them, which is enough for the upload to
  // be approved below.
  const QByteArray png("\x89PNG\r\n\x1a\n", 8);
  EXPECT_EQ(sticker("wave", png, "someone-else").status, 401) << "the upload belongs to the caller";
  // A name made of spaces counts as missing.
  EXPECT_EQ(sticker("   ", png, userId.toUtf8()).status, 400);
  // 512 * 1024 = 524288, so this file is one byte over 512 KiB. It is not a PNG either, yet the
  // answer is about its size.
  EXPECT_EQ(sticker("big", QByteArray(524'289, 'x'), userId.toUtf8()).status, 413);
  const DevServiceProcess::Response ok = sticker("wave", png, userId.toUtf8());
  ASSERT_EQ(ok.status, 200);
  EXPECT_EQ(ok.json["moderation"], "approved");
  // An approved sticker must also show up in the library's community category, so the test does
  // not rely on the upload's answer alone.
  const Json community =
      service->api("GET", QStringLiteral("/media-lib/stickers?category=community"), nullptr, token).json;
  bool listed = false;
  for (const Json& s : community["items"]) listed = listed || s["name"] == "wave";
  EXPECT_TRUE(listed);
  // Set last, so that the approved upload above is not affected.
  service->setFaults({{"media_lib.stickers_pending", true}});
  // The upload is still accepted, with its moderation state as the difference.
  EXPECT_EQ(sticker("later", png, userId.toUtf8()).json["moderation"], "pending");
}

}  // namespace
}  // namespace kivora::test
