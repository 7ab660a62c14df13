// File GETs, streamed downloads and uploads against a loopback server, with
// the limits on FakeClock; plus the pure helpers around them.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include "data/api_error.h"
#include "data/house_media_target.h"
#include "data/http_api.h"
#include "data/loopback_server.h"
#include "data/media_compression.h"
#include "data/mime_type.h"
#include "data/pending.h"
#include "data/transport_error.h"
#include "model/format_error.h"
#include "support/await.h"

namespace kivora {
namespace {

using test::LoopbackExchange;
using test::LoopbackRequest;
using test::LoopbackServer;
using test::waitUntil;

// The refresh and compression hooks' coroutines take what they touch as
// parameters: a coroutine lambda's captures live in the lambda, not its frame.
// A refresh that counts itself (when given a counter) and, when it renews,
// puts "new" in place.
QCoro::Task<bool> renewWhen(HttpApi* api, bool renews, int* calls) {
  // The count goes up before the outcome is known, so a refresh that yields false is counted too.
  // A null pointer means the test does not count.
  if (calls) ++*calls;
  // The token must be in place before true is returned, because the caller takes true as leave to
  // send again with the current token.
  if (renews) api->setAccessToken(QStringLiteral("new"));
  co_return renews;
}

// Bytes and name both change, so a test can tell from the form whether the compressed file was
// sent. The vector behind the pointer must outlive the upload.
QCoro::Task<CompressedMedia> compressToSmall(std::vector<QString>* purposes, CompressMediaRequest r) {
  purposes->push_back(r.purpose);
  co_return CompressedMedia{"small", QStringLiteral("avatar.jpg")};
}

// Gives the file back unchanged, but not until the fake clock has moved by ms. That opens a gap in
// the middle of an upload in which a test can change the session.
QCoro::Task<CompressedMedia> keepAfter(FakeClock* clock, qint64 ms, CompressMediaRequest r) {
  co_await clock->sleep(ms);
  co_return CompressedMedia{r.bytes, r.fileName};
}

// The clock and server are declared before the client because its initializer uses both, and
// members are destroyed in reverse, so the client goes first. Time limits follow the fake clock,
// while the limits passed to await guard against a test that hangs.
class FileTransferTest : public ::testing::Test {
 protected:
  FakeClock clock;
  LoopbackServer server;
  HttpApi api{server.apiBase(), clock};
  QTemporaryDir dir;

