#pragma once
// The start of every chat flow against the development service: the demo
// account signed in on a 1280 × 800 window, and one channel of a guild open.
#include <QSize>
#include <QString>
#include <memory>

#include "model/records/channel.h"
#include "model/records/guild.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "support/await.h"
#include "support/dev_service_process.h"
#include "support/fixtures/widget_fixture.h"

namespace kivora::test {

// Signs the demo account in over `service`; null when it never became ready.
inline std::unique_ptr<WidgetFixture> signedInDemo(DevServiceProcess& service) {
  WidgetFixture::Options o;
  o.state.service = &service;
  o.size = QSize(1280, 800);
  auto h = std::make_unique<WidgetFixture>(o);
  h->root.initialize();
  h->root.signIn(demo::kEmail, demo::kPassword);
  if (!h->root.waitForReady()) return nullptr;
  return h;
}

// Opens `guildId`, then its channel `channelId`; true when that channel is
// the open one afterwards.
inline bool openDemoChannel(KivoraState& s, const char* guildId, const char* channelId, int waitMs) {
  await(s.navigation().selectGuild(QString::fromLatin1(guildId)), waitMs);
  for (const Guild& g : s.community().guilds())
    for (const Channel& c : g.channels())
      if (c.id() == QLatin1String(channelId)) await(s.navigation().selectChannel(c), waitMs);
  return s.navigation().channelId() == QLatin1String(channelId);
}

}  // namespace kivora::test
