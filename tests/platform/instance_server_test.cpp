// The running instance's socket: what it takes from a later start, what it
// refuses, and how it protects itself from a peer that misbehaves.
#include <gtest/gtest.h>

#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtEndian>
#include <future>
#include <sys/stat.h>

#include "platform/instance_message.h"
#include "platform/linux/instance_client.h"
#include "platform/linux/instance_server.h"
#include "support/await.h"

using kivora::FakeClock;
using kivora::InstanceServer;
using kivora::test::waitUntil;
namespace instance = kivora::instance;

namespace {

// Drives an InstanceServer over a real local socket in a temporary directory, first with frames
// written by hand to a QLocalSocket, then through handOverToRunningInstance. The fixture's
// handlers note each message in one shared Received record and answer with its accept flags, so a
// test sets a flag before sending and reads the record afterwards. Server and test share one
// thread, so checks on socket traffic go through waitUntil, which lets the server run. The idle
// limit follows a FakeClock that moves only when a test advances it.
struct Received {
  QStringList links;
  int activations = 0;
  int closeForUpdates = 0;
  bool acceptLinks = true;
  // Every message in arrival order: "link", "activate", "startup:<id>",
  // "token:<token>".
  QStringList order;
  // Answers startup ids and activation tokens alike. The handler notes the id before returning
  // this, so a refused id still shows up in `order`.
  bool acceptActivationIds = true;
};

class InstanceServerTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.filePath("Kivora.App.MainWindow.socket");
    server_ = std::make_unique<InstanceServer>(
        clock_, InstanceServer::Handlers{
                    [this](const QString& link) {
                      // Noted before the flag is returned, so a refused link is still in `links`;
                      // the test of the first refusal relies on that.
                      received_.links.push_back(link);
                      received_.order.push_back(QStringLiteral("link"));
                      return received_.acceptLinks;
                    },
                    [this] {
                      ++received_.activations;
                      received_.order.push_back(QStringLiteral("activate"));
                      return true;
                    },
                    [this] {
                      // Counted only; this message leaves no entry in `order`.
                      ++received_.closeForUpdates;
                      return true;
                    },
                    [this](const kivora::ActivationId& id) {
                      const bool startup = id.kind == kivora::ActivationId::Kind::StartupId;
                      received_.order.push_back((startup ? QStringLiteral("startup:") : QStringLiteral("token:")) +
                                                QString::fromLatin1(id.value));
                      return received_.acceptActivationIds;
                    },
                });
    ASSERT_TRUE(server_->listen(path_));
  }

  std::unique_ptr<QLocalSocket> connectClient() {
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(path_);
    // EXPECT, because gtest's ASSERT macros need a function returning void. After a failure the
    // caller still gets the socket, just not connected.
    EXPECT_TRUE(waitUntil([&] { return socket->state() == QLocalSocket::ConnectedState; }, 3000));
    return socket;
  }

  // Sends bytes and collects the answer bytes until `answers` arrived or the
  // server closed the connection.
  QByteArray exchange(QLocalSocket& socket, const QByteArray& bytes, int answers) {
    socket.write(bytes);
    socket.flush();
    QByteArray got;
    // The result is ignored on purpose: after a timeout the caller gets too few bytes and its
    // comparison fails.
    waitUntil(
        [&] {
          got += socket.readAll();
          return got.size() >= answers || socket.state() != QLocalSocket::ConnectedState;
        },
        3000);
    // Picks up bytes that came in after the last poll. Surplus answers are returned too, so
    // comparing for equality also catches a server that answers too often.
    return got + socket.readAll();
  }

  QTemporaryDir dir_;
  QString path_;
  FakeClock clock_;
  Received received_;
  // Declared last and so destroyed first, while the record, clock and directory its handlers and
  // socket use still exist.
  std::unique_ptr<InstanceServer> server_;
};

TEST_F(InstanceServerTest, AnswersEachFrameAndKeepsTheConnectionForTheNext) {
  auto socket = connectClient();
  // Four frames go out in a single write, so the server has to split them itself. The second has
  // its scheme in capitals and is refused: the answers are 1, 0, 1, 1 and only the first link
  // reaches the handler.
  const QByteArray frames = instance::encodeLink("kivora://invite/a") + instance::encodeLink("KIVORA://x/y") +
                            instance::encodeActivate() + instance::encodeCloseForUpdate();
  // The explicit length is needed because the second byte is zero and would otherwise end the
  // string.
  EXPECT_EQ(exchange(*socket, frames, 4), QByteArray("\x01\x00\x01\x01", 4));
  EXPECT_EQ(received_.links, (QStringList{"kivora://invite/a"}));
  EXPECT_EQ(received_.activations, 1);
  EXPECT_EQ(received_.closeForUpdates, 1);
  EXPECT_EQ(socket->state(), QLocalSocket::ConnectedState);
}