  // The body is captured by value because the handler runs after this call has returned.
  void serve(QByteArray body) {
    server.onRequest([body](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
      ex->respond(200, body, "application/octet-stream");
    });
  }
  QString target() const { return dir.filePath(QStringLiteral("file.bin")); }
  // A file that cannot be opened reads as empty, so comparing with non-empty contents also proves
  // that the file exists.
  static QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

// Returns a copy of the expected error so that a test can look at its code, status and message.
// The caller names E and T is deduced from the task. An exception of another type passes through,
// and a task that succeeds ends in logic_error, so neither can be mistaken for the expected
// failure.
template <typename E, typename T>
E failure(QCoro::Task<T> task) {
  try {
    test::await(std::move(task), 10000);
  } catch (const E& e) {
    return e;
  }
  throw std::logic_error("expected a failure");
}

TEST_F(FileTransferTest, ASameOriginPathGetsTheTokenAndRefusesRedirects) {
  api.setAccessToken(QStringLiteral("tok"));
  api.setLanguage(QStringLiteral("ja"));
  serve("abc");
  EXPECT_EQ(test::await(api.download(QStringLiteral("/api/v1/attachments/1")), 5000), QByteArray("abc"));
  // A bare name resolves under "/api/": not the service's own path, and plain
  // http is only trusted there.
  EXPECT_THROW(test::await(api.download(QStringLiteral("attachments/1")), 5000), FormatError);
  // One request after two downloads: the bare name was refused before anything was sent.
  ASSERT_EQ(server.count(), 1);
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(server.requests()[0].header("Accept-Language"), "ja");
  EXPECT_FALSE(server.requests()[0].hasHeader("X-Kivora-Version"));

  server.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    // The answer points to another port. The error below carries status 302 and the count rises by
    // just one, which shows that the redirect was reported and not followed on this server.
    ex->respond(302, {}, {}, {{"Location", "http://127.0.0.1:1/elsewhere"}});
  });
  const ApiError e = failure<ApiError>(api.download(QStringLiteral("/api/v1/x")));
  EXPECT_EQ(e.code(), QStringLiteral("file_unavailable"));
  EXPECT_EQ(e.status(), 302);
  EXPECT_EQ(server.count(), 2);
}

TEST_F(FileTransferTest, UnsafeAddressesFailBeforeAnyRequest) {
  // Each address breaks the rule in its own way: a user name in front of the right host, another
  // loopback host, plain http to a foreign host, and two schemes that are not http at all.
  for (const QString& url :
       {QStringLiteral("http://user@127.0.0.1:%1/api/v1/x").arg(server.port()),
        QStringLiteral("http://127.0.0.2:%1/api/v1/x").arg(server.port()), QStringLiteral("http://example.org/file"),
        QStringLiteral("ftp://example.org/file"), QStringLiteral("file:///etc/passwd")}) {
    try {
      test::await(api.download(url), 5000);
      ADD_FAILURE() << url.toStdString();
    } catch (const FormatError& e) {
      // The text is compared because FormatError also reports other problems, such as a file that
      // is too large.
      EXPECT_STREQ(e.what(), "Unsafe file URL") << url.toStdString();
    }
  }
  EXPECT_EQ(server.count(), 0);
}

TEST_F(FileTransferTest, ASameOrigin401IsFetchedAgainAfterTheRefresh) {
  server.onRequest([](const LoopbackRequest& r, std::shared_ptr<LoopbackExchange> ex) {
    if (r.header("Authorization") == "Bearer new") {
      ex->respond(200, "data", "application/octet-stream");
    } else {
      ex->respond(401, "{}");
    }
  });
  api.setAccessToken(QStringLiteral("old"));
  bool renew = true;
  // The flag is captured by reference, so the second half of the test can turn renewal off without
  // installing a new hook. In the first half "old" gets a 401, the hook puts "new" in place and
  // the second request succeeds, which makes two.
  api.setOnRefresh([this, &renew] { return renewWhen(&api, renew, nullptr); });
  EXPECT_EQ(test::await(api.download(QStringLiteral("/api/v1/f")), 5000), QByteArray("data"));
  EXPECT_EQ(server.count(), 2);
  renew = false;
  // The first half left "new" in place, which the server accepts, so the stale token has to be
  // restored to meet a 401 again.
  api.setAccessToken(QStringLiteral("old"));
  const ApiError e = failure<ApiError>(api.download(QStringLiteral("/api/v1/f")));
  EXPECT_EQ(e.code(), QStringLiteral("session_expired"));
  EXPECT_EQ(e.message(), QStringLiteral("HTTP 401"));
}

TEST_F(FileTransferTest, SizeLimitsHoldForDeclaredAndStreamedBodies) {
  server.onRequest([](const LoopbackRequest& r, std::shared_ptr<LoopbackExchange> ex) {
    if (r.path().endsWith("/declared")) {
      // Announces 30 MiB and sends no body, so the refusal rests on the declared length and not on
      // bytes received.
      ex->send(LoopbackExchange::head(200, {}, 30 * 1024 * 1024));
    } else {
      // No declared length: a chunked body of 3 x 1000 bytes.
      QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
      // Chunk sizes are hexadecimal: 3e8 is 1000. Three chunks make 3000 bytes, and the zero chunk
      // added below ends the body.
      for (int i = 0; i < 3; ++i) chunked += "3e8\r\n" + QByteArray(1000, 'x') + "\r\n";
      ex->send(chunked + "0\r\n\r\n");
    }
  });
  const ApiError declared = failure<ApiError>(api.download(QStringLiteral("/api/v1/declared")));
  EXPECT_EQ(declared.code(), QStringLiteral("file_unavailable"));
  EXPECT_EQ(declared.status(), 200);
  EXPECT_EQ(declared.message(), QStringLiteral("HTTP 200"));
  // The limit is inclusive: 3000 bytes fail against 2999 and pass against 3000. With no length
  // declared, the excess can be noticed only by counting what arrives.
  EXPECT_STREQ(failure<FormatError>(api.download(QStringLiteral("/api/v1/streamed"), 2999)).what(), "File too large");
  EXPECT_EQ(test::await(api.download(QStringLiteral("/api/v1/streamed"), 3000), 5000).size(), 3000);
}

TEST_F(FileTransferTest, AStalledDownloadFailsAfterItsChunkPause) {
  for (const bool toFile : {false, true}) {
    std::shared_ptr<LoopbackExchange> held;
    server.onRequest([&held](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
      // Holding the exchange tells the test that the request has arrived. Ten of the announced 100
      // bytes follow and then nothing, so the download has begun but cannot finish.
      held = ex;
      ex->send(LoopbackExchange::head(200, {}, 100) + QByteArray(10, 'x'));
    });
    // The two kinds of download have different limits: 30 seconds without data when writing to a
    // file, 20 when collecting in memory.
    const qint64 pause = toFile ? 30000 : 20000;
    // The two tasks have different result types, so each gets its own optional, and one of them is
    // filled per round.
    std::optional<test::Pending<QByteArray>> mem;
    std::optional<test::Pending<void>> file;
    if (toFile) {
      file.emplace(api.downloadTo(QStringLiteral("/api/v1/f"), target()));
    } else {
      mem.emplace(api.download(QStringLiteral("/api/v1/f")));
    }
    auto done = [&] { return toFile ? file->done() : mem->done(); };
    // The clock may move only once the download has armed its timer. Advancing earlier would put
    // the deadline later than the test expects, and the steps below would fall short of it.
    ASSERT_TRUE(waitUntil([&] { return held && clock.nextDue() == clock.nowMs() + pause; }));
    // Stops one millisecond before the deadline, at 29999 or 19999, where the download must still
    // be waiting. The next single step has to end it.
    clock.advance(pause - 1);
    EXPECT_FALSE(done());
    clock.advance(1);
    ASSERT_TRUE(waitUntil(done));
    // The cast makes both branches void, which the conditional expression needs because the two
    // get() calls return different types.
    EXPECT_THROW(toFile ? file->get() : (void)mem->get(), TimeoutError);
    EXPECT_FALSE(QFile::exists(target() + QStringLiteral(".kivora-partial")));
  }
}

TEST_F(FileTransferTest, DownloadToReplacesTheTargetAndAFailureKeepsTheOldFile) {
  {
    // The inner block closes the file, and so flushes it, before the download replaces it.
    QFile old(target());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
  }
  const QByteArray fresh(qsizetype(1024) * 1024, 'n');
  serve(fresh);
  test::await(api.downloadTo(QStringLiteral("/api/v1/f"), target()), 10000);
  EXPECT_EQ(readFile(target()), fresh);
  EXPECT_FALSE(QFile::exists(target() + QStringLiteral(".kivora-partial")));

  server.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    // The server promises 2 MiB, delivers 512 KiB and drops the connection, so the failure comes
    // after part of the body was sent. The target must still hold the 1 MiB from the first
    // download, and no partial file may stay beside it.
    ex->send(LoopbackExchange::head(200, {}, 2 * 1024 * 1024) + QByteArray(qsizetype(512) * 1024, 'z'));
    ex->reset();
  });
  EXPECT_THROW(test::await(api.downloadTo(QStringLiteral("/api/v1/f"), target()), 10000), TransportError);
  EXPECT_EQ(readFile(target()), fresh);
  EXPECT_FALSE(QFile::exists(target() + QStringLiteral(".kivora-partial")));
}

