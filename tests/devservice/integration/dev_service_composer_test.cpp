// What the composer speaks to on the development service: the attachment
// policy with its photo-editor answer and its legacy and invalid shapes, a
// multipart upload checked against the account that picked the file, a send
// whose attachment ids become the uploaded files, the link refusal, and the
// typing styles (own style with its revision, batches, the style id on
// TYPING_START).
#include "support/dev_service_suite.h"

#include <gtest/gtest.h>

namespace kivora::test {
namespace {

using Json = DevServiceProcess::Json;

// The tests need one channel of each kind: the policy answers false for the public photo editor in
// kGeneral and true in kNewsChat.
constexpr const char* kGeneral = "300000000000000102";
constexpr const char* kNewsChat = "300000000000000302";

// Signs demo in before each test and keeps the access token, which both the plain calls and the
// uploads use.
class DevServiceComposer : public DevServiceSuite {
 protected:
  void SetUp() override {
    // Runs first because the service used for the login belongs to the base class.
    DevServiceSuite::SetUp();
    const Json session = service->login(QString::fromLatin1(demo::kEmail), QString::fromLatin1(demo::kPassword));
    ASSERT_TRUE(session.is_object());
    token = QString::fromStdString(session.value("access", std::string()));
  }
  // Builds the multipart form by hand, the text fields first and the file last. It sends the form
  // with raw(), so it has to spell out the full path and set the authorization header itself.
  DevServiceProcess::Response upload(const QString& channel, const QByteArray& name, const QByteArray& bytes,
                                     const QList<QPair<QByteArray, QByteArray>>& fields) {
    // The boundary must not occur in the file's bytes, or the form would be cut there. The tests
    // send just runs of one letter or nothing.
    const QByteArray boundary = "kivora-test-boundary";
    QByteArray form;
    for (const auto& [k, v] : fields)
      form += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
    // The empty line after the headers marks where the content starts. Two more dashes after the
    // last boundary end the form.
    form += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
            "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
    return service->raw(
        "POST", QStringLiteral("/api/v1/channels/%1/attachments").arg(channel), form,
        {{"Authorization", "Bearer " + token.toUtf8()}, {"Content-Type", "multipart/form-data; boundary=" + boundary}});
  }
  QString token;
};

TEST_F(DevServiceComposer, ThePolicyAnswersThePhotoEditorPerChannel) {
  DevServiceProcess::Response plain = service->api("GET", QStringLiteral("/attachments/policy"), nullptr, token);
  ASSERT_EQ(plain.status, 200);
  EXPECT_EQ(plain.json["version"], 1);
  // 26214400 is 25 * 1024 * 1024, so 25 MiB.
  EXPECT_EQ(plain.json["max_file_bytes"], 26214400);
  EXPECT_EQ(plain.json["file_retention_days"], 30);
  EXPECT_FALSE(plain.json.contains("photo_editor_public")) << "only for a named channel";
  // False and absent mean different things: without a channel the key is left out, and with one it
  // is there even when the answer is no.
  EXPECT_EQ(service->api("GET", QStringLiteral("/attachments/policy?channel_id=%1").arg(kGeneral), nullptr, token)
                .json["photo_editor_public"],
            false);
  EXPECT_EQ(service->api("GET", QStringLiteral("/attachments/policy?channel_id=%1").arg(kNewsChat), nullptr, token)
                .json["photo_editor_public"],
            true)
      << "an official server's text channel";
  // From here the same request gets odd replies: the legacy shape lacks the retention days, and
  // the invalid one sends the size limit as text. Both come after the normal checks because the
  // knob changes what the service answers.
  service->setFaults({{"attachments.policy", "legacy"}});
  const Json legacy = service->api("GET", QStringLiteral("/attachments/policy"), nullptr, token).json;
  EXPECT_FALSE(legacy.contains("file_retention_days"));
  EXPECT_EQ(legacy["legacy"], true);
  service->setFaults({{"attachments.policy", "invalid"}});
  EXPECT_TRUE(
      service->api("GET", QStringLiteral("/attachments/policy"), nullptr, token).json["max_file_bytes"].is_string());
}

TEST_F(DevServiceComposer, AnUploadBecomesTheAttachmentOfTheNextSend) {
  // 5 MiB is chosen to lie above the 4 MiB cap on other bodies and below the policy's 25 MiB. The
  // expected user is the one whose token is sent, so that check passes.
  const DevServiceProcess::Response up =
      upload(QString::fromLatin1(kGeneral), "notes.pdf", QByteArray(qsizetype(5) * 1024 * 1024, 'n'),
             {{"expected_user_id", demo::kUserId}});
  ASSERT_EQ(up.status, 200) << up.body.left(300).toStdString();
  EXPECT_EQ(up.json["filename"], "notes.pdf");
  EXPECT_EQ(up.json["size"], 5 * 1024 * 1024) << "the 4 MiB body cap is lifted for uploads";
  const std::string id = up.json["id"];
  // The content may be empty here because the message has an attachment. The id ties the earlier
  // upload to this send.
  const Json send = {{"content", ""}, {"attachment_ids", Json::array({id})}, {"nonce", "1-2"}};
  const DevServiceProcess::Response sent =
      service->api("POST", QStringLiteral("/channels/%1/messages").arg(kGeneral), &send, token);
  ASSERT_EQ(sent.status, 200) << sent.body.toStdString();
  ASSERT_EQ(sent.json["attachments"].size(), 1u);
  EXPECT_EQ(sent.json["attachments"][0]["filename"], "notes.pdf");
  // mid(7) drops the seven characters of "/api/v1", which upload() spells out for raw() and the
  // paths given to api() leave out. A prefix of another length would need another number here.
  const DevServiceProcess::Response content = service->api(
      "GET", QString::fromStdString(sent.json["attachments"][0]["url"].get<std::string>()).mid(7), nullptr, token);
  EXPECT_EQ(content.status, 200);
  EXPECT_EQ(content.body.size(), 5 * 1024 * 1024);
}

TEST_F(DevServiceComposer, AnUploadForAnotherAccountOrAPrivatePhotoIsRefused) {
  // The token is demo's but the field names Marina. This stands for a file that was picked under
  // one account and sent after a switch to another.
  EXPECT_EQ(upload(QString::fromLatin1(kGeneral), "a.pdf", "x", {{"expected_user_id", demo::kFriendMarinaId}})
                .json["error"]["code"],
            "session_changed");
  EXPECT_EQ(upload(QString::fromLatin1(kGeneral), "a.jpg", "x", {{"photo_editor", "hd"}}).json["error"]["code"],
            "photo_editor_private");
  // The same kind of upload that kGeneral just refused goes through here, so it is the channel
  // that decides.
  const DevServiceProcess::Response news =
      upload(QString::fromLatin1(kNewsChat), "a.jpg", "x", {{"photo_editor", "hd"}});
  EXPECT_EQ(news.status, 200) << news.body.toStdString();
  EXPECT_EQ(news.json["moderation"], "approved");
  // The knob changes the moderation result; the reply still carries it in the same field, so a
  // client has to read it there.
  service->setFaults({{"attachments.moderation", "rejected"}});
  EXPECT_EQ(upload(QString::fromLatin1(kNewsChat), "b.jpg", "x", {{"photo_editor", "standard"}}).json["moderation"],
            "rejected");
  // No photo editor field is sent, so the refusal comes from the file having no bytes.
  EXPECT_EQ(upload(QString::fromLatin1(kGeneral), "empty.txt", "", {}).status, 400);
}

TEST_F(DevServiceComposer, TheLinkKnobRefusesALink) {
  service->setFaults({{"messages.link_forbidden", true}});
  const Json link = {{"content", "look https://example.test"}};
  EXPECT_EQ(
      service->api("POST", QStringLiteral("/channels/%1/messages").arg(kGeneral), &link, token).json["error"]["code"],
      "link_forbidden");
  // The knob is still on for this send, which shows that it stops links and not every message.
  const Json plain = {{"content", "no link"}};
  EXPECT_EQ(service->api("POST", QStringLiteral("/channels/%1/messages").arg(kGeneral), &plain, token).status, 200);
}

TEST_F(DevServiceComposer, TheOwnTypingStyleSavesAgainstItsRevision) {
  const DevServiceProcess::Response mine =
      service->api("GET", QStringLiteral("/digitando/me?produto=kivora"), nullptr, token);
  ASSERT_EQ(mine.status, 200);
  // Nothing has been saved yet, so the revision is 0, and the first save must name that number.
  EXPECT_EQ(mine.json["revisao"], 0);
  EXPECT_TRUE(mine.json["estilo"].is_object());
  EXPECT_GE(mine.json["opcoes"].size(), 3u);
  // The spaces around the phrase are there to be trimmed: the reply must hold "pensando" alone.
  const Json save = {{"frase", "  pensando  "},
                     {"itens", Json::array({{{"id", "faisca"}, {"edicao", "2024.05.01.1"}}})},
                     {"revisao", 0}};
  const DevServiceProcess::Response saved = service->api("POST", QStringLiteral("/digitando/me"), &save, token);
  ASSERT_EQ(saved.status, 200) << saved.body.toStdString();
  EXPECT_EQ(saved.json["revisao"], 1);
  EXPECT_EQ(saved.json["estilo"]["frase"], "pensando");
  // The body still says revision 0 while the service is at 1, so it is refused. This keeps a
  // client with an old copy from overwriting a newer style.
  EXPECT_EQ(service->api("POST", QStringLiteral("/digitando/me"), &save, token).status, 409) << "a stale revision";
  // Names revision 1, the current one, so that the 400 can only come from the unknown item and not
  // from a stale revision.
  const Json unknownItem = {
      {"frase", ""}, {"itens", Json::array({{{"id", "nada"}, {"edicao", "2024.05.01.1"}}})}, {"revisao", 1}};
  EXPECT_EQ(service->api("POST", QStringLiteral("/digitando/me"), &unknownItem, token).status, 400);
}

TEST_F(DevServiceComposer, StylesResolveInBatches) {
  // Ids without a style are left out of the reply and cause no error. Three ids give one style
  // here, so a caller has to match by id and not by position.
  const Json ask = {{"ids", Json::array({"estilo-100000000000000002", "estilo-100000000000000003", "estilo-nobody"})}};
  const DevServiceProcess::Response got = service->api("POST", QStringLiteral("/digitando/estilos"), &ask, token);
  ASSERT_EQ(got.status, 200);
  ASSERT_EQ(got.json["estilos"].size(), 1u) << "only Marina has a style in the seed";
  EXPECT_EQ(got.json["estilos"][0]["id"], "estilo-100000000000000002");
  Json tooMany = {{"ids", Json::array()}};
  // A list of 33 ids is too long and is refused as a whole, not cut down to what fits.
  for (int i = 0; i < 33; ++i) tooMany["ids"].push_back("estilo-" + std::to_string(i));
  EXPECT_EQ(service->api("POST", QStringLiteral("/digitando/estilos"), &tooMany, token).status, 400);
}

}  // namespace
}  // namespace kivora::test
