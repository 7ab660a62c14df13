// Showing a package in the file manager: the FileManager1 call on a private
// session bus with a stand-in file manager, and the folder when none answers.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "platform/linux/file_manager.h"
#include "support/await.h"
#include "support/private_bus.h"

namespace kivora {
namespace {

using test::PrivateBus;

// Takes ShowItems as a file manager does, and records what it was asked.
class StandInFileManager : public QDBusVirtualObject {
 public:
  // Joins the bus under a connection name of its own, claims the FileManager1 service and answers
  // at its path. The steps are chained, so registered() is true only if all of them worked; tests
  // check it before relying on an answer.
  StandInFileManager(const QString& address, bool answerWithError) : answerWithError_(answerWithError) {
    connection_ =
        std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("stand-in-fm")));
    registered_ = connection_->isConnected() &&
                  connection_->registerService(QStringLiteral("org.freedesktop.FileManager1")) &&
                  connection_->registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), this);
  }
  // The object is unregistered while the connection still exists, then the handle is dropped and
  // the name released. connectToBus returns an existing connection for a name in use, so a later
  // test would otherwise get one to an earlier bus.
  ~StandInFileManager() override {
    connection_->unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    connection_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("stand-in-fm"));
  }
  bool registered() const { return registered_; }

  QString introspect(const QString&) const override { return {}; }
  // Returning false leaves messages for other interfaces to QtDBus, and true means the reply has
  // been sent here. Calls are recorded before answering, so a refused call shows up in calls as
  // well.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != QLatin1String("org.freedesktop.FileManager1")) return false;
    calls.append(message.member());
    // value() gives an invalid variant for a missing argument, so a short call records an empty
    // list or string instead of reading past the end.
    items = message.arguments().value(0).toStringList();
    startupId = message.arguments().value(1).toString();
    connection.send(answerWithError_ ? message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), {})
                                     : message.createReply());
    return true;
  }

  QStringList calls;
  QStringList items;
  QString startupId;

 private:
  bool answerWithError_;
  std::unique_ptr<QDBusConnection> connection_;
  bool registered_ = false;
};

// Gives each test a private bus, a client connection to it and a package file to show. The
// session's real file manager is on another bus and can't answer.
class FileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GoogleTest runs TearDown even after this skip. The client is then still null, and resetting
    // it does no harm.
    if (bus.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
    client =
        std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), QStringLiteral("fm-client")));
    ASSERT_TRUE(client->isConnected());
    package = dir.filePath(QStringLiteral("Kivora 0.3.89+102.tar.gz"));
    QFile f(package);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("package");
  }
  // Drops the handle before releasing the name, so the next test's connectToBus opens a connection
  // to its own new bus.
  void TearDown() override {
    client.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("fm-client"));
  }
  // Makes the callback that would open a folder: it notes the address and returns the chosen
  // answer. It holds the fixture's pointer, so it must not be called after the test has ended.
  std::function<bool(const QUrl&)> recordFolder(bool answer) {
    return [this, answer](const QUrl& url) {
      folders.append(url);
      return answer;
    };
  }

  // Declared first and so destroyed last, after the client and the other members.
  PrivateBus bus;
  std::unique_ptr<QDBusConnection> client;
  QTemporaryDir dir;
  QString package;
  QList<QUrl> folders;
};

TEST_F(FileManagerTest, AsksTheFileManagerToSelectThePackage) {
  StandInFileManager fm(bus.address(), false);
  ASSERT_TRUE(fm.registered());
  EXPECT_TRUE(test::await(showInFileManager(package, *client, recordFolder(true))));
  // Exactly one call is expected, and no folder opened, because the file manager accepted it. The
  // package name holds a space, which is what makes the encoding check below meaningful.
  EXPECT_EQ(fm.calls, QStringList{QStringLiteral("ShowItems")});
  ASSERT_EQ(fm.items.size(), 1);
  EXPECT_EQ(QUrl(fm.items[0]).toLocalFile(), package);
  EXPECT_TRUE(fm.items[0].contains(QStringLiteral("%20"))) << "the address is encoded";
  EXPECT_TRUE(fm.startupId.isEmpty());
  EXPECT_TRUE(folders.isEmpty());
}

TEST_F(FileManagerTest, OpensTheFolderWhenNoFileManagerAnswers) {
  // Nobody owns the service name on this bus, so the call fails and the package's folder goes to
  // the callback.
  EXPECT_TRUE(test::await(showInFileManager(package, *client, recordFolder(true))));
  EXPECT_EQ(folders, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
}

TEST_F(FileManagerTest, OpensTheFolderWhenTheFileManagerRefuses) {
  StandInFileManager fm(bus.address(), true);
  ASSERT_TRUE(fm.registered());
  // The callback answers false this time, and so does the whole call: once the fallback is used,
  // its answer is the result. The file manager was still asked once beforehand.
  EXPECT_FALSE(test::await(showInFileManager(package, *client, recordFolder(false))));
  EXPECT_EQ(fm.calls.size(), 1);
  EXPECT_EQ(folders, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
}

TEST_F(FileManagerTest, AMissingFileIsNeitherShownNorItsFolderOpened) {
  StandInFileManager fm(bus.address(), false);
  // Both ways of showing it would succeed here, so the false result comes from the missing file
  // alone.
  EXPECT_FALSE(
      test::await(showInFileManager(dir.filePath(QStringLiteral("gone.tar.gz")), *client, recordFolder(true))));
  EXPECT_TRUE(fm.calls.isEmpty());
  EXPECT_TRUE(folders.isEmpty());
}

}  // namespace
}  // namespace kivora