TEST_F(FileTransferTest, AFailedMoveKeepsTheOldTargetAndRemovesThePartialFile) {
  // A non-empty directory cannot be replaced by a file: the rename fails.
  const QString blocked = dir.filePath(QStringLiteral("blocked"));
  ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
  serve("new");
  EXPECT_THROW(test::await(api.downloadTo(QStringLiteral("/api/v1/f"), blocked), 5000), std::runtime_error);
  // The directory must keep its contents: clearing it to make room for the file would lose data
  // before the move was known to work.
  EXPECT_TRUE(QDir(blocked + QStringLiteral("/inside")).exists());
  EXPECT_FALSE(QFile::exists(blocked + QStringLiteral(".kivora-partial")));
}

TEST_F(FileTransferTest, UploadsSendTheFormAndCompressOnlyByPurpose) {
  std::vector<QString> compressed;
  // The hook gets the address of the local vector, and the coroutine writes through it, so the
  // vector has to live until the uploads are done.
  api.setMediaCompressor([&compressed](CompressMediaRequest r) { return compressToSmall(&compressed, std::move(r)); });
  api.setAccessToken(QStringLiteral("tok"));
  server.onRequest(
      [](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) { ex->respond(200, R"({"id":"9"})"); });

  // One string and one number: both must appear in the form as plain text, 42 without quotes and 3
  // as a digit.
  Json fields = {{"expected_user_id", "42"}, {"n", 3}};
  EXPECT_EQ(test::await(api.upload(QStringLiteral("/users/@me/avatar"), QStringLiteral("Me.PNG"), "big", fields), 5000),
            Json::parse(R"({"id":"9"})"));
  // This path and the next leave the compressor alone: a channel attachment does have a purpose
  // but is sent as it is, and a help ticket has none.
  test::await(api.upload(QStringLiteral("/channels/7/attachments"), QStringLiteral("shot.png"), "raw"), 5000);
  test::await(api.upload(QStringLiteral("/help/tickets"), QStringLiteral("a\"b\r\n.txt"), "log"), 5000);
  EXPECT_EQ(compressed, std::vector<QString>{QStringLiteral("avatar")});

  ASSERT_EQ(server.count(), 3);
  // The reference stays usable because no further request arrives while it is read.
  const LoopbackRequest& avatar = server.requests()[0];
  EXPECT_TRUE(avatar.header("Content-Type").startsWith("multipart/form-data; boundary="));
  EXPECT_EQ(avatar.header("Authorization"), "Bearer tok");
  EXPECT_TRUE(avatar.body.contains("name=\"expected_user_id\"\r\n\r\n42\r\n"));
  EXPECT_TRUE(avatar.body.contains("name=\"n\"\r\n\r\n3\r\n"));
  // The part type follows the compressor's file name, not the original one: Me.PNG became
  // avatar.jpg, so it is image/jpeg.
  EXPECT_TRUE(avatar.body.contains("name=\"file\"; filename=\"avatar.jpg\"\r\nContent-Type: image/jpeg\r\n\r\nsmall"));
  EXPECT_TRUE(server.requests()[1].body.contains("filename=\"shot.png\"\r\nContent-Type: image/png\r\n\r\nraw"));
  // The name cannot end its header: quotes and line breaks are escaped.
  EXPECT_TRUE(server.requests()[2].body.contains(
      "name=\"screenshot\"; filename=\"a%22b%0D%0A.txt\"\r\nContent-Type: text/plain\r\n\r\nlog"));
}

