#pragma once
// Which channels the quick switcher offers for a search: a plain rule over
// the state's guilds.
#include <QList>
#include <QString>

#include "model/records/channel.h"
#include "model/records/guild.h"

namespace kivora {

struct QuickSwitchCandidate {
  Channel channel;
  Guild guild;
};

// Every channel of every guild, in order, except categories, whose name
// contains `search` regardless of case; the first `limit` of them.
QList<QuickSwitchCandidate> quickSwitchMatches(const QList<Guild>& guilds, const QString& search, int limit = 10);

}  // namespace kivora