TEST_F(InstanceServerTest, PassesOnTheInstancesRefusal) {
  received_.acceptLinks = false;
  auto socket = connectClient();
  EXPECT_EQ(exchange(*socket, instance::encodeLink("kivora://invite/a"), 1), QByteArray(1, '\0'));
}

TEST_F(InstanceServerTest, AMalformedFrameIsRefusedAndTheConnectionClosed) {
  auto socket = connectClient();
  // A frame starts with eight bytes: the tag, then the payload length, both big-endian.
  QByteArray huge(8, Qt::Uninitialized);
  qToBigEndian<quint32>(instance::kLinkTag, huge.data());
  // Announces 2,147,483,647 while only 64 bytes follow. The refusal must come from the header
  // alone, since a server waiting for the rest would never answer.
  qToBigEndian<quint32>(0x7FFFFFFF, huge.data() + 4);
  EXPECT_EQ(exchange(*socket, huge + QByteArray(64, 'x'), 1), QByteArray(1, '\0'));
  EXPECT_TRUE(waitUntil([&] { return socket->state() == QLocalSocket::UnconnectedState; }, 3000));
  EXPECT_TRUE(received_.links.isEmpty());
  EXPECT_TRUE(waitUntil([&] { return server_->connectionCount() == 0; }, 3000));
}

TEST_F(InstanceServerTest, ASilentConnectionIsClosedAfterTwoSeconds) {
  auto socket = connectClient();
  // The server must have taken the connection before the clock moves, or its idle time would start
  // too late for the sums below.
  ASSERT_TRUE(waitUntil([&] { return server_->connectionCount() == 1; }, 3000));
  clock_.advance(InstanceServer::kIdleLimitMs - 1);
  EXPECT_EQ(server_->connectionCount(), 1);
  // Reaches the limit exactly: one millisecond earlier the connection was still open. The count is
  // checked without waiting, so the server has to drop the connection during advance itself.
  clock_.advance(1);
  EXPECT_EQ(server_->connectionCount(), 0);
  EXPECT_TRUE(waitUntil([&] { return socket->state() == QLocalSocket::UnconnectedState; }, 3000));
}

TEST_F(InstanceServerTest, TakesAtMostEightConnectionsAtOnce) {
  std::vector<std::unique_ptr<QLocalSocket>> sockets;
  sockets.reserve(InstanceServer::kMaxConnections);
  for (int i = 0; i < InstanceServer::kMaxConnections; ++i) sockets.push_back(connectClient());
  // A client can be connected before the server has accepted it, so the server's own count is
  // awaited before the extra one tries.
  ASSERT_TRUE(waitUntil([&] { return server_->connectionCount() == InstanceServer::kMaxConnections; }, 3000));
  auto extra = std::make_unique<QLocalSocket>();
  extra->connectToServer(path_);
  EXPECT_TRUE(waitUntil([&] { return extra->state() == QLocalSocket::UnconnectedState; }, 3000));
  EXPECT_EQ(server_->connectionCount(), InstanceServer::kMaxConnections);
  // The ones already in keep working.
  EXPECT_EQ(exchange(*sockets.front(), instance::encodeActivate(), 1), QByteArray(1, '\1'));
}

TEST_F(InstanceServerTest, TheSocketIsThisUsersOnlyAndGoesAwayOnClose) {
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path_).constData(), &st), 0);
  // Masks the group and other permission bits; zero means that nobody but the owner has access.
  EXPECT_EQ(st.st_mode & 077, 0u);
  server_->close();
  EXPECT_FALSE(QFile::exists(path_));
  QLocalSocket socket;
  socket.connectToServer(path_);
  EXPECT_FALSE(socket.waitForConnected(500));
}

TEST_F(InstanceServerTest, ReplacesWhatADeadInstanceLeftAtItsPath) {
  // The fixture's server has to let go of the path first; a plain file then stands in for the
  // leftover socket.
  server_.reset();
  QFile leftover(path_);
  ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
  leftover.close();
  // No client connects here, so the handlers can stay empty.
  InstanceServer next(clock_, {});
  EXPECT_TRUE(next.listen(path_));
  EXPECT_TRUE(next.isListening());
}

// The sender blocks, so it runs on a thread while the test's event loop
// serves the running instance's end.
bool handOverInBackground(const QString& path, const QStringList& arguments,
                          const QList<kivora::ActivationId>& ids = {}) {
  auto result = std::async(std::launch::async,
                           [path, arguments, ids] { return kivora::handOverToRunningInstance(path, arguments, ids); });
  // Polls with a zero wait so that the event loop keeps turning. Calling get() straight away would
  // block the thread that has to answer the sender, and neither side would get on.
  waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
  return result.get();
}

