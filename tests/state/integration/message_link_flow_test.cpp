// A link to one message, followed as the conversation follows it: the
// channel opens around the message and the view is asked to jump to it.
#include <gtest/gtest.h>

#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "support/await.h"
#include "support/dev_service_process.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace message_link_flows {

// Follows message links through handleLink and checks where navigation and the message view end
// up. The fixture signs in and waits for the gateway, so its tests start with guilds loaded and a
// readable or unreadable target decides the outcome. The signed-out test runs without the service,
// because there the link is only stored.
class MessageLinkFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.started()) << service.error().toStdString();
    h = std::make_unique<StateFixture>(StateFixture::Options{.service = &service});
    h->initialize();
    h->signIn(demo::kEmail, demo::kPassword);
    ASSERT_TRUE(h->waitForReady());
  }
  DevServiceProcess service;
  // Declared after the service so that it is destroyed first; the state holds a pointer to the
  // service.
  std::unique_ptr<StateFixture> h;
};

TEST_F(MessageLinkFlows, AMessageLinkOpensItsChannelAroundTheMessage) {
  const QString channel = QStringLiteral("300000000000000106");
  const QString target = QStringLiteral("410000000000000300");
  await(h->state->navigation().handleLink(QStringLiteral("kivora://message/%1/%2").arg(channel, target)), 10000);
  EXPECT_EQ(h->state->navigation().channelId(), channel);
  MessagesArea& m = h->state->messages();
  EXPECT_TRUE(m.browsingMessageContext());
  EXPECT_EQ(m.jumpMessageId(), std::optional<QString>(target));
}

TEST_F(MessageLinkFlows, ALinkIntoAChannelTheUserCannotReadOpensNothing) {
  // Compared afterwards instead of expecting an empty id, since signing in may already have opened
  // a channel.
  const QString before = h->state->navigation().channelId();
  // The lobby of a guild the demo account is not in.
  await(h->state->navigation().handleLink(QStringLiteral("kivora://message/300000000000000401/410000000000000300")),
        10000);
  EXPECT_EQ(h->state->navigation().channelId(), before);
  EXPECT_FALSE(h->state->messages().browsingMessageContext());
  // The refusal shows as the translated text, not as the bare key.
  EXPECT_EQ(h->state->session().failure(), std::optional<QString>(h->state->t(QStringLiteral("noPermission"))));
}

TEST(MessageLinksSignedOut, AMessageLinkWaitsForTheNextSignInAndOpensNothing) {
  StateFixture h{{.signedIn = false}};
  const QString link = QStringLiteral("kivora://message/300000000000000106/410000000000000300");
  await(h.state->navigation().handleLink(link));
  // The whole link is kept unchanged, so it can be followed later.
  EXPECT_EQ(h.state->navigation().pendingLink(), std::optional<QString>(link));
  EXPECT_TRUE(h.state->navigation().channelId().isEmpty());
  EXPECT_FALSE(h.state->messages().browsingMessageContext());
}

}  // namespace message_link_flows
}  // namespace kivora::test