TEST_F(FileTransferTest, ASignOutDuringCompressionFailsTheUpload) {
  api.setAccessToken(QStringLiteral("tok"));
  // Compression lasts ten fake milliseconds, which keeps the upload waiting before its request is
  // sent.
  api.setMediaCompressor([this](CompressMediaRequest r) { return keepAfter(&clock, 10, std::move(r)); });
  auto p = test::start(api.upload(QStringLiteral("/guilds/1/icon"), QStringLiteral("i.webp"), "x"));
  // The order matters: the upload starts with a token, the token is cleared while compression
  // sleeps, and then the clock lets it continue. Clearing it before the start would test an upload
  // that was signed out all along.
  api.setAccessToken(std::nullopt);
  clock.advance(10);
  ASSERT_TRUE(waitUntil([&] { return p.done(); }));
  try {
    p.get();
    FAIL() << "no failure";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code(), QStringLiteral("unauthorized"));
    EXPECT_EQ(e.message(), QStringLiteral("Upload session changed"));
    EXPECT_EQ(e.status(), 401);
  }
  // The change is noticed before sending, so the file does not leave under a session that has
  // ended.
  EXPECT_EQ(server.count(), 0);
}

// An upload that meets a 401: the session renewed once and the same form
// sent again, or the 401 passed on; a token that changed under the upload
// (another account signed in meanwhile) fails it without a second send.
struct UploadRenewalCase {
  const char* name;
  bool refreshRenews;     // the refresh puts "new" in place and yields true
  bool newTokenAccepted;  // the service takes "Bearer new"
  bool switchMidUpload;   // "other" is in place before the first answer
  int sends;
  int refreshes;
  const char* failure;  // the error's message, or "" for a stored file
};

