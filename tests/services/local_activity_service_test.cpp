// The activity service: the process scan on its 15 s tick against the known
// games (a Wine-style child among them), the endpoint over real loopback
// sockets with the hold of 45 s, the discovery file, and a port another
// program holds.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "model/json.h"
#include "services/desktop/local_activity_service.h"
#include "support/await.h"

namespace kivora {
namespace {

using test::waitUntil;

// The order of the entries matters to the tests: with both programs running, Hero is the one
// expected, because it is listed first.
const QByteArray kKnown = R"([{"exe": "hero.exe", "name": "Hero"}, {"exe": "quest.exe", "name": "Quest"}])";

class ActivityServiceTest : public testing::Test {
 protected:
  void SetUp() override { make(0); }
  // SetUp has already built a service on port 0, so a test that needs another port or the real
  // process list calls this again, before startEnabled, and the new service replaces the unused
  // one.
  void make(quint16 port, bool realProcesses = false) {
    LocalActivitySetup setup;
    setup.onActivity = [this](const Json& a) { seen.append(a); };
    setup.supportFolder = dir.filePath(QStringLiteral("support"));
    setup.knownGames = [] { return kKnown; };
    // The lambda reads running at each call, so a test changes what the next scan sees just by
    // assigning the list. With realProcesses the hook stays unset and the scan looks at the
    // machine's own processes.
    if (!realProcesses) setup.processNames = [this] { return running; };
    setup.port = port;
    service = std::make_unique<LocalActivityService>(std::move(setup), clock);
  }
  // Both steps are awaited, so a test can read the port, the token and the first scan's report as
  // soon as this returns.
  void startEnabled() {
    test::await(service->start());
    test::await(service->setEnabled(true));
  }
  // One request over a socket of its own; the status of the answer, 0 when
  // the connection closed without one.
  int post(const QByteArray& body, QList<QByteArray> extra = {}, bool withHost = true) {
    QByteArray head = "POST /activity HTTP/1.1\r\n";
    // The port is read back from the service, since a setup with port 0 does not know it
    // beforehand.
    if (withHost) head += "Host: 127.0.0.1:" + QByteArray::number(service->listeningPort()) + "\r\n";
    head +=
        "Authorization: Bearer " + service->token() + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    // Extra headers go in before the blank line that ends the head; each is given without its line
    // ending.
    for (const QByteArray& h : extra) head += h + "\r\n";
    return exchange(head + "\r\n" + body);
  }
  // Sends the bytes as they are, so a test can also send malformed or unfinished requests. Returns
  // -1 when no connection comes about within 5 s, 0 when no status line arrived, otherwise the
  // status code.
  int exchange(const QByteArray& bytes) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, service->listeningPort());
    if (!waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000)) return -1;
    socket.write(bytes);
    QByteArray answer;
    waitUntil(
        [&] {
          // The answer may come in pieces, so they are collected. Reading comes before the state
          // check so that the last bytes of a server that answers and closes at once are not lost.
          answer += socket.readAll();
          return answer.contains("\r\n\r\n") || socket.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    // "HTTP/1.1 " is 9 characters long, so for "HTTP/1.1 204 No Content" the three characters from
    // index 9 give 204.
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
  }

  FakeClock clock;
  QTemporaryDir dir;
  QStringList running;
  QList<Json> seen;
  // Declared last and so destroyed first: its callbacks use seen and running, and it works with
  // clock, all of which must outlive it.
  std::unique_ptr<LocalActivityService> service;
};

TEST_F(ActivityServiceTest, EnablingReportsARunningKnownGameAtOnceAndDisablingReportsNull) {
  // quest.exe stands before hero.exe here, the reverse of kKnown, so the name reported shows which
  // of the two orders decides.
  running = {"bash", "quest.exe", "hero.exe"};
  startEnabled();
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen[0]["type"], "playing");
  EXPECT_EQ(seen[0]["name"], "Hero") << "the list's order wins";
  EXPECT_TRUE(QString::fromStdString(seen[0]["started_at"].get<std::string>()).endsWith(QLatin1Char('Z')));
  clock.advance(LocalActivityService::kScanPeriodMs);
  EXPECT_EQ(seen.size(), 1) << "no change, nothing sent";
  running = {"quest.exe"};
  clock.advance(LocalActivityService::kScanPeriodMs);
  ASSERT_EQ(seen.size(), 2);
  EXPECT_EQ(seen[1]["name"], "Quest");
  running = {};
  clock.advance(LocalActivityService::kScanPeriodMs);
  ASSERT_EQ(seen.size(), 3);
  EXPECT_TRUE(seen[2].is_null());
  test::await(service->setEnabled(false));
  ASSERT_EQ(seen.size(), 4);
  EXPECT_TRUE(seen[3].is_null()) << "null even when nothing was shown";
  running = {"hero.exe"};
  clock.advance(LocalActivityService::kScanPeriodMs);
  EXPECT_EQ(seen.size(), 4) << "no scan while disabled";
}

