// The devices of a remote call user: stale ownerships drop the signals of a
// device the user left, and the first signal of the new one replaces the peer.
#include <gtest/gtest.h>

#include "services/calls/call_ownerships.h"

namespace kivora {
namespace {

const QString kTransferringUser = QStringLiteral("9");

TEST(NegotiationOwnership, ATransferMakesTheOldDeviceStaleAndItsPeerGo) {
  CallOwnerships o;
  EXPECT_EQ(o.transferred(kTransferringUser, QStringLiteral("old"), QStringLiteral("new"), true, QStringLiteral("old")),
            CallOwnerships::Transfer::RemovePeer);
  EXPECT_TRUE(o.stale(kTransferringUser, QStringLiteral("old")));
  EXPECT_FALSE(o.stale(kTransferringUser, QStringLiteral("new")));
  EXPECT_EQ(o.pending(kTransferringUser), QStringLiteral("new"));
  // The new device's first signal finds no peer with an ownership: a fresh
  // peer takes it, and the pending id is settled.
  EXPECT_FALSE(o.replacesPeer(kTransferringUser, std::nullopt, QStringLiteral("other")));
  EXPECT_FALSE(o.pending(kTransferringUser).has_value());
}

TEST(NegotiationOwnership, APeerAlreadyOnTheNewDeviceOrAnotherOneStays) {
  CallOwnerships o;
  EXPECT_EQ(o.transferred(kTransferringUser, QStringLiteral("old"), QStringLiteral("new"), true, QStringLiteral("new")),
            CallOwnerships::Transfer::Keep);
  EXPECT_FALSE(o.stale(kTransferringUser, QStringLiteral("old"))) << "nothing to mark: the peer is the new device";
  EXPECT_EQ(
      o.transferred(kTransferringUser, QStringLiteral("old"), QStringLiteral("new"), true, QStringLiteral("third")),
      CallOwnerships::Transfer::Keep);
  EXPECT_TRUE(o.stale(kTransferringUser, QStringLiteral("old")));
  EXPECT_FALSE(o.pending(kTransferringUser).has_value()) << "the notice does not concern this peer";
}

TEST(NegotiationOwnership, APeerWithoutOwnershipWaitsForTheNewDevicesSignal) {
  CallOwnerships o;
  EXPECT_EQ(o.transferred(kTransferringUser, QString(), QStringLiteral("new"), true, std::nullopt),
            CallOwnerships::Transfer::Keep);
  EXPECT_EQ(o.pending(kTransferringUser), QStringLiteral("new"));
  // Its signal arrives on the peer that had no ownership: that peer was the
  // earlier device and is replaced.
  EXPECT_TRUE(o.replacesPeer(kTransferringUser, std::nullopt, QStringLiteral("new")));
  EXPECT_FALSE(o.pending(kTransferringUser).has_value());
}

TEST(NegotiationOwnership, ANoticeWithoutANewDeviceRemovesThePeer) {
  CallOwnerships o;
  EXPECT_EQ(o.transferred(kTransferringUser, QStringLiteral("old"), QString(), true, QStringLiteral("old")),
            CallOwnerships::Transfer::RemovePeer);
  EXPECT_EQ(o.transferred(kTransferringUser, QStringLiteral("old"), QString(), false, std::nullopt),
            CallOwnerships::Transfer::Keep);
}

TEST(NegotiationOwnership, ASignalWithANewOwnershipReplacesThePeerThatHeldTheOldOne) {
  CallOwnerships o;
  EXPECT_FALSE(o.replacesPeer(kTransferringUser, QStringLiteral("a"), QStringLiteral("a")));
  EXPECT_TRUE(o.replacesPeer(kTransferringUser, QStringLiteral("a"), QStringLiteral("b")));
  EXPECT_TRUE(o.stale(kTransferringUser, QStringLiteral("a")));
  EXPECT_FALSE(o.stale(QStringLiteral("10"), QStringLiteral("a"))) << "stale ids are per user";
  EXPECT_FALSE(o.stale(kTransferringUser, QString()));
}

TEST(NegotiationOwnership, ThirtyThreeTransfersKeepTheThirtyTwoLatestOldIds) {
  CallOwnerships o;
  for (int i = 0; i < 33; ++i)
    o.transferred(kTransferringUser, QStringLiteral("o%1").arg(i), QStringLiteral("o%1").arg(i + 1), false,
                  std::nullopt);
  EXPECT_EQ(o.staleOf(kTransferringUser).size(), 32);
  EXPECT_FALSE(o.stale(kTransferringUser, QStringLiteral("o0")));
  EXPECT_TRUE(o.stale(kTransferringUser, QStringLiteral("o1")));
  EXPECT_TRUE(o.stale(kTransferringUser, QStringLiteral("o32")));
  o.clear();
  EXPECT_FALSE(o.stale(kTransferringUser, QStringLiteral("o32")));
  EXPECT_FALSE(o.pending(kTransferringUser).has_value());
}

}  // namespace
}  // namespace kivora
