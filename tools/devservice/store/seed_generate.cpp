/*
 * Turns the text of --seed-generate into bounded numbers and writes the matching records into the
 * raw seed document. Ids, names and the choice of which guild gets what come from the loop index,
 * so the same text gives the same records; the clock sets just the times of one event. The records
 * name people by bare id and hold messages as runs, so this has to happen before the store
 * normalises the document, which fills in the profiles and writes the runs out.
 */
#include "store/seed_generate.h"

#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <iterator>

namespace kivora::devservice {

namespace {

constexpr const char* kDemo = "100000000000000001";
constexpr const char* kMarina = "100000000000000002";
constexpr const char* kTomas = "100000000000000003";
// The seed's twelve server icons.
constexpr qint64 kFirstIconFile = 700000000000000011;
constexpr int kIcons = 12;
// Each kind of record counts up from its own base, far enough apart that the ranges do not meet:
// 5000 guilds take channel ids up to the base plus 49992.
constexpr qint64 kGuildBase = 260000000000000000;
constexpr qint64 kChannelBase = 360000000000000000;
constexpr qint64 kMessageBase = 460000000000000000;
// The limits keep the id ranges apart, and this one also bounds the folders, at 5000 / 5 = 1000.
constexpr int kMostGuilds = 5000;
constexpr int kMostChannels = 5000;
constexpr qint64 kSidebarGuild = 269000000000000001;
constexpr qint64 kSidebarChannelBase = 369000000000000000;
// The people in each generated voice channel.
const char* const kVoicePeople[] = {"100000000000000002", "100000000000000003", "100000000000000004",
                                    "100000000000000005", "100000000000000006"};
constexpr int kFolderSize = 5;

const char* const kNames[] = {"Synth Lab",    "Trail Runners", "Board Games", "Film Club", "Garden Notes",
                              "Retro Arcade", "Chess Corner",  "Open Mic",    "Book Nook", "Kitchen Table",
                              "Night Shift",  "Sketch Club",   "Star Gazers", "Code Dojo", "Jazz Cellar"};
const int kColours[] = {0xF3C969, 0x8CE9E0, 0xFFADA5, 0xC0C7DF};

std::string idText(qint64 n) { return std::to_string(n); }

// A missing entry, or one of another type, is replaced by an empty object, so callers can add keys
// without checking.
Json& objectIn(Json& doc, const char* key) {
  if (!doc[key].is_object()) doc[key] = Json::object();
  return doc[key];
}

Json& arrayIn(Json& doc, const char* key) {
  if (!doc[key].is_array()) doc[key] = Json::array();
  return doc[key];
}

}  // namespace

bool parseSeedGenerate(const QString& spec, SeedGenerate* out, QString* error) {
  *out = SeedGenerate{};
  // Nothing is generated then: the default of two pins has no effect while railGuilds is 0.
  if (spec.isEmpty()) return true;
  const QStringList parts = spec.split(QLatin1Char(':'));
  // Reads one part into its field. A part that is missing, not a number, negative or above the
  // limit gives false and leaves the field as it was.
  auto number = [&](int at, int most, int* into) {
    bool ok = false;
    const int n = parts.value(at).toInt(&ok);
    if (!ok || n < 0 || n > most) return false;
    *into = n;
    return true;
  };
  if (parts.first() == QLatin1String("sidebar")) {
    // The numbers are read first because the comparisons after them use the fields just filled.
    // sidebar:10:0 is accepted and gives channels without a category; sidebar:0:0 and
    // sidebar:10:20 are refused.
    if (parts.size() != 3 || !number(1, kMostChannels, &out->sidebarChannels) ||
        !number(2, kMostChannels, &out->sidebarCategories) || out->sidebarChannels == 0 ||
        out->sidebarCategories > out->sidebarChannels) {
      if (error)
        *error = QStringLiteral("--seed-generate needs sidebar:CHANNELS:CATEGORIES, for example sidebar:500:50");
      *out = SeedGenerate{};
      return false;
    }
    return true;
  }
  // With three parts the pins keep their default, so rail:200:20 means two pins.
  if (parts.first() != QLatin1String("rail") || parts.size() < 3 || parts.size() > 4 ||
      !number(1, kMostGuilds, &out->railGuilds) || !number(2, kMostGuilds / kFolderSize, &out->railFolders) ||
      (parts.size() == 4 && !number(3, 50, &out->railPins))) {
    // Some fields may be filled by the time a later part fails, so the result is put back to its
    // defaults before returning.
    if (error)
      *error = QStringLiteral(
          "--seed-generate needs rail:GUILDS:FOLDERS[:PINS] (for example rail:200:20) or sidebar:CHANNELS:CATEGORIES");
    *out = SeedGenerate{};
    return false;
  }
  // The default can exceed the guilds asked for: rail:1:0 comes out with one pin.
  out->railPins = std::min(out->railPins, out->railGuilds);
  return true;
}

namespace {

// One guild of many channels for the demo account: the categories first,
// the channels shared out among them in order, every tenth a voice channel
// with five people in it.
void generateSidebar(Json& doc, int channels, int categories) {
  Json& guilds = arrayIn(doc, "guilds");
  Json& members = objectIn(doc, "guild_members");
  Json& voiceStates = objectIn(doc, "voice_states");
  const std::string gid = idText(kSidebarGuild);
  Json list = Json::array();
  // Category ids start 100000 above the base, out of reach of the channels, which use at most the
  // first 5000.
  for (int k = 0; k < categories; ++k)
    list.push_back(Json{{"id", idText(kSidebarChannelBase + 100000 + k)},
                        {"guild_id", gid},
                        {"type", "category"},
                        {"name", "Category " + std::to_string(k + 1)},
                        {"position", k},
                        {"parent_id", nullptr}});
  for (int i = 0; i < channels; ++i) {
    const std::string id = idText(kSidebarChannelBase + 1 + i);
    // Channels are dealt out in turn: with sidebar:500:50, channels 1, 51 and 101 all go to the
    // first category. Without categories the parent is null, and the check keeps the remainder
    // from dividing by zero.
    const Json parent = categories > 0 ? Json(idText(kSidebarChannelBase + 100000 + i % categories)) : Json();
    const bool voice = i % 10 == 9;
    // Positions run on from those of the categories, so with 50 categories the first channel has
    // position 50.
    Json channel{{"id", id},
                 {"guild_id", gid},
                 {"type", voice ? "voice" : "text"},
                 {"name", (voice ? "voice-" : "channel-") + std::to_string(i + 1)},
                 {"position", categories + i},
                 {"parent_id", parent}};
    if (voice) {
      channel["user_limit"] = 0;
      Json states = Json::array();
      for (const char* person : kVoicePeople)
        states.push_back(Json{{"user_id", person},
                              {"channel_id", id},
                              {"guild_id", gid},
                              {"self_mute", false},
                              {"self_deaf", false},
                              {"self_video", false}});
      // Voice states are stored by channel id, and the same five people are put into each voice
      // channel.
      voiceStates[id] = std::move(states);
    }
    list.push_back(std::move(channel));
  }
  guilds.push_back(Json{{"id", gid},
                        {"name", "Big Sidebar"},
                        {"icon_url", "/api/v1/files/" + idText(kFirstIconFile)},
                        {"owner_id", kMarina},
                        {"description", "A generated server with many channels."},
                        {"features", Json::array()},
                        {"roles", Json::array({Json{{"id", gid},
                                                    {"name", "@everyone"},
                                                    {"permissions", "66027"},
                                                    {"position", 0},
                                                    {"color", 0},
                                                    {"managed", false}}})},
                        {"channels", std::move(list)}});
  Json people = Json::array();
  for (const char* person : {kDemo, kMarina})
    people.push_back(
        Json{{"user_id", person}, {"roles", Json::array()}, {"nick", nullptr}, {"joined_at", "2024-03-01T10:00:00Z"}});
  // The owner is one of the five voice people and already in the list, so the loop passes over
  // that id and the guild ends up with six members. The std::string makes this a comparison of
  // texts, not of pointers.
  for (const char* person : kVoicePeople)
    if (std::string(person) != kMarina)
      people.push_back(Json{
          {"user_id", person}, {"roles", Json::array()}, {"nick", nullptr}, {"joined_at", "2024-03-02T10:00:00Z"}});
  members[gid] = std::move(people);
}

}  // namespace

void generateSeed(Json& doc, const SeedGenerate& what, const QDateTime& now) {
  // Goes first so that, if both kinds are asked for, the big guild is already there when the
  // arrangement below collects the account's guilds.
  if (what.sidebarChannels > 0) generateSidebar(doc, what.sidebarChannels, what.sidebarCategories);
  // Without rail guilds the account's arrangement and pins stay as the seed has them.
  if (what.railGuilds <= 0) return;
  Json& guilds = arrayIn(doc, "guilds");
  Json& members = objectIn(doc, "guild_members");
  Json& runs = arrayIn(doc, "message_runs");
  Json& readStates = objectIn(doc, "read_states");
  Json& voiceStates = objectIn(doc, "voice_states");
  Json& lives = arrayIn(doc, "lives");
  Json& demoReads = readStates[kDemo];
  if (!demoReads.is_array()) demoReads = Json::array();

  // The arrangement starts with the guilds the account already has.
  Json items = Json::array();
  // Has to stay ahead of the loop that adds guilds, or the generated ones would be listed here and
  // a second time below.
  for (const Json& g : guilds)
    for (const Json& m : members.value(g.value("id", std::string()), Json::array()))
      if (m.value("user_id", std::string()) == kDemo) items.push_back(Json{{"type", "guild"}, {"id", g["id"]}});

  QStringList ids;
  for (int i = 0; i < what.railGuilds; ++i) {
    const std::string gid = idText(kGuildBase + 1 + i);
    ids << QString::fromStdString(gid);
    // Ten channel ids are set aside for each guild, of which the text channel takes the first and
    // a voice channel the second: index 3 starts at the base plus 31.
    const std::string textId = idText(kChannelBase + std::int64_t(i) * 10 + 1);
    Json channels = Json::array();
    channels.push_back(
        Json{{"id", textId}, {"type", "text"}, {"name", "general"}, {"position", 0}, {"parent_id", nullptr}});
    // Indexes 1, 5, 9 and so on get a voice channel; of these, index 1 is the one with somebody in
    // it.
    const bool voice = i % 4 == 1;
    if (voice)
      channels.push_back(Json{{"id", idText(kChannelBase + std::int64_t(i) * 10 + 2)},
                              {"type", "voice"},
                              {"name", "Lounge"},
                              {"position", 1},
                              {"parent_id", nullptr},
                              {"user_limit", 0}});
    // The fifteen names are used in turn, with a number from the second round on: index 15 is
    // "Synth Lab 2".
    std::string name = kNames[i % std::size(kNames)];
    if (i >= int(std::size(kNames))) name += " " + std::to_string(i / int(std::size(kNames)) + 1);
    Json guild = {{"id", gid},
                  {"name", name},
                  {"icon_url", "/api/v1/files/" + idText(kFirstIconFile + i % kIcons)},
                  {"owner_id", kMarina},
                  {"description", "A generated server."},
                  {"features", Json::array()},
                  {"roles", Json::array({Json{{"id", gid},
                                              {"name", "@everyone"},
                                              {"permissions", "66027"},
                                              {"position", 0},
                                              {"color", 0},
                                              {"managed", false}}})},
                  {"channels", std::move(channels)}};
    // Single guilds carry the special cases: index 1 the voice state, 2 the event, 3 the live
    // member. A rail of fewer than four guilds therefore lacks some of them.
    if (i == 2) {
      // Happening now, so it is on the local day whatever the hour.
      guild["events"] = Json::array({Json{{"id", idText(kGuildBase + 900000 + i)},
                                          {"name", "Game night"},
                                          {"starts_at", now.addSecs(-60).toUTC().toString(Qt::ISODate).toStdString()},
                                          {"ends_at", now.addSecs(3600).toUTC().toString(Qt::ISODate).toStdString()}}});
    }
    guilds.push_back(std::move(guild));
    Json people = Json::array(
        {Json{{"user_id", kDemo}, {"roles", Json::array()}, {"nick", nullptr}, {"joined_at", "2024-03-01T10:00:00Z"}},
         Json{{"user_id", kMarina},
              {"roles", Json::array()},
              {"nick", nullptr},
              {"joined_at", "2024-03-01T09:00:00Z"}}});
    // The live record added below is this person's and belongs to this guild, so they have to be a
    // member of it.
    if (i == 3)
      people.push_back(Json{
          {"user_id", kTomas}, {"roles", Json::array()}, {"nick", nullptr}, {"joined_at", "2024-03-02T09:00:00Z"}});
    members[gid] = std::move(people);

    // Messages: every third guild's are read, every fifth's mention the
    // account, the rest are unread.
    const int count = 3 + i % 4;
    // Each guild has 100 message ids to itself and uses at most six, so the runs cannot overlap.
    const qint64 first = kMessageBase + std::int64_t(i) * 100 + 1;
    // The store writes the run out as single messages: index 1 gets four, at 18:00, 18:05, 18:10
    // and 18:15.
    Json run = {{"channel_id", textId},
                {"count", count},
                {"first_id", idText(first)},
                {"start", "2024-03-05T18:00:00Z"},
                {"interval_s", 300},
                {"authors", Json::array({kMarina})},
                {"texts", Json::array({"Anyone around?", "New pictures are up", "See you tonight"})}};
    // Extras are applied in turn and the first is empty, so the mention lands on the second,
    // fourth and sixth message, as far as the run goes.
    if (i % 5 == 0)
      run["extras"] = Json::array({Json::object(), Json{{"content", std::string("<@") + kDemo + "> are you coming?"},
                                                        {"mentions", Json::array({kDemo})}}});
    runs.push_back(std::move(run));
    // Reading up to the last id of the run leaves nothing unread: index 2 has five messages, 201
    // to 205 above the base. Index 5 has mentions as well but counts as read.
    if (i % 3 == 2)
      demoReads.push_back(
          Json{{"channel_id", textId}, {"last_read_id", idText(first + count - 1)}, {"mention_count", 0}});
    if (voice && i == 1)
      voiceStates[idText(kChannelBase + std::int64_t(i) * 10 + 2)] =
          Json::array({Json{{"user_id", kMarina},
                            {"channel_id", idText(kChannelBase + std::int64_t(i) * 10 + 2)},
                            {"guild_id", gid},
                            {"self_mute", false},
                            {"self_deaf", false},
                            {"self_video", false}}});
    if (i == 3)
      lives.push_back(Json{{"user_id", kTomas},
                           {"live_id", idText(kGuildBase + 800000 + i)},
                           {"guild_id", gid},
                           {"title", "Speed chess"},
                           {"live", true},
                           {"viewers", 5}});
  }

  // Pins first, then loose guilds with the folders among them.
  const int pins = std::min(what.railPins, int(ids.size()));
  // The pinned guilds are the first generated ones and are left out of the arrangement, going into
  // the settings instead.
  const QStringList pinned = ids.mid(0, pins);
  const QStringList rest = ids.mid(pins);
  // At most one folder for two remaining guilds, so that each folder can hold at least two.
  const int folders = std::min<int>(what.railFolders, int(rest.size()) / 2);
  // With rail:200:20, 198 guilds remain after the pins: 198 / 21 is 9, cut to 5 for each folder.
  // That leaves 98 loose ones, 98 / 21 = 4 before each folder and the last 18 at the end.
  const int perFolder = folders == 0 ? 0 : std::clamp<int>(int(rest.size()) / (folders + 1), 2, kFolderSize);
  int at = 0;
  const int loose = int(rest.size()) - folders * perFolder;
  const int looseBetween = folders == 0 ? loose : loose / (folders + 1);
  // One round more than there are folders: the last adds the closing stretch of loose guilds and
  // stops. Without folders it is the sole round and takes them all.
  for (int f = 0; f <= folders; ++f) {
    // The last stretch takes what is left.
    const int looseHere = f == folders ? int(rest.size()) - at : looseBetween;
    for (int k = 0; k < looseHere && at < rest.size(); ++k)
      items.push_back(Json{{"type", "guild"}, {"id", rest[at++].toStdString()}});
    if (f == folders) break;
    Json membersOf = Json::array();
    for (int k = 0; k < perFolder && at < rest.size(); ++k) membersOf.push_back(rest[at++].toStdString());
    // The id takes eleven characters and the closing zero, so 16 bytes are enough for the 1000
    // folders the parser allows.
    char folderId[16];
    std::snprintf(folderId, sizeof folderId, "fseed%06d", f + 1);
    items.push_back(Json{{"type", "folder"},
                         {"id", folderId},
                         {"name", f == 0 ? std::string() : "Folder " + std::to_string(f + 1)},
                         {"color", f == 0 ? Json() : Json(kColours[f % std::size(kColours)])},
                         {"guilds", std::move(membersOf)}});
  }
  // Replaces any arrangement the seed had for the account; its guilds were collected into the
  // items above. In the settings below, entries other than the pins are kept.
  objectIn(objectIn(doc, "community"), "guild_rails")[kDemo] = Json{{"items", std::move(items)}, {"revision", 1}};
  Json& settings = objectIn(doc, "settings")[kDemo];
  if (!settings.is_object()) settings = Json::object();
  Json pinList = Json::array();
  for (const QString& id : pinned) pinList.push_back(id.toStdString());
  settings["pinned_guilds"] = std::move(pinList);
}

}  // namespace kivora::devservice