TEST_F(ActivityServiceTest, APostIsReportedAndHoldsAgainstTheScanFor45Seconds) {
  running = {"quest.exe"};
  startEnabled();
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(post(R"({"name": "Boss fight", "details": "Level 3", "large_image": "covers/boss"})"), 204);
  ASSERT_EQ(seen.size(), 2);
  EXPECT_EQ(seen[1]["name"], "Boss fight");
  EXPECT_EQ(seen[1]["details"], "Level 3");
  EXPECT_EQ(seen[1]["large_image"], "covers/boss");
  // Two scans pass, 30 s in all, with quest.exe still running, and the posted report stays.
  for (int i = 0; i < 2; ++i) clock.advance(LocalActivityService::kScanPeriodMs);
  EXPECT_EQ(seen.size(), 2) << "the known game does not replace the report";
  // 45 s less the 30 s already passed leaves 15 s, which is again a scan tick, so the scan takes
  // over right when the hold ends.
  clock.advance(LocalActivityService::kHoldMs - 2 * LocalActivityService::kScanPeriodMs);
  ASSERT_EQ(seen.size(), 3);
  EXPECT_EQ(seen[2]["name"], "Quest");
}

TEST_F(ActivityServiceTest, TheEndpointRefusesWhatItMustOverRealSockets) {
  startEnabled();
  // Token and Host are valid here, so the Origin header alone brings the refusal.
  EXPECT_EQ(post(R"({"name": "x"})", {"Origin: https://evil.example"}), 403);
  EXPECT_EQ(post(R"({"name": "x"})", {}, false), 403) << "no Host";
  EXPECT_EQ(post("{\"name\": \"" + QByteArray(129, 'n') + "\"}"), 400);
  // This request has neither a token nor a matching Host and still gets 404, not 403: method and
  // path are judged first.
  EXPECT_EQ(exchange("GET /activity HTTP/1.1\r\nHost: x\r\n\r\n"), 404);
  // No blank line ever ends this head, so the answer has to come from its size alone.
  EXPECT_EQ(exchange("POST /activity HTTP/1.1\r\n" + QByteArray(9000, 'a')), 400) << "a head past 8 KiB";
  const QByteArray chunked =
      "POST /activity HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(service->listeningPort()) +
      "\r\nAuthorization: Bearer " + service->token() + "\r\nTransfer-Encoding: chunked\r\n\r\n";
  QByteArray grown = chunked;
  // c00 is hexadecimal for 3072, so three chunks make a body of 9216 bytes. The closing zero chunk
  // is never sent: the refusal must come while the body is still growing.
  for (int i = 0; i < 3; ++i) grown += "c00\r\n" + QByteArray(3072, 'a') + "\r\n";
  EXPECT_EQ(exchange(grown), 413);
  EXPECT_TRUE(seen.isEmpty());
  test::await(service->setEnabled(false));
  // The endpoint still answers while disabled; a closed port would give -1 here.
  EXPECT_EQ(post(R"({"name": "x"})"), 403) << "disabled";
}

