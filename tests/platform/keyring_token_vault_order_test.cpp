// The vault's keyring requests go out one at a time in call order: a keyring
// that answers the newest request first can then never let a sign-in's write
// land after the sign-out's erase.
#include <gtest/gtest.h>

#include <optional>

#include "model/async/clock.h"
#include "platform/linux/keyring_token_vault.h"
#include "support/await.h"
#include "support/fakes/fake_keyring.h"

namespace kivora {
namespace {

using test::await;
using test::FakeKeyring;

struct VaultOverFake {
  FakeClock clock;
  std::shared_ptr<FakeKeyring::Store> store = std::make_shared<FakeKeyring::Store>();
  KeyringTokenVault vault{std::make_unique<FakeKeyring>(store), QStringLiteral("session"), clock};

  // Answers the newest waiting request first until none waits.
  void answerNewestFirst() {
    for (auto open = FakeKeyring::waiting(*store); !open.empty(); open = FakeKeyring::waiting(*store))
      FakeKeyring::answer(open.back());
  }
  // The vault sends `first` and queues `second` behind it; the first outlives
  // its time limit, then the keyring answers the second. Returns the first
  // request, still open, for the test to land late (nullptr after a failure).
  std::shared_ptr<FakeKeyring::Request> overtaken(std::optional<QString> first, std::optional<QString> second) {
    QCoro::Task<void> stuck = vault.write(std::move(first));
    QCoro::Task<void> later = vault.write(std::move(second));
    clock.advance(KeyringTokenVault::kTimeLimitMs);
    EXPECT_THROW(await(std::move(stuck)), VaultError);
    auto open = FakeKeyring::waiting(*store);
    EXPECT_EQ(open.size(), 2u);
    if (open.size() != 2u) return nullptr;
    FakeKeyring::answer(open[1]);
    await(std::move(later));
    return open[0];
  }
  QString stored() const { return store->secrets.value(QStringLiteral("Kivora/session")); }
  bool holdsEntry() const { return store->secrets.contains(QStringLiteral("Kivora/session")); }
};

TEST(KeyringTokenVaultOrder, AWriteThenAnEraseLeaveNothing) {
  VaultOverFake f;
  QCoro::Task<void> written = f.vault.write(QStringLiteral("r-signed-in"));
  QCoro::Task<void> erased = f.vault.write(std::nullopt);
  // Only the first request has reached the keyring.
  ASSERT_EQ(FakeKeyring::waiting(*f.store).size(), 1u);
  EXPECT_EQ(FakeKeyring::waiting(*f.store)[0]->kind, FakeKeyring::Kind::Write);
  f.answerNewestFirst();
  await(std::move(written));
  await(std::move(erased));
  EXPECT_FALSE(f.holdsEntry());
  ASSERT_EQ(f.store->requests.size(), 2u);
  EXPECT_EQ(f.store->requests[1]->kind, FakeKeyring::Kind::Erase);
}

TEST(KeyringTokenVaultOrder, ThreeWritesLeaveTheLastValue) {
  VaultOverFake f;
  QCoro::Task<void> first = f.vault.write(QStringLiteral("r-1"));
  QCoro::Task<void> second = f.vault.write(QStringLiteral("r-2"));
  QCoro::Task<void> third = f.vault.write(QStringLiteral("r-3"));
  f.answerNewestFirst();
  await(std::move(first));
  await(std::move(second));
  await(std::move(third));
  EXPECT_EQ(f.stored(), QStringLiteral("r-3"));
  ASSERT_EQ(f.store->requests.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.store->requests[i]->secret, QStringLiteral("r-%1").arg(i + 1));
}

TEST(KeyringTokenVaultOrder, AReadAfterAWriteSeesTheWrite) {
  VaultOverFake f;
  QCoro::Task<void> written = f.vault.write(QStringLiteral("r-new"));
  QCoro::Task<std::optional<QString>> read = f.vault.read();
  f.answerNewestFirst();
  await(std::move(written));
  EXPECT_EQ(await(std::move(read)), std::optional<QString>(QStringLiteral("r-new")));
}

TEST(KeyringTokenVaultOrder, ARefusedWriteFailsOnlyItselfAndTheNextRuns) {
  VaultOverFake f;
  QCoro::Task<void> refused = f.vault.write(QStringLiteral("r-1"));
  QCoro::Task<void> next = f.vault.write(QStringLiteral("r-2"));
  auto open = FakeKeyring::waiting(*f.store);
  ASSERT_EQ(open.size(), 1u);
  open[0]->refuse = true;
  FakeKeyring::answer(open[0]);
  EXPECT_THROW(await(std::move(refused)), VaultError);
  f.answerNewestFirst();
  await(std::move(next));
  EXPECT_EQ(f.stored(), QStringLiteral("r-2"));
}

TEST(KeyringTokenVaultOrder, AKeyringThatNeverAnswersTimesOutAndFreesTheQueue) {
  VaultOverFake f;
  QCoro::Task<void> stuck = f.vault.write(QStringLiteral("r-1"));
  QCoro::Task<void> erased = f.vault.write(std::nullopt);
  f.clock.advance(KeyringTokenVault::kTimeLimitMs);
  EXPECT_THROW(await(std::move(stuck)), VaultError);
  // The erase goes out once the write has given up.
  auto open = FakeKeyring::waiting(*f.store);
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[1]->kind, FakeKeyring::Kind::Erase);
  FakeKeyring::answer(open[1]);
  await(std::move(erased));
  FakeKeyring::answer(open[0]);
}

// The fixture's own fault: two requests sent straight to the keyring, without
// the vault's queue, land in the order the keyring answers them, so the
// sign-in's token survives the sign-out.
TEST(KeyringTokenVaultOrder, WithoutTheQueueAnEraseAnsweredFirstLeavesTheToken) {
  auto store = std::make_shared<FakeKeyring::Store>();
  FakeKeyring keyring(store);
  QCoro::Task<Keyring::Outcome> written =
      keyring.write(QStringLiteral("Kivora"), QStringLiteral("session"), QStringLiteral("r-signed-in"));
  QCoro::Task<Keyring::Outcome> erased = keyring.erase(QStringLiteral("Kivora"), QStringLiteral("session"));
  auto open = FakeKeyring::waiting(*store);
  ASSERT_EQ(open.size(), 2u);
  FakeKeyring::answer(open[1]);
  FakeKeyring::answer(open[0]);
  await(std::move(written));
  await(std::move(erased));
  EXPECT_TRUE(store->secrets.contains(QStringLiteral("Kivora/session")));
}

TEST(KeyringTokenVaultOrder, AWriteThatLandsAfterItsTimeLimitAndTheEraseIsErasedAgain) {
  VaultOverFake f;
  const auto late = f.overtaken(QStringLiteral("r-signed-in"), std::nullopt);
  ASSERT_NE(late, nullptr);
  // The keyring carries the abandoned write out last.
  FakeKeyring::answer(late);
  EXPECT_TRUE(f.holdsEntry());
  auto repair = FakeKeyring::waiting(*f.store);
  ASSERT_EQ(repair.size(), 1u);
  EXPECT_EQ(repair[0]->kind, FakeKeyring::Kind::Erase);
  FakeKeyring::answer(repair[0]);
  EXPECT_FALSE(f.holdsEntry());
  EXPECT_TRUE(FakeKeyring::waiting(*f.store).empty());
}

TEST(KeyringTokenVaultOrder, AnOldTokenThatLandsLateGivesWayToTheNewestAgain) {
  VaultOverFake f;
  const auto late = f.overtaken(QStringLiteral("r-1"), QStringLiteral("r-2"));
  ASSERT_NE(late, nullptr);
  FakeKeyring::answer(late);
  EXPECT_EQ(f.stored(), QStringLiteral("r-1"));
  f.answerNewestFirst();
  EXPECT_EQ(f.stored(), QStringLiteral("r-2"));
  EXPECT_EQ(f.store->requests.back()->secret, QStringLiteral("r-2"));
}

TEST(KeyringTokenVaultOrder, ALateRequestWithNothingNewerLeavesTheKeyringAlone) {
  VaultOverFake f;
  QCoro::Task<void> stuck = f.vault.write(QStringLiteral("r-1"));
  f.clock.advance(KeyringTokenVault::kTimeLimitMs);
  EXPECT_THROW(await(std::move(stuck)), VaultError);
  auto open = FakeKeyring::waiting(*f.store);
  ASSERT_EQ(open.size(), 1u);
  FakeKeyring::answer(open[0]);
  EXPECT_EQ(f.stored(), QStringLiteral("r-1"));
  EXPECT_EQ(f.store->requests.size(), 1u);
}

TEST(KeyringTokenVaultOrder, ARefusedLateRequestChangesNothingAndAsksNothingMore) {
  VaultOverFake f;
  const auto late = f.overtaken(QStringLiteral("r-1"), QStringLiteral("r-2"));
  ASSERT_NE(late, nullptr);
  late->refuse = true;
  FakeKeyring::answer(late);
  EXPECT_EQ(f.stored(), QStringLiteral("r-2"));
  EXPECT_EQ(f.store->requests.size(), 2u);
}

TEST(KeyringTokenVaultOrder, ARequestThatLandsAfterTheVaultIsGoneAsksNothing) {
  auto f = std::make_unique<VaultOverFake>();
  const auto late = f->overtaken(QStringLiteral("r-1"), std::nullopt);
  ASSERT_NE(late, nullptr);
  std::shared_ptr<FakeKeyring::Store> store = f->store;
  f.reset();
  FakeKeyring::answer(late);
  EXPECT_EQ(store->requests.size(), 2u);
}

}  // namespace
}  // namespace kivora