// The fixture already derives from Test, so the parameter comes in through WithParamInterface, as
// TestWithParam would bring in a second Test base.
class UploadRenewal : public FileTransferTest, public ::testing::WithParamInterface<UploadRenewalCase> {};

TEST_P(UploadRenewal, RenewsALapsedTokenOnceAndResendsTheSameForm) {
  const UploadRenewalCase& c = GetParam();
  const QByteArray expired = R"({"error":{"code":"unauthorized","message":"expired"}})";
  server.onRequest([&](const LoopbackRequest& r, std::shared_ptr<LoopbackExchange> ex) {
    // Changes the account after the upload was sent with "old" and before its 401 is answered. The
    // client then finds a token it did not send, so it must neither refresh nor repeat the form
    // under the other account.
    if (c.switchMidUpload) api.setAccessToken(QStringLiteral("other"));
    // The first request carries "old" and so gets a 401 in every case. Only a resend with "new"
    // can succeed, and only when the case allows it.
    if (r.header("Authorization") == "Bearer new" && c.newTokenAccepted) {
      ex->respond(200, R"({"id":"5","filename":"note.wav"})");
    } else {
      ex->respond(401, expired);
    }
  });
  api.setAccessToken(QStringLiteral("old"));
  int refreshes = 0;
  api.setOnRefresh([this, &refreshes, &c] { return renewWhen(&api, c.refreshRenews, &refreshes); });
  auto upload = [this] {
    return api.upload(QStringLiteral("/channels/7/attachments"), QStringLiteral("note.wav"), "RIFF-bytes",
                      Json{{"expected_user_id", "42"}});
  };
  // Wrapped in QByteArray to compare the text; comparing two char pointers would compare
  // addresses.
  if (QByteArray(c.failure).isEmpty()) {
    EXPECT_EQ(test::await(upload(), 5000), Json::parse(R"({"id":"5","filename":"note.wav"})"));
  } else {
    const ApiError e = failure<ApiError>(upload());
    EXPECT_EQ(e.status(), 401);
    EXPECT_EQ(e.message(), QString::fromLatin1(c.failure));
  }
  // Stops the test on a wrong count, so the indexed reads below stay within the recorded requests.
  ASSERT_EQ(server.count(), c.sends);
  EXPECT_EQ(refreshes, c.refreshes);
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer old");
  if (c.sends == 2) {
    EXPECT_EQ(server.requests()[1].header("Authorization"), "Bearer new");
    // The multipart boundary is part of the body, so equal bodies mean that the boundary and the
    // fields are repeated too.
    EXPECT_EQ(server.requests()[1].body, server.requests()[0].body) << "the same form goes again";
    EXPECT_TRUE(server.requests()[1].body.contains("name=\"expected_user_id\"\r\n\r\n42\r\n"));
  }
}

// The four paths: a renewal followed by an accepted resend; a resend refused again, which ends
// after one refresh instead of looping; a refresh that yields false, so nothing is resent; and a
// token changed by someone else, which fails with no refresh at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, UploadRenewal,
    ::testing::Values(UploadRenewalCase{"renewed_and_resent", true, true, false, 2, 1, ""},
                      UploadRenewalCase{"a_second_401_is_passed_on", true, false, false, 2, 1, "expired"},
                      UploadRenewalCase{"no_renewal_passes_the_401_on", false, true, false, 1, 1, "expired"},
                      UploadRenewalCase{"another_account_meanwhile_fails", true, true, true, 1, 0, "Upload session changed"}),
    [](const ::testing::TestParamInfo<UploadRenewalCase>& info) { return std::string(info.param.name); });