TEST_F(ActivityServiceTest, ASlowRequestIsDroppedAfterTenSecondsAndAtMostEightAreOpen) {
  startEnabled();
  std::vector<std::unique_ptr<QTcpSocket>> open;
  for (int i = 0; i < 8; ++i) {
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QHostAddress::LocalHost, service->listeningPort());
    ASSERT_TRUE(waitUntil([&] { return s->state() == QAbstractSocket::ConnectedState; }, 5000));
    // Without the blank line the request stays unfinished, and its connection keeps its place
    // among the eight.
    s->write("POST /activity HTTP/1.1\r\n");
    open.push_back(std::move(s));
  }
  QTcpSocket ninth;
  ninth.connectToHost(QHostAddress::LocalHost, service->listeningPort());
  EXPECT_TRUE(waitUntil([&] { return ninth.state() == QAbstractSocket::UnconnectedState; }, 5000))
      << "the ninth is closed at once";
  for (const auto& s : open) EXPECT_EQ(s->state(), QAbstractSocket::ConnectedState);
  EXPECT_EQ(open.front()->state(), QAbstractSocket::ConnectedState);
  // Only the fake clock moves, but the close travels over a real socket, hence the wait that
  // follows.
  clock.advance(LocalActivityService::kRequestLimitMs);
  EXPECT_TRUE(waitUntil([&] { return open.front()->state() == QAbstractSocket::UnconnectedState; }, 5000));
  open.clear();
  // The service may not have noticed all the closed sockets yet, so the post is repeated, each
  // time on a new connection, until one gets through.
  EXPECT_TRUE(waitUntil([&] { return post(R"({"name": "x"})") == 204; }, 5000)) << "room again";
}

TEST_F(ActivityServiceTest, TheDiscoveryFileIsTheUsersAloneAndGoesWithTheService) {
  startEnabled();
  const QString path = service->discoveryPath();
  ASSERT_TRUE(QFileInfo::exists(path));
  // Qt also reports the current user's rights as the User flags, which are masked out. What
  // remains must be read and write for the owner, with nothing for group or others.
  EXPECT_EQ(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const Json doc = parseJson(f.readAll());
  EXPECT_EQ(doc["port"], service->listeningPort());
  EXPECT_EQ(doc["version"], 1);
  EXPECT_EQ(QByteArray::fromStdString(doc["token"].get<std::string>()), service->token());
  EXPECT_EQ(service->token().size(), 44);
  test::await(service->dispose());
  EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(ActivityServiceTest, DisposeLeavesAnotherRunsDiscoveryFile) {
  startEnabled();
  QFile f(service->discoveryPath());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // Overwrites the service's own file in place with a different token, as a second run would, so
  // dispose has to look at the content and not just the path.
  f.write(R"({"port": 47321, "token": "someone-else", "version": 1})");
  f.close();
  test::await(service->dispose());
  EXPECT_TRUE(QFileInfo::exists(service->discoveryPath()));
}

TEST_F(ActivityServiceTest, APortAnotherProgramHoldsMeansNoEndpointAndNoFileButTheScanWorks) {
  QTcpServer other;
  // The system picks a free port, and other keeps it taken until the test ends.
  ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
  make(other.serverPort());
  running = {"hero.exe"};
  startEnabled();
  EXPECT_EQ(service->listeningPort(), 0);
  EXPECT_FALSE(QFileInfo::exists(service->discoveryPath()));
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen[0]["name"], "Hero");
}

TEST_F(ActivityServiceTest, AWineStyleChildIsPlayingOnTheNextTickAndGoneWhenKilled) {
  make(0, true);
  startEnabled();
  ASSERT_TRUE(seen.isEmpty());
  QProcess child;
  // exec -a sets the first argument that sleep shows and replaces bash, so the process id stays
  // the same while the command line reads C:\Games\hero.exe.
  child.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("exec -a 'C:\\Games\\hero.exe' sleep 30")});
  ASSERT_TRUE(child.waitForStarted(5000));
  // waitForStarted can return while bash has yet to run exec; a scan at that moment would miss the
  // game.
  ASSERT_TRUE(waitUntil(
      [&] {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(child.processId()));
        return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().startsWith("C:\\Games\\hero.exe");
      },
      5000));
  clock.advance(LocalActivityService::kScanPeriodMs);
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen[0]["name"], "Hero");
  child.kill();
  // kill only sends the signal; the wait makes sure the process has ended before the next scan
  // looks.
  child.waitForFinished(5000);
  clock.advance(LocalActivityService::kScanPeriodMs);
  ASSERT_EQ(seen.size(), 2);
  EXPECT_TRUE(seen[1].is_null());
}

}  // namespace
}  // namespace kivora
