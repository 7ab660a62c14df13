// The platform's fakes answer the same every time they are asked: a
// coroutine that co_returns one of their members would otherwise hand the
// member itself over and leave nothing for the next question.
#include <gtest/gtest.h>

#include "platform/fake/fake_network_interfaces.h"
#include "platform/fake/fake_token_vault.h"
#include "support/await.h"

namespace kivora::test {
namespace {

TEST(FakeRepeats, TheTokenVaultReadsItsTokenEveryTime) {
  FakeTokenVault vault(QStringLiteral("refresh-1"));
  EXPECT_EQ(await(vault.read()), std::optional<QString>(QStringLiteral("refresh-1")));
  EXPECT_EQ(await(vault.read()), std::optional<QString>(QStringLiteral("refresh-1")));
  EXPECT_EQ(vault.reads(), 2);
}

TEST(FakeRepeats, TheInterfacesListTheirAddressesEveryTime) {
  FakeNetworkInterfaces interfaces;
  interfaces.setAddresses({NetworkAddress{QStringLiteral("eth0"), QStringLiteral("192.0.2.1")}});
  const QList<NetworkAddress> expected = {NetworkAddress{QStringLiteral("eth0"), QStringLiteral("192.0.2.1")}};
  EXPECT_EQ(await(interfaces.list()), std::optional<QList<NetworkAddress>>(expected));
  EXPECT_EQ(await(interfaces.list()), std::optional<QList<NetworkAddress>>(expected));
}

}  // namespace
}  // namespace kivora::test