TEST_F(FileTransferTest, StandingOnlyRefusesFilesAndUploads) {
  // In this mode the client refuses by itself with status 403. Even an upload to the appeals path
  // is turned away, and the server sees no request.
  api.setStandingOnly(true);
  EXPECT_EQ(failure<ApiError>(api.download(QStringLiteral("/api/v1/f"))).message(),
            QStringLiteral("Account standing and appeals only."));
  EXPECT_EQ(failure<ApiError>(api.upload(QStringLiteral("/appeals"), QStringLiteral("a.txt"), "x")).status(), 403);
  EXPECT_EQ(server.count(), 0);
}

struct MimeCase {
  const char* name;
  const char* type;
};

class MimeTest : public ::testing::TestWithParam<MimeCase> {};

TEST_P(MimeTest, UsesTheLastExtension) {
  EXPECT_EQ(mimeForFilename(QString::fromLatin1(GetParam().name)), QString::fromLatin1(GetParam().type));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MimeTest,
    ::testing::Values(MimeCase{"a.png", "image/png"}, MimeCase{"A.JPEG", "image/jpeg"},
                      MimeCase{"model.GLB", "model/gltf-binary"}, MimeCase{"x.tar.gz", "application/octet-stream"},
                      MimeCase{"sheet.pdf.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
                      MimeCase{"README", "application/octet-stream"}, MimeCase{"clip.webm", "video/webm"},
                      MimeCase{"txt", "text/plain"}));

TEST(MediaPurpose, FollowsTheUploadPath) {
  // An empty purpose stands for no value. The id must be exactly one non-empty segment, so
  // /channels/1/2/attachments and /guilds//icon match nothing.
  const std::vector<std::pair<const char*, const char*>> cases = {{"/channels/1/attachments", "attachment"},
                                                                  {"/users/@me/avatar", "avatar"},
                                                                  {"/users/@me/banner", "banner"},
                                                                  {"/guilds/9/icon", "guild_icon"},
                                                                  {"/guilds/9/banner", "guild_banner"},
                                                                  {"/guilds/9/emojis", "emoji"},
                                                                  {"/promotions/image", "promotion"},
                                                                  {"/channels/1/2/attachments", ""},
                                                                  {"/guilds//icon", ""},
                                                                  {"/help/tickets", ""}};
  for (const auto& [path, purpose] : cases)
    EXPECT_EQ(mediaPurposeForUpload(QString::fromLatin1(path)).value_or(QString()), QString::fromLatin1(purpose))
        << path;
  // The extension is matched without regard to case, and gif is left out.
  EXPECT_TRUE(compressibleImage(QStringLiteral("x.WebP")));
  EXPECT_FALSE(compressibleImage(QStringLiteral("x.gif")));
}

TEST(HouseMediaTarget, MovesOnlyProductSiteMediaOntoTheApiHost) {
  const QStringList origins = {QStringLiteral("https://kivora.app"), QStringLiteral("https://www.kivora.app")};
  const QUrl base(QStringLiteral("http://127.0.0.1:8080/api/v1"));
  // Scheme, host and port come from the API base, while the path and query are kept.
  EXPECT_EQ(houseMediaTarget(base, QUrl(QStringLiteral("https://kivora.app/assets/conteudo/a.png?x=1")), origins),
            QUrl(QStringLiteral("http://127.0.0.1:8080/assets/conteudo/a.png?x=1")));
  // Port 443 is the default for https, so writing it out still matches the origin, and the result
  // carries no port.
  EXPECT_EQ(houseMediaTarget(QUrl(QStringLiteral("https://api.kivora.app/api/v1")),
                             QUrl(QStringLiteral("https://www.kivora.app:443/api/v1/m/1")), origins),
            QUrl(QStringLiteral("https://api.kivora.app/api/v1/m/1")));
  // Each address misses one condition: a path outside the media folders, a foreign host, http
  // where the origin is https, and a port other than the default.
  for (const char* unchanged : {"https://kivora.app/blog/a.png", "https://cdn.example.org/assets/conteudo/a.png",
                                "http://kivora.app/assets/conteudo/a.png", "https://kivora.app:8443/api/v1/x"})
    EXPECT_EQ(houseMediaTarget(base, QUrl(QString::fromLatin1(unchanged)), origins),
              QUrl(QString::fromLatin1(unchanged)))
        << unchanged;
}

}  // namespace
}  // namespace kivora
