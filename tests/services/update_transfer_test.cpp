// The update package's download against a loopback server whose answers the
// test scripts: resumes, restarts, refused ranges, retries over the sources,
// the slow-source cut, cancellation and the disk's failures, with every wait
// on FakeClock.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTemporaryDir>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/resource.h>

#include "data/loopback_server.h"
#include "data/transport_error.h"
#include "services/desktop/update_artifact_rules.h"
#include "services/desktop/update_transfer.h"
#include "support/await.h"

namespace kivora {
namespace {

using test::LoopbackExchange;
using test::LoopbackRequest;
using test::LoopbackServer;
using test::waitUntil;

// Fills the buffer by position, so a byte written at the wrong offset shows up in a comparison.
// The first term alone repeats every 256 bytes; the second shifts the pattern by one every 4099.
// Byte 3 is 393 & 0xff = 137, while byte 4099, which would otherwise match it, is 138.
QByteArray packageBytes(qint64 n) {
  QByteArray out(n, Qt::Uninitialized);
  for (qint64 i = 0; i < n; ++i) out[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
  return out;
}

// How one download ended.
struct TransferOutcome {
  // Set last, after the flag that says how the download ended, so a wait that sees it true can
  // read the rest.
  bool done = false;
  bool succeeded = false;
  bool cancelled = false;
  std::optional<UpdateTransferFailure> failure;
  bool timedOut = false;
  bool slowCut = false;
  bool transport = false;
  bool fileError = false;
};

// The lists and the outcome come in as shared pointers by value, so the coroutine's frame keeps
// them alive across its suspensions. `transfer` is a bare pointer and must outlive the run. An
// exception of a type not caught below leaves `done` false, and the test then fails in its wait.
QCoro::Task<void> runTransfer(UpdateTransfer* transfer, std::optional<qint64> size, QString partial,
                              QList<QUrl> sources, std::shared_ptr<TransferOutcome> out,
                              std::shared_ptr<QList<UpdateTransferProgress>> progress,
                              std::shared_ptr<QList<int>> attempts) {
  try {
    QCoro::Task<void> task = transfer->download(
        size, [progress](const UpdateTransferProgress& p) { progress->append(p); },
        [attempts](int n) { attempts->append(n); }, partial, sources);
    co_await std::move(task);
    out->succeeded = true;
  } catch (const UpdateTransferCancelled&) {
    out->cancelled = true;
  } catch (const UpdateTransferFailure& f) {
    // The copy keeps the kind and the HTTP status for the test to read after the exception is
    // gone.
    out->failure = f;
  } catch (const SlowSourceTimeout&) {
    // Caught ahead of TimeoutError, so a slow-source cut is told apart from a plain timeout even
    // where one type derives from the other.
    out->slowCut = true;
  } catch (const TimeoutError&) {
    out->timedOut = true;
  } catch (const TransportError&) {
    out->transport = true;
  } catch (const UpdateFileError&) {
    out->fileError = true;
  }
  out->done = true;
}

// The transfer is built from the client, the clock and the worker, so those are declared before
// it. The running task is declared last and is therefore destroyed first, while all it uses still
// exists.
class UpdateTransferTest : public ::testing::Test {
 protected:
  FakeClock clock;
  LoopbackServer server;
  QNetworkAccessManager client;
  std::shared_ptr<UpdateFileWorker> files = std::make_shared<UpdateFileWorker>();
  UpdateTransfer transfer{&client, clock, files};
  QTemporaryDir dir;
  std::shared_ptr<TransferOutcome> outcome = std::make_shared<TransferOutcome>();
  std::shared_ptr<QList<UpdateTransferProgress>> progress = std::make_shared<QList<UpdateTransferProgress>>();
  // Attempt numbers as the transfer announces them. The first attempt is not announced: a download
  // that needs no retry leaves this empty, and one that uses three attempts leaves {2, 3}. The
  // number arrives before the retry wait is over, so tests use it as the sign that the clock may
  // be moved.
  std::shared_ptr<QList<int>> sourcesStarted = std::make_shared<QList<int>>();
  std::optional<QCoro::Task<void>> running;

  // With Qt's own redirect handling off, a 302 reaches the transfer as a status, which the status
  // table below relies on.
  void SetUp() override { client.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy); }

  QString partial() const { return dir.filePath(QStringLiteral("Kivora.tar.gz.partial")); }
  // The name ends up as the last path segment, "/download/linux/b.tar.gz" for "b", and the
  // handlers tell the sources apart by that ending.
  QUrl source(const char* name = "a") const {
    return QUrl(server.origin() + QStringLiteral("/download/linux/") + QString::fromLatin1(name) +
                QStringLiteral(".tar.gz"));
  }
  // The bytes are flushed when the QFile goes out of scope, so the file is complete once this
  // returns. A failed ASSERT here leaves only this helper, not the test that called it.
  void writePartial(const QByteArray& bytes) {
    QFile f(partial());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  // A missing file and an empty one both read as an empty array, so comparing with QByteArray()
  // shows that nothing is saved, not that the file exists.
  QByteArray readPartial() const {
    QFile f(partial());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  void start(std::optional<qint64> size, QList<QUrl> sources) {
    // A QCoro task starts running when it is created, up to its first suspension. Handlers and
    // partial files must therefore be in place before start() is called.
    running.emplace(runTransfer(&transfer, size, partial(), std::move(sources), outcome, progress, sourcesStarted));
  }
  // A second download into the same partial file, through the same worker.
  std::shared_ptr<TransferOutcome> resume(std::optional<qint64> size, QList<QUrl> sources) {
    // It has its own outcome and lists, so the fixture's still describe the first download when
    // the test checks them afterwards. The transfer is declared before the task and so outlives
    // it.
    auto again = std::make_unique<UpdateTransfer>(&client, clock, files);
    auto out = std::make_shared<TransferOutcome>();
    auto readings = std::make_shared<QList<UpdateTransferProgress>>();
    auto started = std::make_shared<QList<int>>();
    std::optional<QCoro::Task<void>> task;
    task.emplace(runTransfer(again.get(), size, partial(), std::move(sources), out, readings, started));
    // The clock is not moved here, so this suits only a second download that succeeds on its first
    // attempt; a retry wait would not run out.
    EXPECT_TRUE(waitUntil([out] { return out->done; }));
    return out;
  }
  bool finish() {
    // Waits without moving the clock. A test must first advance past any retry wait or timeout it
    // expects, or the download stays suspended.
    return waitUntil([this] { return outcome->done; });
  }
  bool requestsReach(int n) {
    // Also stops when the download has ended, since no further request would come; the count is
    // then checked again, so an early end is reported as a failure.
    return waitUntil([this, n] { return server.count() >= n || outcome->done; }) && server.count() >= n;
  }

  // Answers a range request from `whole` as a server that honours it.
  static void answerRange(const QByteArray& whole, const LoopbackRequest& req,
                          const std::shared_ptr<LoopbackExchange>& ex) {
    const QByteArray range = req.header("Range");
    if (range.isEmpty()) {
      ex->respond(200, whole, "application/gzip");
      return;
    }
    // Drops the six characters of "bytes=" and the closing dash: "bytes=5000-" has 11 characters,
    // so mid(6, 4) gives "5000". Only this open-ended form is understood.
    const qint64 from = range.mid(6, range.size() - 7).toLongLong();
    const QByteArray rest = whole.mid(from);
    // The last position in Content-Range is inclusive, hence size - 1: 5000 saved bytes of 200,000
    // are answered with "bytes 5000-199999/200000".
    ex->respond(206, rest, "application/gzip",
                {{"Content-Range", "bytes " + QByteArray::number(from) + '-' + QByteArray::number(whole.size() - 1) +
                                       '/' + QByteArray::number(whole.size())}});
  }
};

TEST_F(UpdateTransferTest, APartialFileIsContinuedFromItsLength) {
  const QByteArray whole = packageBytes(10'485'760 + 300'000);
  writePartial(whole.left(10'485'760));
  server.onRequest(
      [whole](const LoopbackRequest& req, std::shared_ptr<LoopbackExchange> ex) { answerRange(whole, req, ex); });
  start(whole.size(), {source()});
  ASSERT_TRUE(finish());
  EXPECT_TRUE(outcome->succeeded);
  ASSERT_EQ(server.count(), 1);
  EXPECT_EQ(server.requests()[0].header("Range"), "bytes=10485760-");
  // The offset counts the package's bytes as they lie on disk, so the answer must come unencoded.
  // Without this header Qt asks for compression by itself and unpacks the reply.
  EXPECT_EQ(server.requests()[0].header("Accept-Encoding"), "identity");
  EXPECT_EQ(readPartial(), whole);
  ASSERT_FALSE(progress->isEmpty());
  // The first reading already counts the bytes on disk, so a resumed download does not appear to
  // start from zero.
  EXPECT_EQ(progress->first().received, 10'485'760);
  EXPECT_EQ(progress->last().received, whole.size());
  EXPECT_EQ(progress->last().total, whole.size());
  EXPECT_EQ(progress->last().fraction(), 1.0);
  EXPECT_TRUE(sourcesStarted->isEmpty());
}

TEST_F(UpdateTransferTest, AServerThatIgnoresTheRangeRewritesTheFileFromTheStart) {
  const QByteArray whole = packageBytes(200'000);
  // Filler that does not match the package: if the 200 body were appended after it, or the old
  // bytes were kept, the final comparison would fail.
  writePartial(QByteArray(5000, 'x'));
  server.onRequest([whole](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    ex->respond(200, whole, "application/gzip");
  });
  start(whole.size(), {source()});
  ASSERT_TRUE(finish());
  EXPECT_TRUE(outcome->succeeded);
  EXPECT_EQ(server.requests()[0].header("Range"), "bytes=5000-");
  EXPECT_EQ(readPartial(), whole);
}

TEST_F(UpdateTransferTest, ARangeThatDoesNotContinueTheFileIsRefusedWithoutARetry) {
  const QByteArray whole = packageBytes(100'000);
  writePartial(whole.left(1000));
  server.onRequest([whole](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    // The header agrees with its own body, and only the start is wrong: the file holds 1000 bytes,
    // so a continuation has to begin at 1000, not at 0.
    ex->respond(206, whole, "application/gzip", {{"Content-Range", "bytes 0-99999/100000"}});
  });
  start(whole.size(), {source(), source("b")});
  ASSERT_TRUE(finish());
  ASSERT_TRUE(outcome->failure);
  EXPECT_EQ(outcome->failure->kind, QStringLiteral("invalid_range"));
  EXPECT_EQ(outcome->failure->httpStatus, 206);
  EXPECT_EQ(server.count(), 1);
  EXPECT_TRUE(sourcesStarted->isEmpty());
  // The saved prefix is left as it was, and with a second source listed the request count of 1
  // shows that this failure does not move on to the mirror.
  EXPECT_EQ(readPartial(), whole.left(1000));
}

TEST_F(UpdateTransferTest, Status416EmptiesThePartialFileAndTheNextAttemptStartsFromZero) {
  const QByteArray whole = packageBytes(50'000);
  writePartial(QByteArray(60'000, 'x'));
  server.onRequest([this, whole](const LoopbackRequest& req, std::shared_ptr<LoopbackExchange> ex) {
    // The count already includes the request being answered, so 1 means the first attempt. Other
    // handlers below depend on the same order.
    if (server.count() == 1)
      ex->respond(416, {}, {});
    else
      answerRange(whole, req, ex);
  });
  // No size announced, so the oversized file is sent as a range first.
  start(std::nullopt, {source()});
  ASSERT_TRUE(requestsReach(1));
  ASSERT_TRUE(waitUntil([this] { return !sourcesStarted->isEmpty(); }));
  // Checked before the clock moves: the file is emptied by the time attempt 2 is announced, not
  // when its request goes out. That request then has no Range header, because there is no saved
  // length to continue from.
  EXPECT_EQ(readPartial(), QByteArray());
  clock.advance(1000);
  ASSERT_TRUE(finish());
  EXPECT_TRUE(outcome->succeeded);
  ASSERT_EQ(server.count(), 2);
  EXPECT_EQ(server.requests()[0].header("Range"), "bytes=60000-");
  EXPECT_FALSE(server.requests()[1].hasHeader("Range"));
  EXPECT_EQ(*sourcesStarted, QList<int>{2});
  EXPECT_EQ(readPartial(), whole);
}

TEST_F(UpdateTransferTest, AServerErrorMovesToTheMirror) {
  const QByteArray whole = packageBytes(80'000);
  server.onRequest([whole](const LoopbackRequest& req, std::shared_ptr<LoopbackExchange> ex) {
    if (req.path().endsWith("/a.tar.gz"))
      ex->respond(503, "busy", "text/plain");
    else
      answerRange(whole, req, ex);
  });
  start(whole.size(), {source("a"), source("b")});
  ASSERT_TRUE(requestsReach(1));
  // The announcement has to be seen before the clock is advanced. Time moved before the retry wait
  // has begun would not count toward it, and the second request would not come.
  ASSERT_TRUE(waitUntil([this] { return !sourcesStarted->isEmpty(); }));
  // The failed attempt may have reported readings of its own, so the later check compares against
  // this count rather than against zero.
  const qsizetype reportsBefore = progress->size();
  clock.advance(1000);
  ASSERT_TRUE(finish());
  EXPECT_TRUE(outcome->succeeded);
  EXPECT_EQ(*sourcesStarted, QList<int>{2});
  ASSERT_EQ(server.count(), 2);
  EXPECT_TRUE(server.requests()[1].path().endsWith("/b.tar.gz"));
  EXPECT_GT(progress->size(), reportsBefore);
  EXPECT_EQ(progress->last().received, whole.size());
  EXPECT_EQ(readPartial(), whole);
}

struct StatusCase {
  int status;
  const char* kind;
  // True when the status leads to two more attempts before the failure is final, false when the
  // first answer ends the download.
  bool retried;
};

class UpdateTransferStatus : public UpdateTransferTest, public ::testing::WithParamInterface<StatusCase> {};

// A retried status goes through three attempts, with waits of 1000 and 2000 ms between them, and
// the sources alternate: a, b, a. After the third answer there is no further wait, so finish()
// needs no clock step. The failure that comes out carries the status and kind of the last answer.
TEST_P(UpdateTransferStatus, IsClassifiedAndRetriedOnlyWhenItMayPass) {
  const StatusCase& c = GetParam();
  server.onRequest(
      [c](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) { ex->respond(c.status, "no", "text/plain"); });
  start(1000, {source("a"), source("b")});
  ASSERT_TRUE(requestsReach(1));
  if (c.retried) {
    ASSERT_TRUE(waitUntil([this] { return sourcesStarted->size() == 1; }));
    clock.advance(1000);
    ASSERT_TRUE(requestsReach(2));
    ASSERT_TRUE(waitUntil([this] { return sourcesStarted->size() == 2; }));
    clock.advance(2000);
  }
  ASSERT_TRUE(finish());
  ASSERT_TRUE(outcome->failure);
  EXPECT_EQ(outcome->failure->kind, QString::fromLatin1(c.kind));
  EXPECT_EQ(outcome->failure->httpStatus, c.status);
  EXPECT_EQ(server.count(), c.retried ? 3 : 1);
  EXPECT_EQ(*sourcesStarted, c.retried ? (QList<int>{2, 3}) : QList<int>{});
  if (c.retried) {
    EXPECT_TRUE(server.requests()[1].path().endsWith("/b.tar.gz"));
    EXPECT_TRUE(server.requests()[2].path().endsWith("/a.tar.gz"));
  }
}

// Refusals and redirects (404, 403, 302) end at once as "http", while 408, 429 and the 5xx codes
// count as "network" and are tried again. 416 keeps its own kind, "range", and is retried even
// though these cases start with no saved file.
INSTANTIATE_TEST_SUITE_P(Table, UpdateTransferStatus,
                         ::testing::Values(StatusCase{404, "http", false}, StatusCase{403, "http", false},
                                           StatusCase{302, "http", false}, StatusCase{503, "network", true},
                                           StatusCase{500, "network", true}, StatusCase{429, "network", true},
                                           StatusCase{408, "network", true}, StatusCase{416, "range", true}));

TEST_F(UpdateTransferTest, ABodyLongerThanTheAnnouncedSizeFailsAsSoonAsItPassesIt) {
  const QByteArray whole = packageBytes(40'000);
  server.onRequest([whole](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    // No length declared: only the announced size can tell.
    ex->send(LoopbackExchange::head(200, {{"Connection", "close"}}, std::nullopt) + whole + whole);
    // With no declared length the close is what ends the body, after 80,000 bytes against the
    // announced 40,000.
    ex->close();
  });
  start(whole.size(), {source("a"), source("b")});
  ASSERT_TRUE(finish());
  ASSERT_TRUE(outcome->failure);
  EXPECT_EQ(outcome->failure->kind, QStringLiteral("size"));
  // Qt may send a request again by itself when the server closed the
  // connection under an aborted reply; the transfer never asked for a
  // second attempt, which would have gone to the mirror.
  for (const LoopbackRequest& r : server.requests()) EXPECT_TRUE(r.path().endsWith("/a.tar.gz"));
  EXPECT_TRUE(sourcesStarted->isEmpty());
}

TEST_F(UpdateTransferTest, ADeclaredLengthOtherThanTheSizeIsRefusedBeforeTheBody) {
  server.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    // The server declares 2000 bytes against an announced 1000, and the file must still be empty
    // when the failure arrives.
    ex->respond(200, packageBytes(2000), "application/gzip");
  });
  start(1000, {source()});
  ASSERT_TRUE(finish());
  ASSERT_TRUE(outcome->failure);
  EXPECT_EQ(outcome->failure->kind, QStringLiteral("size"));
  EXPECT_EQ(readPartial(), QByteArray());
}

TEST_F(UpdateTransferTest, ABodyThatEndsEarlyIsRetriedFromWhereItStopped) {
  const QByteArray whole = packageBytes(120'000);
  server.onRequest([this, whole](const LoopbackRequest& req, std::shared_ptr<LoopbackExchange> ex) {
    if (server.count() == 1) {
      // Declares all 120,000 bytes but sends 70,000 and closes, so the transfer can tell a cut
      // from a complete body.
      ex->send(LoopbackExchange::head(200, {}, whole.size()) + whole.left(70'000));
      ex->close();
    } else {
      answerRange(whole, req, ex);
    }
  });
  start(whole.size(), {source()});
  ASSERT_TRUE(waitUntil([this] { return !sourcesStarted->isEmpty() || outcome->done; }));
  // The wait above also accepts a finished download, so this separates a retry under way from an
  // attempt that ended everything.
  ASSERT_FALSE(outcome->done);
  clock.advance(1000);
  ASSERT_TRUE(finish());
  EXPECT_TRUE(outcome->succeeded);
  ASSERT_EQ(server.count(), 2);
  // With a single source the retry goes back to the same address and asks only for the missing
  // 50,000 bytes.
  EXPECT_EQ(server.requests()[1].header("Range"), "bytes=70000-");
  EXPECT_EQ(readPartial(), whole);
}

TEST_F(UpdateTransferTest, ACutFarIntoALargeBodyResumesRightAfterItsLastByte) {
  // Megabytes beyond what the connection's buffers hold at once: whatever
  // was still queued when the server closed reaches the file.
  const QByteArray whole = packageBytes(3 * 1024 * 1024);
  // 2,109,497 bytes, chosen off any round block size, so a loss of the last incomplete block would
  // show in the file's length.
  const qint64 cut = 2 * 1024 * 1024 + 12'345;
  server.onRequest([this, whole, cut](const LoopbackRequest& req, std::shared_ptr<LoopbackExchange> ex) {
    if (server.count() == 1) {
      ex->send(LoopbackExchange::head(200, {}, whole.size()) + whole.left(cut));
      ex->close();
    } else {
      answerRange(whole, req, ex);
    }
  });
  start(whole.size(), {source()});
  ASSERT_TRUE(waitUntil([this] { return !sourcesStarted->isEmpty() || outcome->done; }));
  ASSERT_FALSE(outcome->done);
  // Read once attempt 2 is announced and before the clock moves, so the length is what the first
  // attempt alone left behind.
  EXPECT_EQ(QFile(partial()).size(), cut);
  clock.advance(1000);
  ASSERT_TRUE(finish());
  EXPECT_TRUE(outcome->succeeded);
  ASSERT_EQ(server.count(), 2);
  EXPECT_EQ(server.requests()[1].header("Range"), "bytes=" + QByteArray::number(cut) + '-');
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of both arrays.
  EXPECT_TRUE(readPartial() == whole);
}

TEST_F(UpdateTransferTest, AChunkedBodyIsWrittenWithoutItsFraming) {
  const QByteArray whole = packageBytes(150'000);
  server.onRequest([whole](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    QByteArray answer = LoopbackExchange::head(200, {{"Transfer-Encoding", "chunked"}}, std::nullopt);
    // Chunk sizes grow as 1, 4, 13, 40, 121 and so on, which puts the framing at uneven places in
    // the stream. The offset is advanced by the old size before the next one is computed, and
    // mid() shortens the last chunk to what is left.
    for (qsizetype at = 0, n = 1; at < whole.size(); at += n, n = n * 3 + 1) {
      const QByteArray chunk = whole.mid(at, n);
      // Chunk sizes are written in hexadecimal, 13 as "d", and taken from the chunk itself because
      // the last one is shorter than n.
      answer += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    ex->send(answer + "0\r\n\r\n");
  });
  start(whole.size(), {source()});
  ASSERT_TRUE(finish());
  EXPECT_TRUE(outcome->succeeded);
  EXPECT_TRUE(readPartial() == whole);
  EXPECT_EQ(progress->last().received, whole.size());
}

TEST_F(UpdateTransferTest, AnEncodedBodyIsNeverWrittenAndTheMirrorIsTried) {
  const QByteArray whole = packageBytes(60'000);
  server.onRequest([whole](const LoopbackRequest& req, std::shared_ptr<LoopbackExchange> ex) {
    if (req.path().endsWith("/a.tar.gz"))
      ex->respond(200, whole, "application/gzip", {{"Content-Encoding", "gzip"}});
    else
      answerRange(whole, req, ex);
  });
  start(whole.size(), {source("a"), source("b")});
  ASSERT_TRUE(waitUntil([this] { return !sourcesStarted->isEmpty() || outcome->done; }));
  ASSERT_FALSE(outcome->done);
  // Bytes from an encoded answer would not match the package's offsets. None are kept, and so the
  // mirror is asked for the whole file without a Range header.
  EXPECT_EQ(readPartial(), QByteArray());
  clock.advance(1000);
  ASSERT_TRUE(finish());
  EXPECT_TRUE(outcome->succeeded);
  ASSERT_EQ(server.count(), 2);
  EXPECT_FALSE(server.requests()[1].hasHeader("Range"));
  EXPECT_EQ(readPartial(), whole);
}

TEST_F(UpdateTransferTest, BytesBeyondTheDeclaredLengthAreRefused) {
  const QByteArray whole = packageBytes(5000);
  server.onRequest([whole](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    // Five bytes follow the 5000 that the head declares. No size was announced to the transfer, so
    // the declared length is the only limit that can be broken.
    ex->send(LoopbackExchange::head(200, {}, whole.size()) + whole + "EXTRA");
  });
  start(std::nullopt, {source("a"), source("b")});
  ASSERT_TRUE(finish());
  ASSERT_TRUE(outcome->failure);
  EXPECT_EQ(outcome->failure->kind, QStringLiteral("size"));
  EXPECT_EQ(server.count(), 1);
  EXPECT_TRUE(sourcesStarted->isEmpty());
}

TEST_F(UpdateTransferTest, GoesThroughTheProxySetOnTheClient) {
  LoopbackServer proxy;
  proxy.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) { ex->respond(403, {}, {}); });
  // Set on the client after the transfer was built with it, so the transfer has to honour the
  // client's setting as it stands when the download starts.
  client.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
  start(1000, {source()});
  // The proxy's refusal ends the attempt as a failure of the connection.
  ASSERT_TRUE(waitUntil([this] { return !sourcesStarted->isEmpty() || outcome->done; }));
  ASSERT_FALSE(outcome->done);
  // The attempt has failed and the transfer sits in its retry wait. Cancelling there ends the test
  // without going through the remaining attempts.
  transfer.cancel();
  clock.flush();
  ASSERT_TRUE(finish());
  EXPECT_TRUE(outcome->cancelled);
  // Qt's proxy client may ask a second time on its own after a refusal;
  // every request is a tunnel to the source, and none goes around it.
  ASSERT_GE(proxy.count(), 1);
  for (const LoopbackRequest& r : proxy.requests()) {
    EXPECT_EQ(r.method, "CONNECT");
    EXPECT_EQ(r.target, "127.0.0.1:" + QByteArray::number(server.port()));
  }
  // The source must see no request at all: a direct connection after the proxy's refusal would be
  // counted here.
  EXPECT_EQ(server.count(), 0);
}

// Checks the limit at its edge, 29,999 ms and then 1 more, and afterwards runs the remaining
// attempts: 30 s, a wait of 1 s, 30 s, a wait of 2 s, 30 s. The limit starts anew with each
// attempt, and after the third the timeout itself is what the caller receives.
TEST_F(UpdateTransferTest, AHeadThatNeverComesTimesOutAfterThirtySeconds) {
  server.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange>) {});
  start(1000, {source()});
  ASSERT_TRUE(requestsReach(1));
  clock.advance(29'999);
  // Gives a timeout that fired too early the chance to come through before the check that nothing
  // has ended.
  QCoreApplication::processEvents();
  EXPECT_FALSE(outcome->done);
  clock.advance(1);
  ASSERT_TRUE(waitUntil([this] { return sourcesStarted->size() == 1; }));
  clock.advance(1000);
  ASSERT_TRUE(requestsReach(2));
  clock.advance(30'000);
  ASSERT_TRUE(waitUntil([this] { return sourcesStarted->size() == 2; }));
  clock.advance(2000);
  ASSERT_TRUE(requestsReach(3));
  clock.advance(30'000);
  ASSERT_TRUE(finish());
  EXPECT_TRUE(outcome->timedOut);
  EXPECT_EQ(server.count(), 3);
}

// A source that sends a head and a trickle, then whatever the test releases.
class SlowSourceTest : public UpdateTransferTest {
 protected:
  QByteArray whole = packageBytes(300'000);
  // Keeps the exchanges so that the test can send more on them later; the last entry belongs to
  // the newest request.
  std::vector<std::shared_ptr<LoopbackExchange>> open;

  void SetUp() override {
    UpdateTransferTest::SetUp();
    server.onRequest([this](const LoopbackRequest& req, std::shared_ptr<LoopbackExchange> ex) {
      const QByteArray range = req.header("Range");
      const qint64 from = range.isEmpty() ? 0 : range.mid(6, range.size() - 7).toLongLong();
      if (from == 0) {
        // The head declares the full length but only 1000 bytes follow, so the body stays open and
        // the transfer keeps waiting for more.
        ex->send(LoopbackExchange::head(200, {}, whole.size()) + whole.left(1000));
      } else {
        ex->send(LoopbackExchange::head(206,
                                        {{"Content-Range", "bytes " + QByteArray::number(from) + '-' +
                                                               QByteArray::number(whole.size() - 1) + '/' +
                                                               QByteArray::number(whole.size())}},
                                        whole.size() - from) +
                 whole.mid(from, 1000));
      }
      open.push_back(ex);
    });
  }
  // Looks at the file rather than at the progress readings, which are spaced out in time and may
  // lag behind what has been written.
  bool trickleArrived(qint64 bytes) {
    return waitUntil([this, bytes] { return QFile(partial()).size() >= bytes || outcome->done; });
  }
  // `from` is the offset the newest request asked for, and 1000 bytes from there have been sent
  // already: releaseRest(2000) continues at byte 3000. At least one request must have arrived.
  void releaseRest(qint64 from) { open.back()->send(whole.mid(from + 1000)); }
};

// Each attempt saves another 1000 bytes, so the requests start at 0, 1000 and 2000. The first two
// are cut after 15 s in the body. The third gets 25 s of fake time without a cut, because no
// attempt would follow it, and completes when the rest is released.
TEST_F(SlowSourceTest, IsDroppedWithTwoSourcesButNeverOnTheThirdAttempt) {
  start(whole.size(), {source("a"), source("b")});
  ASSERT_TRUE(requestsReach(1));
  ASSERT_TRUE(trickleArrived(1000));
  clock.advance(14'999);
  QCoreApplication::processEvents();
  EXPECT_TRUE(sourcesStarted->isEmpty());
  clock.advance(1);
  ASSERT_TRUE(waitUntil([this] { return sourcesStarted->size() == 1; }));
  clock.advance(1000);
  ASSERT_TRUE(requestsReach(2));
  EXPECT_TRUE(server.requests()[1].path().endsWith("/b.tar.gz"));
  // The trickle from the dropped source is kept, and the mirror continues behind it.
  EXPECT_EQ(server.requests()[1].header("Range"), "bytes=1000-");
  ASSERT_TRUE(trickleArrived(2000));
  clock.advance(15'000);
  ASSERT_TRUE(waitUntil([this] { return sourcesStarted->size() == 2; }));
  clock.advance(2000);
  ASSERT_TRUE(requestsReach(3));
  EXPECT_TRUE(server.requests()[2].path().endsWith("/a.tar.gz"));
  ASSERT_TRUE(trickleArrived(3000));
  clock.advance(15'000);
  clock.advance(10'000);
  QCoreApplication::processEvents();
  EXPECT_FALSE(outcome->done);
  releaseRest(2000);
  ASSERT_TRUE(finish());
  EXPECT_TRUE(outcome->succeeded);
  EXPECT_EQ(readPartial(), whole);
}

TEST_F(SlowSourceTest, IsNeverCutWithASingleSource) {
  start(whole.size(), {source("a")});
  ASSERT_TRUE(requestsReach(1));
  ASSERT_TRUE(trickleArrived(1000));
  // Well past the 15 s at which a source is dropped when there are two, yet there is nowhere else
  // to go, so the single request stays open.
  clock.advance(20'000);
  QCoreApplication::processEvents();
  EXPECT_FALSE(outcome->done);
  EXPECT_TRUE(sourcesStarted->isEmpty());
  releaseRest(0);
  ASSERT_TRUE(finish());
  EXPECT_TRUE(outcome->succeeded);
  EXPECT_EQ(server.count(), 1);
}

TEST_F(UpdateTransferTest, CancelDuringTheRetryWaitEndsAtOnce) {
  server.onRequest(
      [](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) { ex->respond(503, "busy", "text/plain"); });
  start(1000, {source()});
  ASSERT_TRUE(waitUntil([this] { return sourcesStarted->size() == 1; }));
  // Takes the transfer through its first wait into the second one, of 2000 ms, which is then
  // cancelled without moving the clock any further.
  clock.advance(1000);
  ASSERT_TRUE(waitUntil([this] { return sourcesStarted->size() == 2; }));
  transfer.cancel();
  EXPECT_FALSE(outcome->done) << "the download resumes on the next turn, not inside cancel";
  // Runs the turn in which the cancelled download resumes and ends.
  clock.flush();
  ASSERT_TRUE(finish());
  EXPECT_TRUE(outcome->cancelled);
  EXPECT_EQ(server.count(), 2);
  // The abandoned retry wait must take its timer with it, or it could still fire after the
  // download is over.
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(UpdateTransferTest, CancelDuringTheBodyKeepsWhatArrivedForTheNextResume) {
  const QByteArray whole = packageBytes(100'000);
  std::shared_ptr<LoopbackExchange> held;
  server.onRequest([&held, whole](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    ex->send(LoopbackExchange::head(200, {}, whole.size()) + whole.left(30'000));
    held = ex;
  });
  start(whole.size(), {source()});
  // Waits for the bytes to be on disk, so that the amount kept after the cancel is exactly 30,000.
  ASSERT_TRUE(waitUntil([this] { return QFile(partial()).size() >= 30'000; }));
  transfer.cancel();
  clock.flush();
  ASSERT_TRUE(finish());
  EXPECT_TRUE(outcome->cancelled);
  EXPECT_EQ(readPartial(), whole.left(30'000));
  ASSERT_TRUE(held);
  // The cancel must also drop the connection; the server still had 70,000 declared bytes to send.
  EXPECT_TRUE(waitUntil([&held] { return !held->connected(); }));
}

TEST_F(UpdateTransferTest, RefusesNoSourcesAndSizesOutsideTheCap) {
  // The size is valid here, so the missing source is the only thing to refuse. It is reported as a
  // caller's mistake, std::invalid_argument, while a bad size below is a transfer failure of kind
  // "size".
  EXPECT_THROW(test::await(transfer.download(1000, {}, {}, partial(), {})), std::invalid_argument);
  // Covers both sides of the allowed range: zero and a negative size below it, and one byte over
  // the cap above it.
  for (qint64 size : {qint64{0}, qint64{-1}, kUpdateSizeCap + 1}) {
    try {
      test::await(transfer.download(size, {}, {}, partial(), {source()}));
      ADD_FAILURE() << size << " was accepted";
    } catch (const UpdateTransferFailure& f) {
      EXPECT_EQ(f.kind, QStringLiteral("size"));
    }
  }
  EXPECT_EQ(server.count(), 0);
}

TEST_F(UpdateTransferTest, ProgressIsReportedAtMostEveryQuarterSecond) {
  const QByteArray whole = packageBytes(400'000);
  std::shared_ptr<LoopbackExchange> held;
  server.onRequest([&held, whole](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    // Sends the head alone, so that the two opening readings are in before the first piece and
    // each piece can be tied to a clock step.
    ex->send(LoopbackExchange::head(200, {}, whole.size()));
    held = ex;
  });
  start(whole.size(), {source()});
  ASSERT_TRUE(waitUntil([&held] { return bool(held); }));
  ASSERT_TRUE(waitUntil([this] { return progress->size() == 2; }));
  // Ten pieces 100 ms apart: a report after every third piece at most.
  for (int i = 0; i < 10; ++i) {
    clock.advance(100);
    held->send(whole.mid(qsizetype(i) * 40'000, 40'000));
    // Each piece must reach the file before the clock moves again; otherwise its bytes could fall
    // into a later window and spoil the rates checked below.
    ASSERT_TRUE(waitUntil([this, i] { return QFile(partial()).size() >= qint64(i + 1) * 40'000 || outcome->done; }));
  }
  ASSERT_TRUE(finish());
  // The quarter second is not yet over at 200 ms and is passed at 300 ms, so the spaced reports
  // fall at 300, 600 and 900 ms; the closing one comes with the last piece at 1000 ms.
  EXPECT_TRUE(outcome->succeeded);
  // The two opening readings, one per 300 ms of pieces, and the closing one.
  ASSERT_EQ(progress->size(), 2 + 3 + 1);
  // Each rate covers 300 ms of pieces; the piece that closes the window may
  // be counted in part.
  for (qsizetype i = 2; i < progress->size() - 1; ++i) {
    // Index 2 skips the opening readings, and the closing one is left out because it follows a
    // shorter stretch. Two full pieces in 300 ms give about 266,667 bytes per second as the lower
    // bound, three give 400,000 as the upper one, with 1 added for rounding.
    EXPECT_GT((*progress)[i].bytesPerSecond, 80'000.0 / 0.3);
    EXPECT_LE((*progress)[i].bytesPerSecond, 120'000.0 / 0.3 + 1);
  }
  EXPECT_EQ(progress->last().received, whole.size());
}

// Holds the file worker inside a job until released, so the writes queued
// behind it wait: what the transfer does while the disk is behind.
class WorkerGate {
 public:
  // Returns only once the worker is inside the gate's job. Without that handshake, bytes sent
  // right after construction could be written before the queue is blocked.
  explicit WorkerGate(UpdateFileWorker& worker) {
    worker.post([this] {
      std::unique_lock lock(mutex_);
      held_ = true;
      changed_.notify_all();
      // Waiting gives up the mutex, which lets the constructor see held_ and release() set its
      // flag while the worker stays blocked.
      changed_.wait(lock, [this] { return released_; });
    });
    std::unique_lock lock(mutex_);
    // The predicate covers a job that ran before this wait began, whose notification would
    // otherwise be missed.
    changed_.wait(lock, [this] { return held_; });
  }
  // Opens the gate when a failed assertion leaves the test early, so the worker is not left
  // blocked in the job. A second release after an explicit one changes nothing.
  ~WorkerGate() { release(); }
  void release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

// Writes queued when the attempt ends: a cancel drops them, a cut keeps
// them; either way the file is a prefix of the package that the next
// request continues exactly.
struct QueuedWriteCase {
  const char* name;
  // True ends the attempt with cancel(), false has the server close the connection.
  bool cancel;
  // What the file holds once the attempt ended.
  qint64 kept;
};

class UpdateTransferQueuedWrites : public UpdateTransferTest, public ::testing::WithParamInterface<QueuedWriteCase> {};

TEST_P(UpdateTransferQueuedWrites, LeaveAPrefixThatTheNextRequestContinues) {
  const QueuedWriteCase& c = GetParam();
  const QByteArray whole = packageBytes(200'000);
  std::shared_ptr<LoopbackExchange> held;
  server.onRequest([this, &held, whole](const LoopbackRequest& req, std::shared_ptr<LoopbackExchange> ex) {
    if (server.count() == 1) {
      ex->send(LoopbackExchange::head(200, {}, whole.size()) + whole.left(30'000));
      held = ex;
    } else {
      answerRange(whole, req, ex);
    }
  });
  start(whole.size(), {source()});
  // The first 30,000 bytes are on disk before the gate closes, so only the next 50,000 can be held
  // back in the queue.
  ASSERT_TRUE(waitUntil([this] { return QFile(partial()).size() >= 30'000; }));
  auto gate = std::make_unique<WorkerGate>(*files);
  held->send(whole.mid(30'000, 50'000));
  if (!c.cancel) held->close();
  // The gate's job and at least one write behind it.
  ASSERT_TRUE(waitUntil([this] { return files->pending() >= 2; }));
  if (c.cancel) {
    transfer.cancel();
    clock.flush();
  }
  QCoreApplication::processEvents();
  // The disk is still blocked, so neither the outcome nor the next attempt may appear yet. An
  // attempt that ended sooner could let a late write land in a file whose length the next request
  // had already used.
  EXPECT_FALSE(outcome->done) << "an attempt ends only once its writes have stopped";
  EXPECT_TRUE(sourcesStarted->isEmpty());
  gate->release();
  if (c.cancel) {
    ASSERT_TRUE(finish());
    EXPECT_TRUE(outcome->cancelled);
    EXPECT_EQ(readPartial(), whole.left(c.kept)) << "no queued write lands after the cancel";
    // A cancelled download is over, so continuing takes a second transfer. In the cut case the
    // same transfer goes on by itself after its retry wait.
    const std::shared_ptr<TransferOutcome> again = resume(whole.size(), {source()});
    EXPECT_TRUE(again->succeeded);
  } else {
    ASSERT_TRUE(waitUntil([this] { return !sourcesStarted->isEmpty() || outcome->done; }));
    EXPECT_EQ(readPartial(), whole.left(c.kept)) << "everything that arrived before the cut is kept";
    clock.advance(1000);
    ASSERT_TRUE(finish());
    EXPECT_TRUE(outcome->succeeded);
  }
  ASSERT_EQ(server.count(), 2);
  // The range starts at exactly what the file holds: 30,000 after the cancel, and 30,000 + 50,000
  // = 80,000 after the cut.
  EXPECT_EQ(server.requests()[1].header("Range"), "bytes=" + QByteArray::number(c.kept) + '-');
  EXPECT_EQ(readPartial(), whole);
}

INSTANTIATE_TEST_SUITE_P(Table, UpdateTransferQueuedWrites,
                         ::testing::Values(QueuedWriteCase{"Cancel", true, 30'000},
                                           QueuedWriteCase{"Cut", false, 80'000}),
                         [](const ::testing::TestParamInfo<QueuedWriteCase>& info) {
                           // Turns the case's name into the test's suffix, so it may hold only
                           // characters that GoogleTest accepts in a test name.
                           return std::string(info.param.name);
                         });

// Regular files this process writes stop growing at `bytes`, as on a full
// disk: the write that passes it comes back short, the next one fails.
class FileSizeLimit {
 public:
  // The signal is ignored before the limit is lowered, because the default action of SIGXFSZ ends
  // the process; when ignored, the write fails with an error instead. The limit applies to the
  // whole process, so the object should live no longer than the failure under test.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft limit
    // again without extra rights.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // Undone in reverse order: the limit goes back first, while the signal is still ignored.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  // A copy would restore the saved limit and handler a second time, at a moment of its own.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_)(int) = SIG_DFL;
};

// The disk refuses the package: the transfer's failure, never a success,
// never retried on the mirror (another source cannot mend the disk).
struct WriteFailureCase {
  const char* name;
  // Spoils the partial path; what it returns lives until the failure.
  std::function<std::shared_ptr<void>(const QString& partial)> arrange;
  // What the file holds after the failure, for the resume; < 0: nothing to
  // resume.
  qint64 kept;
};

class UpdateTransferWriteFailure : public UpdateTransferTest,
                                   public ::testing::WithParamInterface<WriteFailureCase> {};

TEST_P(UpdateTransferWriteFailure, IsTheTransfersFailure) {
  const WriteFailureCase& c = GetParam();
  const QByteArray whole = packageBytes(200'000);
  server.onRequest(
      [whole](const LoopbackRequest& req, std::shared_ptr<LoopbackExchange> ex) { answerRange(whole, req, ex); });
  {
    // Held for this block only: the size limit is lifted here before the file is read back and the
    // second download needs to write past it.
    const std::shared_ptr<void> spoiled = c.arrange(partial());
    start(whole.size(), {source("a"), source("b")});
    ASSERT_TRUE(finish());
  }
  EXPECT_TRUE(outcome->fileError);
  EXPECT_FALSE(outcome->succeeded);
  // A disk error comes out as its own type, not as an UpdateTransferFailure, so a caller can tell
  // it from a bad answer by the server.
  EXPECT_FALSE(outcome->failure);
  // The request goes out once in every case of the table, and the listed mirror is left alone.
  EXPECT_EQ(server.count(), 1);
  EXPECT_TRUE(sourcesStarted->isEmpty());
  // A device, a folder or a dangling link at the path holds no prefix that could be compared or
  // continued.
  if (c.kept < 0) return;
  EXPECT_EQ(readPartial(), whole.left(c.kept));
  const std::shared_ptr<TransferOutcome> again = resume(whole.size(), {source()});
  EXPECT_TRUE(again->succeeded);
  ASSERT_EQ(server.count(), 2);
  // The second request starts where the short write stopped, at 65,536, so the part that did fit
  // on the disk is used.
  EXPECT_EQ(server.requests()[1].header("Range"), "bytes=" + QByteArray::number(c.kept) + '-');
  EXPECT_EQ(readPartial(), whole);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateTransferWriteFailure,
    ::testing::Values(WriteFailureCase{"DiskFullHalfWay",
                                       [](const QString&) -> std::shared_ptr<void> {
                                         // Below the package's 200,000 bytes, so the limit is met
                                         // in the middle of the download and leaves a prefix of
                                         // exactly this length.
                                         return std::make_shared<FileSizeLimit>(65'536);
                                       },
                                       65'536},
                      WriteFailureCase{"DiskFullAtTheFirstPiece",
                                       [](const QString& path) -> std::shared_ptr<void> {
                                         // On Linux /dev/full can be opened for writing but fails
                                         // each write with "no space left", so the error comes
                                         // from the write and not from the open.
                                         EXPECT_TRUE(QFile::link(QStringLiteral("/dev/full"), path));
                                         return nullptr;
                                       },
                                       -1},
                      WriteFailureCase{"PathIsAFolder",
                                       [](const QString& path) -> std::shared_ptr<void> {
                                         // A directory stands at the partial path, so the file
                                         // cannot be opened for writing.
                                         EXPECT_TRUE(QDir().mkpath(path));
                                         return nullptr;
                                       },
                                       -1},
                      WriteFailureCase{"LinkIntoAMissingFolder",
                                       [](const QString& path) -> std::shared_ptr<void> {
                                         // The link points into a folder that does not exist, so
                                         // opening the path cannot create its target either.
                                         EXPECT_TRUE(QFile::link(QFileInfo(path).path() + QStringLiteral("/gone/x"),
                                                                 path));
                                         return nullptr;
                                       },
                                       -1}),
    [](const ::testing::TestParamInfo<WriteFailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivora
