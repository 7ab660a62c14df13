#pragma once
// Records added to the seed at load, for a long rail to look at and to
// measure: --seed-generate rail:G:F[:P] gives the demo account G more guilds
// (icons from the seed's pictures, a text channel each, some with a voice
// channel, messages of which some are unread and some mention the account),
// an arrangement of F folders of up to five guilds (the first unnamed, the
// others named and coloured) among the loose ones, P pins (2 unless given),
// a voice state, an event happening now and a member who is live.
// --seed-generate sidebar:C:K gives the demo account one more guild with C
// channels in K categories, every tenth a voice channel with five people in
// it, for a long channel sidebar.
#include "core/json_value.h"

#include <QDateTime>
#include <QString>

namespace kivora::devservice {

struct SeedGenerate {
  int railGuilds = 0;
  int railFolders = 0;
  int railPins = 2;
  int sidebarChannels = 0;
  int sidebarCategories = 0;
  bool any() const { return railGuilds > 0 || sidebarChannels > 0; }
};

// Reads "rail:G:F", "rail:G:F:P" or "sidebar:C:K"; an empty text asks for
// nothing. False, with the reason, for anything else.
bool parseSeedGenerate(const QString& spec, SeedGenerate* out, QString* error);

// Adds the records to a seed document (before the store reads it); `now`
// places the event on the current day.
void generateSeed(Json& doc, const SeedGenerate& what, const QDateTime& now);

}  // namespace kivora::devservice
