// The service's attachment files and the lists beside the conversation: each
// seeded kind answers with its type and bytes the client's readers accept, an
// Ogg voice note has its WAV form, a link preview's image comes through the
// service's proxy, the inbox lists its tabs and forgets a removed reminder,
// and the message search pages with its cursor.
#include <gtest/gtest.h>

#include <QSet>
#include <QUrl>
#include <QUrlQuery>

#include "model/files/chat_archive.h"
#include "model/files/chat_model.h"
#include "support/dev_service_process.h"
#include "support/dev_service_suite.h"

namespace kivora::test {
namespace {

using Json = DevServiceProcess::Json;

// Pads the number to four digits behind a fixed prefix, so 3 gives "/files/710000000000000003".
// The query is appended as written and has to bring its own "?".
QString mediaFile(int n, const char* query = "") {
  return QStringLiteral("/files/71000000000000%1").arg(n, 4, 10, QLatin1Char('0')) + QLatin1String(query);
}

class DevServiceAttachments : public DevServiceSuite {
 protected:
  // Signs in anew at each call and returns the session's access token, which the tests pass as the
  // bearer. A reply object without "access" gives an empty string instead of failing here, so the
  // status checks of the later requests have to catch it.
  QString demo() {
    const Json session = service->login(QStringLiteral("demo@kivora.test"), QStringLiteral("kivora-demo"));
    return QString::fromStdString(session.value("access", std::string()));
  }
};

TEST_F(DevServiceAttachments, EachKindAnswersWithItsTypeAndReadableBytes) {
  struct Kind {
    int file;
    const char* type;
    // Built from a C string literal, which ends at its first zero byte, so a signature listed
    // below can't contain one.
    QByteArray magic;
  };
  // The numbers are the seeded files' ids as mediaFile takes them. The ZIP and the spreadsheet
  // share a signature, so in the loop only the content type tells them apart; the row checks
  // further down read the spreadsheet's contents.
  const QList<Kind> kinds = {{3, "audio/ogg", "OggS"},
                             {4, "audio/wav", "RIFF"},
                             {5, "video/webm", "\x1A\x45\xDF\xA3"},
                             {6, "application/pdf", "%PDF-"},
                             {7, "application/zip", "PK\x03\x04"},
                             {8, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "PK\x03\x04"},
                             {9, "model/gltf-binary", "glTF"}};
  for (const Kind& k : kinds) {
    const auto r = service->api("GET", mediaFile(k.file));
    ASSERT_EQ(r.status, 200) << k.type;
    EXPECT_EQ(r.header("content-type"), QByteArray(k.type));
    EXPECT_TRUE(r.body.startsWith(k.magic)) << k.type;
  }
  const auto zip = service->api("GET", mediaFile(7));
  // The flag picks the reading: false lists the archive's entries, true reads the same container
  // as a spreadsheet and gives its cell rows.
  const ArchiveRows entries = readChatArchive({zip.body, false});
  EXPECT_EQ(entries.size(), kArchivePreviewEntries) << "150 entries, the first 100 listed";
  const auto xlsx = service->api("GET", mediaFile(8));
  const ArchiveRows rows = readChatArchive({xlsx.body, true});
  // Has to stop the test on a mismatch, because rows[0] and rows[4] are indexed next.
  ASSERT_EQ(rows.size(), 5);
  EXPECT_EQ(rows[0], (QStringList{QStringLiteral("Item"), QStringLiteral("Count")}));
  EXPECT_EQ(rows[4], (QStringList{QStringLiteral("Total"), QStringLiteral("59")}));
  const auto glb = service->api("GET", mediaFile(9));
  const ChatModel model = readChatModel(glb.body);
  // Indices reuse points, which is why 18 of them go with only 5 points.
  EXPECT_EQ(model.points.size(), 5);
  EXPECT_EQ(model.indices.size(), 18);
}

TEST_F(DevServiceAttachments, AnOggVoiceNoteHasItsWavForm) {
  const auto wav = service->api("GET", mediaFile(3, "?playback=wav"));
  ASSERT_EQ(wav.status, 200);
  EXPECT_EQ(wav.header("content-type"), QByteArray("audio/wav"));
  EXPECT_TRUE(wav.body.startsWith("RIFF"));
  // A RIFF file starts with a four-byte tag and a four-byte size, so the form name sits at offset
  // 8. On a shorter body mid() returns fewer bytes and the comparison fails without reading past
  // the end.
  EXPECT_EQ(wav.body.mid(8, 4), QByteArray("WAVE"));
  EXPECT_GT(wav.body.size(), service->api("GET", mediaFile(3)).body.size()) << "decoded, so larger";
  EXPECT_EQ(service->api("GET", mediaFile(6, "?playback=wav")).status, 404) << "a document has no sound";
  const auto poster = service->api("GET", mediaFile(5, "?thumbnail=true"));
  ASSERT_EQ(poster.status, 200) << "the video's poster";
  EXPECT_EQ(poster.header("content-type"), QByteArray("image/png"));
}

TEST_F(DevServiceAttachments, TheSeedHoldsAttachmentsOfEveryState) {
  const QString bearer = demo();
  const auto page =
      service->api("GET", QStringLiteral("/channels/300000000000000103/messages?limit=100"), nullptr, bearer);
  ASSERT_EQ(page.status, 200);
  // A set, so repeated states count once. The comparison at the end works both ways: a state
  // missing from this single page fails, and so does a moderation value outside the expected ones.
  QSet<QString> states;
  for (const Json& m : page.json)
    for (const Json& a : m.value("attachments", Json::array())) {
      // The checks are independent, so one attachment can add several states. An absent flag
      // counts as false.
      if (a.value("sensitive", false)) states << QStringLiteral("sensitive");
      if (a.value("expired", false)) states << QStringLiteral("expired");
      if (a.value("hidden", false)) states << QStringLiteral("hidden");
      // The element is const, so operator[] can't add a missing key; contains() has to come first.
      if (a.contains("moderation")) states << QString::fromStdString(a["moderation"].get<std::string>());
    }
  EXPECT_EQ(states, (QSet<QString>{QStringLiteral("sensitive"), QStringLiteral("expired"), QStringLiteral("hidden"),
                                   QStringLiteral("restricted"), QStringLiteral("rejected")}));
}

TEST_F(DevServiceAttachments, APreviewImageComesThroughTheServicesProxy) {
  const QString bearer = demo();
  const auto preview =
      service->api("GET",
                   QStringLiteral("/link-preview?url=") +
                       QString::fromUtf8(QUrl::toPercentEncoding(QStringLiteral("https://kivora.test/blog/launch"))),
                   nullptr, bearer);
  ASSERT_EQ(preview.status, 200);
  const QUrl image(QString::fromStdString(preview.json.value("image_url", std::string())));
  EXPECT_EQ(image.host(), QStringLiteral("127.0.0.1"));
  // QUrl::port() gives -1 when the address names no port, so the service has to write its own port
  // into the image address.
  EXPECT_EQ(image.port(), service->port());
  EXPECT_EQ(image.path(), QStringLiteral("/api/v1/link-preview/image"));
  EXPECT_FALSE(preview.json.contains("image_picture")) << "the seed's own name stays inside";
  // The path already starts with /api/v1, so it goes through request() as it stands. FullyEncoded
  // keeps the query's percent escapes, and no bearer is sent: the picture has to load without the
  // session.
  const auto picture = service->request("GET", image.path() + QLatin1Char('?') + image.query(QUrl::FullyEncoded));
  ASSERT_EQ(picture.status, 200);
  EXPECT_TRUE(picture.header("content-type").startsWith("image/"));
  const auto none =
      service->api("GET", QStringLiteral("/link-preview?url=https%3A%2F%2Fexample.org%2F"), nullptr, bearer);
  ASSERT_EQ(none.status, 200);
  EXPECT_FALSE(none.json.contains("image_url"));
}

TEST_F(DevServiceAttachments, TheInboxListsItsTabsAndForgetsARemovedReminder) {
  const QString bearer = demo();
  for (const char* tab : {"mentions", "unread", "favorites", "reminders"}) {
    const auto r = service->api("GET", QStringLiteral("/inbox/") + QLatin1String(tab), nullptr, bearer);
    ASSERT_EQ(r.status, 200) << tab;
    EXPECT_TRUE(r.json.is_array()) << tab;
  }
  EXPECT_EQ(service->api("GET", QStringLiteral("/inbox/elsewhere"), nullptr, bearer).status, 404);
  const auto mentions = service->api("GET", QStringLiteral("/inbox/mentions"), nullptr, bearer);
  for (const Json& m : mentions.json) {
    EXPECT_TRUE(m.contains("channel"));
    EXPECT_NE(m["author"].value("id", std::string()), "100000000000000001") << "not the caller's own";
  }
  const QString when = QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODateWithMs);
  const Json body = {{"message_id", "400000000000000007"}, {"remind_at", when.toStdString()}};
  const auto made = service->api("POST", QStringLiteral("/inbox/reminders"), &body, bearer);
  ASSERT_EQ(made.status, 200) << made.body.toStdString();
  const QString id = QString::fromStdString(made.json["id"].get<std::string>());
  const auto listed = service->api("GET", QStringLiteral("/inbox/reminders"), nullptr, bearer);
  // Exactly one entry means the account had no reminder before this test's POST. The assertion
  // also guards the indexing below.
  ASSERT_EQ(listed.json.size(), 1u);
  EXPECT_EQ(listed.json[0]["message"]["id"], "400000000000000007");
  // The POST named only the message, so the service found the guild itself.
  EXPECT_EQ(listed.json[0]["guild"]["id"], "200000000000000001");
  EXPECT_EQ(service->api("DELETE", QStringLiteral("/inbox/reminders/") + id, nullptr, bearer).status, 204);
  EXPECT_TRUE(service->api("GET", QStringLiteral("/inbox/reminders"), nullptr, bearer).json.empty());
  EXPECT_EQ(service->api("DELETE", QStringLiteral("/inbox/reminders/") + id, nullptr, bearer).status, 404)
      << "gone, and the client counts that as done";
}

TEST_F(DevServiceAttachments, TheSearchPagesWithItsCursor) {
  const QString bearer = demo();
  QStringList seen;
  QString cursor;
  qint64 total = -1;
  // The bound ends the test even if every reply carried another cursor; at 100 messages a page it
  // leaves room for 20,000.
  for (int page = 0; page < 200; ++page) {
    QString path = QStringLiteral("/search?q=&limit=100");
    // The first request has no cursor; each later one sends the next_before of the reply before
    // it.
    if (!cursor.isEmpty()) path += QStringLiteral("&cursor=") + cursor;
    const auto r = service->api("GET", path, nullptr, bearer);
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    total = r.json["total"].get<qint64>();
    for (const Json& m : r.json["messages"]) {
      const QString id = QString::fromStdString(m["id"].get<std::string>());
      EXPECT_FALSE(seen.contains(id)) << "no message twice";
      seen << id;
    }
    // A reply without next_before is the last page.
    if (!r.json.contains("next_before")) break;
    cursor = QString::fromStdString(r.json["next_before"].get<std::string>());
  }
  EXPECT_GT(total, 100) << "more than one page";
  // Holds as proof of coverage only together with the duplicate check above: with 250 matches,
  // pages of 100, 100 and 50 distinct ids add up to the total.
  EXPECT_EQ(seen.size(), total) << "the pages cover every match";
  const auto none = service->api("GET", QStringLiteral("/search?q=zzzz-no-such-text"), nullptr, bearer);
  EXPECT_EQ(none.json["total"], 0);
  EXPECT_FALSE(none.json.contains("next_before"));
  // The hidden channel is answered with an ordinary result whose total is zero, not with an error
  // body.
  const auto curators =
      service->api("GET", QStringLiteral("/search?q=&channel_id=300000000000000205"), nullptr, bearer);
  EXPECT_EQ(curators.json["total"], 0) << "a channel the caller cannot see gives nothing";
}

}  // namespace
}  // namespace kivora::test
