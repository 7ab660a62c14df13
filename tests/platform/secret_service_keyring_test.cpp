// Where the secret service's client sends a request when there is no bus to
// reach the service on: to the other keyring, made once, with the request
// as it was asked.
#include <QDBusConnection>
#include <gtest/gtest.h>

#include "platform/linux/secret_service_keyring.h"
#include "support/await.h"
#include "support/fakes/fake_keyring.h"

namespace kivora {
namespace {

using test::await;
using test::FakeKeyring;

// connectToBus returns an object even when nothing listens at the path; it is merely not
// connected.
QDBusConnection noBus() {
  return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/kivora-test-bus"),
                                       QStringLiteral("kivora-test-no-bus"));
}

// Answers every request the other keyring holds, oldest first.
void answerAll(FakeKeyring::Store& store) {
  // Asks for the open requests afresh after each answer, so one that is placed in response to an
  // answer is served too.
  for (auto open = FakeKeyring::waiting(store); !open.empty(); open = FakeKeyring::waiting(store))
    FakeKeyring::answer(open.front());
}

TEST(SecretServiceKeyring, WithoutABusEveryRequestGoesToTheOtherKeyringMadeOnce) {
  // Shared with the fake keyring, so the test can look into it and it lives as long as either
  // needs it.
  auto store = std::make_shared<FakeKeyring::Store>();
  store->secrets.insert(QStringLiteral("Kivora/session"), QStringLiteral("r-kept"));
  int made = 0;
  // Counts its calls; the three requests below must lead to a single one.
  SecretServiceKeyring keyring(noBus(), [&made, store] {
    ++made;
    return std::unique_ptr<Keyring>(std::make_unique<FakeKeyring>(store));
  });

  // Kept as a task and not awaited yet: the fake holds the request until answerAll runs, so
  // awaiting it here would never get to the answer.
  QCoro::Task<Keyring::Outcome> read = keyring.read(QStringLiteral("Kivora"), QStringLiteral("session"));
  answerAll(*store);
  const Keyring::Outcome found = await(std::move(read));
  EXPECT_EQ(found.result, Keyring::Result::Done);
  EXPECT_EQ(found.text, QStringLiteral("r-kept"));

  QCoro::Task<Keyring::Outcome> write =
      keyring.write(QStringLiteral("Kivora"), QStringLiteral("session.qa"), QStringLiteral("r-qa"));
  answerAll(*store);
  EXPECT_EQ(await(std::move(write)).result, Keyring::Result::Done);
  // Service and name are joined by a slash, so "session.qa" and "session" are separate entries.
  EXPECT_EQ(store->secrets.value(QStringLiteral("Kivora/session.qa")), QStringLiteral("r-qa"));

  QCoro::Task<Keyring::Outcome> erase = keyring.erase(QStringLiteral("Kivora"), QStringLiteral("session"));
  answerAll(*store);
  EXPECT_EQ(await(std::move(erase)).result, Keyring::Result::Done);
  EXPECT_FALSE(store->secrets.contains(QStringLiteral("Kivora/session")));

  EXPECT_EQ(made, 1);
  // Fatal, because the lines below index the three requests.
  ASSERT_EQ(store->requests.size(), 3u);
  EXPECT_EQ(store->requests[0]->kind, FakeKeyring::Kind::Read);
  EXPECT_EQ(store->requests[1]->kind, FakeKeyring::Kind::Write);
  EXPECT_EQ(store->requests[2]->kind, FakeKeyring::Kind::Erase);
}

TEST(SecretServiceKeyring, WithoutABusOrAnotherKeyringARequestFails) {
  // With no way to make another keyring, the request must still end, and with a result instead of
  // an exception.
  SecretServiceKeyring keyring(noBus(), {});
  EXPECT_EQ(await(keyring.read(QStringLiteral("Kivora"), QStringLiteral("session"))).result, Keyring::Result::Failed);
}

}  // namespace
}  // namespace kivora
