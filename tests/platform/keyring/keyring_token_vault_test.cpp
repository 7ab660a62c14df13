// Runs inside tests/support/with-keyring: a private D-Bus session with an
// unlocked gnome-keyring, so these talk to a real secret service.
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>

#include "platform/linux/keyring_token_vault.h"
#include "support/await.h"

namespace kivora {
namespace {

using test::await;

QString freshEntry() { return QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The keyring's items of one entry, as the desktop's own tool lists them.
int keyringItems(const QString& entry) {
  QProcess tool;
  tool.start(QStringLiteral("secret-tool"),
             {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("server"),
              QString::fromLatin1(KeyringTokenVault::kService), QStringLiteral("user"), entry});
  if (!tool.waitForFinished(10000)) return -1;
  return int(tool.readAllStandardOutput().count("\nlabel = "));
}

TEST(KeyringTokenVault, NothingStoredReadsNone) {
  KeyringTokenVault vault(freshEntry());
  EXPECT_EQ(await(vault.read()), std::nullopt);
}

struct RoundTrip {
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
  await(vault.write(std::nullopt));
  EXPECT_EQ(await(vault.read()), std::nullopt);
}

TEST(KeyringTokenVault, ErasingWhatIsNotStoredSucceeds) {
  KeyringTokenVault vault(freshEntry());
  EXPECT_NO_THROW(await(vault.write(std::nullopt)));
  EXPECT_EQ(await(vault.read()), std::nullopt);
}

TEST(KeyringTokenVault, EntriesDoNotSeeEachOther) {
  KeyringTokenVault normal(freshEntry());
  KeyringTokenVault qa(freshEntry());
  await(normal.write(QStringLiteral("normal-token")));
  EXPECT_EQ(await(qa.read()), std::nullopt);
  await(qa.write(QStringLiteral("qa-token")));
  await(normal.write(std::nullopt));
  EXPECT_EQ(await(qa.read()), std::optional<QString>(QStringLiteral("qa-token")));
}

TEST(KeyringTokenVault, ThreeWritesAtOnceLeaveTheLast) {
  KeyringTokenVault vault(freshEntry());
  QCoro::Task<void> first = vault.write(QStringLiteral("r-1"));
  QCoro::Task<void> second = vault.write(QStringLiteral("r-2"));
  QCoro::Task<void> third = vault.write(QStringLiteral("r-3"));
  await(std::move(first));
  await(std::move(second));
  await(std::move(third));
  KeyringTokenVault again(vault.entry());
  EXPECT_EQ(await(again.read()), std::optional<QString>(QStringLiteral("r-3")));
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
  EXPECT_EQ(keyringItems(vault.entry()), 0);
}

}  // namespace
}  // namespace kivora
