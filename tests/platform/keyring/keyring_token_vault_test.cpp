// Runs inside tests/support/with-keyring: a private D-Bus session with an
// unlocked gnome-keyring, so these talk to a real secret service.
#include <QFile>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>

#include "platform/linux/keyring_token_vault.h"
#include "support/await.h"

namespace kivora {
namespace {

using test::await;

// Stores, reads and erases tokens through KeyringTokenVault and cross-checks the result from
// outside with the secret-tool command. Each test makes its own random entry, so tests sharing the
// keyring never meet each other's items and none needs an empty keyring. Vault calls return tasks
// that `await` runs to their end; the "at once" tests start several before awaiting the first. A
// second vault over the same entry shows what the keyring itself holds, apart from any state in
// the first.
QString freshEntry() { return QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The keyring's items of one entry, as the desktop's own tool lists them.
int keyringItems(const QString& entry) {
  QProcess tool;
  tool.start(QStringLiteral("secret-tool"),
             {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("server"),
              QString::fromLatin1(KeyringTokenVault::kService), QStringLiteral("user"), entry});
  // -1 keeps a tool that did not start or finish apart from a count of zero, so a test expecting
  // no items cannot pass by accident.
  if (!tool.waitForFinished(10000)) return -1;
  // Each item is listed with one label line below its heading; the leading line break keeps the
  // match to the start of a line.
  return int(tool.readAllStandardOutput().count("\nlabel = "));
}

// Runs the desktop's own secret tool with its arguments and the text it reads
// on standard input; what it printed (it lists attributes on standard error),
// or empty when it failed.
QByteArray secretTool(const QStringList& arguments, const QByteArray& input = QByteArray()) {
  QProcess tool;
  // The attributes come on standard error, so both channels are merged for callers that look for
  // them in the result.
  tool.setProcessChannelMode(QProcess::MergedChannels);
  tool.start(QStringLiteral("secret-tool"), arguments);
  if (!tool.waitForStarted(10000)) return {};
  tool.write(input);
  // Signals the end of the input; `store` reads the secret until then and would otherwise keep
  // waiting.
  tool.closeWriteChannel();
  // Empty also stands for a successful run that printed nothing, so a caller expecting empty
  // output needs a second check, as the `store` test does by counting items.
  if (!tool.waitForFinished(10000) || tool.exitCode() != 0) return {};
  return tool.readAllStandardOutput();
}

// Alternating names and values, in the form the tool takes them. `store`, `lookup` and `search`
// share this list, so they all address the same item as the vault.
QStringList entryAttributes(const QString& entry) {
  return {QStringLiteral("server"), QString::fromLatin1(KeyringTokenVault::kService), QStringLiteral("user"), entry};
}

TEST(KeyringTokenVault, NothingStoredReadsNone) {
  KeyringTokenVault vault(freshEntry());
  EXPECT_EQ(await(vault.read()), std::nullopt);
}

struct RoundTrip {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  QString token;
};

class KeyringRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(KeyringRoundTrip, WrittenTokenReadsBack) {
  KeyringTokenVault vault(freshEntry());
  await(vault.write(GetParam().token));
  EXPECT_EQ(await(vault.read()), std::optional<QString>(GetParam().token));
  // Another vault over the same entry is another run of the program.
  KeyringTokenVault again(vault.entry());
  EXPECT_EQ(await(again.read()), std::optional<QString>(GetParam().token));
}

INSTANTIATE_TEST_SUITE_P(Tokens, KeyringRoundTrip,
                         ::testing::Values(RoundTrip{"Plain", QStringLiteral("r-0123456789abcdef")},
                                           RoundTrip{"Long", QString(4096, QLatin1Char('x'))},
                                           RoundTrip{"NotAscii", QStringLiteral("tök€n-日本")}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyringTokenVault, SecondWriteReplacesTheFirst) {
  KeyringTokenVault vault(freshEntry());
  await(vault.write(QStringLiteral("first")));
  await(vault.write(QStringLiteral("second")));
  EXPECT_EQ(await(vault.read()), std::optional<QString>(QStringLiteral("second")));
}

TEST(KeyringTokenVault, WritingNoneErases) {
  KeyringTokenVault vault(freshEntry());
  await(vault.write(QStringLiteral("to-erase")));
  // An empty optional is the erase request; there is no separate call for it.
  await(vault.write(std::nullopt));
  EXPECT_EQ(await(vault.read()), std::nullopt);
}

TEST(KeyringTokenVault, ErasingWhatIsNotStoredSucceeds) {
  KeyringTokenVault vault(freshEntry());
  // Signing out twice must not fail, so a missing item counts as erased.
  EXPECT_NO_THROW(await(vault.write(std::nullopt)));
  EXPECT_EQ(await(vault.read()), std::nullopt);
}

TEST(KeyringTokenVault, EntriesDoNotSeeEachOther) {
  KeyringTokenVault normal(freshEntry());
  KeyringTokenVault qa(freshEntry());
  await(normal.write(QStringLiteral("normal-token")));
  EXPECT_EQ(await(qa.read()), std::nullopt);
  await(qa.write(QStringLiteral("qa-token")));
  // Erases one entry while the other holds a token, which would expose an erase that matches on
  // the service alone.
  await(normal.write(std::nullopt));
  EXPECT_EQ(await(qa.read()), std::optional<QString>(QStringLiteral("qa-token")));
}

TEST(KeyringTokenVault, ThreeWritesAtOnceLeaveTheLast) {
  KeyringTokenVault vault(freshEntry());
  // QCoro tasks start when called, not when awaited, so all three writes are under way before the
  // first await.
  QCoro::Task<void> first = vault.write(QStringLiteral("r-1"));
  QCoro::Task<void> second = vault.write(QStringLiteral("r-2"));
  QCoro::Task<void> third = vault.write(QStringLiteral("r-3"));
  await(std::move(first));
  await(std::move(second));
  await(std::move(third));
  KeyringTokenVault again(vault.entry());
  EXPECT_EQ(await(again.read()), std::optional<QString>(QStringLiteral("r-3")));
  // The right value alone would not prove replacement: older items could remain beside it, so they
  // are counted as well.
  EXPECT_EQ(keyringItems(vault.entry()), 1);
}

TEST(KeyringTokenVault, AWriteAndAnEraseAtOnceLeaveNothing) {
  KeyringTokenVault vault(freshEntry());
  QCoro::Task<void> written = vault.write(QStringLiteral("r-signed-in"));
  QCoro::Task<void> erased = vault.write(std::nullopt);
  await(std::move(written));
  await(std::move(erased));
  KeyringTokenVault again(vault.entry());
  EXPECT_EQ(await(again.read()), std::nullopt);
  // Counted with the tool too, so an item the vault merely fails to read would still be noticed.
  EXPECT_EQ(keyringItems(vault.entry()), 0);
}

TEST(KeyringTokenVault, ReadsATokenStoredTheWayEarlierVersionsDid) {
  // The keychain library's item: its schema, the text type, the service and
  // the entry.
  const QString entry = freshEntry();
  // Builds one command line: label, the two shared attributes, then type and schema. The secret
  // itself goes in on standard input as UTF-8, with an ü to show that the vault decodes it the
  // same way.
  const QStringList store = QStringList{QStringLiteral("store"), QStringLiteral("--label=Kivora")} +
                            entryAttributes(entry) +
                            QStringList{QStringLiteral("type"), QStringLiteral("plaintext"),
                                        QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")};
  ASSERT_EQ(secretTool(store, QStringLiteral("r-stored-before-ü").toUtf8()), QByteArray());
  // Proves that the item was really stored, since the empty output above would look the same after
  // a failure.
  ASSERT_EQ(keyringItems(entry), 1);
  KeyringTokenVault vault(entry);
  EXPECT_EQ(await(vault.read()), std::optional<QString>(QStringLiteral("r-stored-before-ü")));
  // A new sign-in replaces that item rather than adding a second one.
  await(vault.write(QStringLiteral("r-new")));
  EXPECT_EQ(keyringItems(entry), 1);
}

TEST(KeyringTokenVault, TheDesktopsToolFindsWhatTheVaultWrites) {
  const QString entry = freshEntry();
  KeyringTokenVault vault(entry);
  await(vault.write(QStringLiteral("r-written-ü")));
  // Checks the bytes from the other side: the tool must hand back the same UTF-8 the vault stored,
  // found by server and user alone.
  EXPECT_EQ(QString::fromUtf8(secretTool(QStringList{QStringLiteral("lookup")} + entryAttributes(entry))),
            QStringLiteral("r-written-ü"));
  const QByteArray listed =
      secretTool(QStringList{QStringLiteral("search"), QStringLiteral("--all")} + entryAttributes(entry));
  EXPECT_TRUE(listed.contains("attribute.type = plaintext")) << listed.constData();
  EXPECT_TRUE(listed.contains("schema = org.qt.keychain")) << listed.constData();
}

TEST(KeyringTokenVault, TalksToTheServiceWithoutLoadingTheSecretLibrary) {
  // The keychain library would load libsecret with GLib's object and I/O
  // stack and their threads, megabytes resident for the whole run.
  KeyringTokenVault vault(freshEntry());
  // Write, read and erase all run before the check, because a library loaded on demand would be
  // mapped only after its first use.
  await(vault.write(QStringLiteral("r-1")));
  EXPECT_EQ(await(vault.read()), std::optional<QString>(QStringLiteral("r-1")));
  await(vault.write(std::nullopt));
  // Lists every file mapped into this process, so a library brought in by anything else in the
  // test program would count too.
  QFile maps(QStringLiteral("/proc/self/maps"));
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  const QByteArray mapped = maps.readAll();
  EXPECT_FALSE(mapped.contains("libsecret-1")) << "the secret library was loaded";
  EXPECT_FALSE(mapped.contains("libgio-2.0")) << "GLib's I/O library was loaded";
}

}  // namespace
}  // namespace kivora