TEST_F(InstanceServerTest, ASecondStartHandsOverItsLinksInOrder) {
  // Of four arguments two count as links: the option and the capitalised scheme are passed over.
  // Since links were sent, no activation follows.
  EXPECT_TRUE(handOverInBackground(
      path_, {"--start-minimized", "kivora://invite/a", "https://kivora.app/u/ana", "Kivora://skipped"}));
  EXPECT_EQ(received_.links, (QStringList{"kivora://invite/a", "https://kivora.app/u/ana"}));
  EXPECT_EQ(received_.activations, 0);
}

TEST_F(InstanceServerTest, ASecondStartWithoutLinksActivatesTheRunningOne) {
  // Neither argument is a link, so the hand-over falls back to a single activation.
  EXPECT_TRUE(handOverInBackground(path_, {"--start-minimized", "KIVORA://not-a-link"}));
  EXPECT_TRUE(received_.links.isEmpty());
  EXPECT_EQ(received_.activations, 1);
}

TEST_F(InstanceServerTest, TheHandOverFailsWhenALinkIsRefused) {
  received_.acceptLinks = false;
  EXPECT_FALSE(handOverInBackground(path_, {"kivora://invite/a", "kivora://invite/b"}));
  // It stops at the first refusal.
  EXPECT_EQ(received_.links, (QStringList{"kivora://invite/a"}));
}

TEST_F(InstanceServerTest, TheHandOverFailsForALinkLongerThanTheLimit) {
  const QString longest = QStringLiteral("kivora://") + QString(instance::kMaxLinkUnits - 9, QLatin1Char('a'));
  EXPECT_TRUE(handOverInBackground(path_, {longest}));
  EXPECT_FALSE(handOverInBackground(path_, {longest + QLatin1Char('a')}));
  EXPECT_EQ(received_.links, (QStringList{longest}));
}

using Kind = kivora::ActivationId::Kind;

TEST_F(InstanceServerTest, TheStartupIdAndTokenComeBeforeTheLinksTheyGoWith) {
  EXPECT_TRUE(handOverInBackground(path_, {"kivora://invite/a", "kivora://invite/b"},
                                   {{Kind::StartupId, "launcher-1-host_TIME4242"}, {Kind::ActivationToken, "tok-9"}}));
  EXPECT_EQ(received_.order, (QStringList{"startup:launcher-1-host_TIME4242", "token:tok-9", "link", "link"}));
}

TEST_F(InstanceServerTest, TheStartupIdComesBeforeTheActivationOfAStartWithoutLinks) {
  EXPECT_TRUE(handOverInBackground(path_, {}, {{Kind::StartupId, "launcher-2_TIME7"}}));
  EXPECT_EQ(received_.order, (QStringList{"startup:launcher-2_TIME7", "activate"}));
}

TEST_F(InstanceServerTest, ARefusedStartupIdDoesNotFailTheHandOver) {
  // An instance that cannot use it still takes the link.
  received_.acceptActivationIds = false;
  EXPECT_TRUE(handOverInBackground(path_, {"kivora://invite/a"}, {{Kind::ActivationToken, "tok"}}));
  EXPECT_EQ(received_.order, (QStringList{"token:tok", "link"}));
}

TEST_F(InstanceServerTest, AnIdThatMayNotTravelIsLeftOut) {
  // The id with a space never reaches the handler, yet the token, the link and the hand-over
  // itself still succeed.
  EXPECT_TRUE(handOverInBackground(path_, {"kivora://invite/a"},
                                   {{Kind::StartupId, "has space"}, {Kind::ActivationToken, "ok"}}));
  EXPECT_EQ(received_.order, (QStringList{"token:ok", "link"}));
}

TEST_F(InstanceServerTest, AnIdFrameWithBytesThatMayNotTravelIsRefusedAndTheConnectionKept) {
  auto socket = connectClient();
  QByteArray frame(8, Qt::Uninitialized);
  qToBigEndian<quint32>(instance::kStartupIdTag, frame.data());
  // The length matches the three bytes that follow, and only the line break among them is
  // unacceptable. The server therefore knows where the next frame starts and can keep the
  // connection, unlike after the oversized length above.
  qToBigEndian<quint32>(3, frame.data() + 4);
  frame += "a\nb";
  EXPECT_EQ(exchange(*socket, frame, 1), QByteArray(1, instance::kRefused));
  EXPECT_EQ(exchange(*socket, instance::encodeActivate(), 1), QByteArray(1, instance::kAccepted));
  EXPECT_EQ(received_.order, (QStringList{"activate"}));
}

TEST_F(InstanceServerTest, TheHandOverFailsWhenNobodyListens) {
  server_->close();
  // Two ways of having no listener: a socket that was closed, and a path where none ever was. Both
  // must return false, with links or without.
  EXPECT_FALSE(handOverInBackground(path_, {"kivora://invite/a"}));
  EXPECT_FALSE(handOverInBackground(dir_.filePath("nothing-here"), {}));
}

}  // namespace
