// The rail arrangement and the pin and sort rules: rows in
// tests/model/cases/guild_rail. A row names the function ("fn"), its inputs
// and what it gives ("expect"). Arrangements are written in their JSON form
// with empty folders kept; a folder id "new" stands for a freshly made id.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QRegularExpression>

#include "model/rail/guild_order.h"
#include "model/rail/guild_rail.h"
#include "support/cases/case_table.h"

namespace kivora {
using test::CaseRow;

namespace {

// Writes the nodes in rail order, with the members of a folder in their own order and a folder
// without a colour as null, so that a row can tell "no colour" from colour 0.
Json nodesJson(const RailNodes& nodes) {
  Json out = Json::array();
  for (const RailNode& node : nodes) {
    // asGuild gives null for a folder. The continue matters: std::get throws when the node holds
    // the other type.
    if (const RailGuild* g = asGuild(node)) {
      out.push_back(Json{{"type", "guild"}, {"id", g->id.toStdString()}});
      continue;
    }
    const RailFolder& f = std::get<RailFolder>(node);
    Json members = Json::array();
    for (const QString& id : f.guilds) members.push_back(id.toStdString());
    out.push_back(Json{{"type", "folder"},
                       {"id", f.id.toStdString()},
                       {"name", f.name.toStdString()},
                       {"color", f.color ? Json(*f.color) : Json()},
                       {"guilds", members}});
  }
  return out;
}

Json jsonStrings(const QStringList& list) {
  Json out = Json::array();
  for (const QString& s : list) out.push_back(s.toStdString());
  return out;
}

// Guilds from {"id", "name", "last": [last_message_id of each channel]}.
QList<Guild> guildsOf(const Json& rows) {
  QList<Guild> out;
  for (const Json& r : objects(rows)) {
    // The channels start as an empty array, so a guild whose "last" list is empty still has the
    // key.
    Json g = {{"id", field(r, "id")}, {"name", field(r, "name")}, {"channels", Json::array()}};
    for (const Json& last : field(r, "last")) g["channels"].push_back(Json{{"id", "c"}, {"last_message_id", last}});
    // The Json is moved into the guild, so its channels must be complete by this point.
    out.push_back(Guild(std::move(g)));
  }
  return out;
}

// Reduces guilds to their ids, so a row checks which guilds are there and in what order, not their
// contents.
Json guildIds(const QList<Guild>& guilds) {
  Json out = Json::array();
  for (const Guild& g : guilds) out.push_back(g.id().toStdString());
  return out;
}

// The first key present decides: "at" wins over "onGuild", and a row with neither is read as a
// drop into a folder.
RailDrop dropOf(const Json& d) {
  if (d.contains("at")) return DropAt{static_cast<int>(whole(d["at"]))};
  if (d.contains("onGuild")) return DropOnGuild{string(d["onGuild"])};
  const Json& index = field(d, "index");
  // A null index stays nullopt and is not read as 0, so a row can tell a drop without a position
  // from one at the front of the folder.
  return DropInFolder{stringAt(d, "inFolder"),
                      index.is_null() ? std::nullopt : std::optional<int>(static_cast<int>(whole(index)))};
}

// Keeps null apart from 0, which is a value of its own for a colour.
std::optional<int> optionalInt(const Json& v) {
  return v.is_null() ? std::nullopt : std::optional<int>(static_cast<int>(v.get<qint64>()));
}

Json run(const Json& row) {
  const QString fn = stringAt(row, "fn");
  // The rail is parsed for each row before the name is looked at, also for functions that do not
  // use it, such as the pin rules.
  const RailNodes rail = parseRail(field(row, "rail"));
  // This case parses "value" and not "rail", so the input under test stays apart from the shared
  // setup.
  if (fn == QLatin1String("parseRail")) return nodesJson(parseRail(field(row, "value")));
  // Returned as it is, without nodesJson, because the JSON that railToJson writes is itself the
  // result to check.
  if (fn == QLatin1String("railToJson")) return railToJson(rail);
  if (fn == QLatin1String("resolveRail"))
    return nodesJson(
        resolveRail(rail, guildsOf(field(row, "guilds")), ids(field(row, "pinned")), stringAt(row, "sort")));
  if (fn == QLatin1String("moveGuild"))
    return nodesJson(moveGuild(rail, stringAt(row, "guild"), dropOf(field(row, "drop"))));
  if (fn == QLatin1String("moveFolder"))
    return nodesJson(moveFolder(rail, stringAt(row, "folder"), static_cast<int>(whole(field(row, "index")))));
  if (fn == QLatin1String("keepOnlyFolders")) return nodesJson(keepOnlyFolders(rail));
  if (fn == QLatin1String("ungroupFolder")) return nodesJson(ungroupFolder(rail, stringAt(row, "folder")));
  if (fn == QLatin1String("updateFolder")) {
    // Null means that no new name is given and becomes nullopt. An empty text is still passed on
    // as a name.
    const Json& name = field(row, "newName");
    return nodesJson(updateFolder(rail, stringAt(row, "folder"), isTrue(row, "clearColor"),
                                  optionalInt(field(row, "color")),
                                  name.is_null() ? std::nullopt : std::optional<QString>(string(name))));
  }
  if (fn == QLatin1String("validPins")) return jsonStrings(validPins(field(row, "raw"), guildsOf(field(row, "guilds"))));
  if (fn == QLatin1String("togglePin")) {
    // togglePin can give no list at all. That is written as null, which a row can tell from an
    // empty list of pins.
    const std::optional<QStringList> next = togglePin(ids(field(row, "pins")), stringAt(row, "guild"));
    return next ? jsonStrings(*next) : Json();
  }
  if (fn == QLatin1String("movePin"))
    return jsonStrings(
        movePin(ids(field(row, "pins")), stringAt(row, "guild"), static_cast<int>(whole(field(row, "delta")))));
  if (fn == QLatin1String("orderGuilds")) {
    // The two lists are bound by position, the others first. Both are guild lists, so swapping the
    // names would compile and exchange the results.
    const auto [others, pinned] =
        orderGuilds(guildsOf(field(row, "guilds")), stringAt(row, "sort"), field(row, "pinned"));
    return Json{{"others", guildIds(others)}, {"pinned", guildIds(pinned)}};
  }
  // Records a failure besides returning null, so a misspelt name cannot pass in a row that expects
  // null.
  ADD_FAILURE() << "unknown fn " << fn.toStdString();
  return Json();
}

// A made folder's id has the shape of every new id; the row writes "new".
void matchNewIds(Json& actual, const Json& expected) {
  // A different size is left for the caller's comparison to report. The check also keeps
  // expected[i] in range in the loop below.
  if (!actual.is_array() || !expected.is_array() || actual.size() != expected.size()) return;
  static const QRegularExpression shape(QStringLiteral("^f[a-z0-9]{10}$"));
  for (std::size_t i = 0; i < actual.size(); ++i) {
    // Ids are replaced only where the row expects "new". A folder whose id should have been kept
    // is still compared by its real id.
    if (!isText(field(expected[i], "id"), "new") || !actual[i].is_object()) continue;
    const QString id = stringAt(actual[i], "id");
    EXPECT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
    // Replaced even when the shape did not match: the failure is already recorded, and the later
    // comparison then shows only other differences.
    actual[i]["id"] = "new";
  }
}

class GuildRailModelTable : public ::testing::TestWithParam<CaseRow> {};

TEST_P(GuildRailModelTable, Row) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable")) << "case file is not a JSON list";
  Json actual = run(row);
  // Made ids cannot be written down in a case file, so they are replaced before the texts are
  // compared.
  matchNewIds(actual, field(row, "expect"));
  EXPECT_EQ(dumpJson(actual), dumpJson(field(row, "expect")));
}

INSTANTIATE_TEST_SUITE_P(Cases, GuildRailModelTable, ::testing::ValuesIn(test::loadCases("model", "guild_rail")),
                         test::rowName);

TEST(GuildRailModel, NewFolderIdsDrawEverySymbolFromTheSource) {
  // The fixed seed makes each run draw the same ids, so the count below cannot fail by chance on
  // some runs.
  QRandomGenerator seeded(7);
  QSet<QChar> seen;
  static const QRegularExpression shape(QStringLiteral("^f[a-z0-9]{10}$"));
  for (int i = 0; i < 400; ++i) {
    const QString id = newFolderId(&seeded);
    ASSERT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
    // The leading "f" is skipped, since it is there in every id and would count as seen even if it
    // were never drawn.
    for (QChar c : id.mid(1)) seen.insert(c);
  }
  // There are 26 letters and 10 digits. 400 ids with ten symbols each make 4000 draws, about 111
  // for each symbol, so one that is missing points to a range that is cut short.
  EXPECT_EQ(seen.size(), 36);
  QRandomGenerator again(7);
  QRandomGenerator same(7);
  // Two generators with the same seed give the same id, so nothing but the source passed in may
  // decide it.
  EXPECT_EQ(newFolderId(&again), newFolderId(&same));
}

TEST(GuildRailModel, FirstCodePointsKeepOrDropAPairWhole) {
  // This character takes two UTF-16 units in a QString. Counting units instead of code points
  // would cut it in half.
  const QString face = QString::fromUcs4(U"\U0001F600");
  struct Row {
    QString text;
    int count;
    QString expect;
  };
  // In the third row a count of 2 keeps "a" and one whole face, three units in all. A count beyond
  // the end gives the whole text, and 0 gives none.
  const Row rows[] = {
      {QStringLiteral("abc"), 2, QStringLiteral("ab")},
      {QStringLiteral("abc"), 5, QStringLiteral("abc")},
      {QStringLiteral("a") + face + face, 2, QStringLiteral("a") + face},
      {face + face, 1, face},
      {QString(), 3, QString()},
      {QStringLiteral("abc"), 0, QString()},
      // A lone half of a pair counts as one and stays as it came.
      {QString(QChar(0xD83D)) + QStringLiteral("b"), 1, QString(QChar(0xD83D))},
  };
  for (const Row& r : rows) EXPECT_EQ(firstCodePoints(r.text, r.count), r.expect) << r.text.toStdString();
}

TEST(GuildRailModel, InputsStayUnchanged) {
  const RailNodes rail = parseRail(parseJson(R"([{"type":"folder","id":"f1","name":"A","color":1,"guilds":["a","b"]},
                                                 {"type":"guild","id":"c"}])"));
  // Taken before the calls, whose results are thrown away: the test is only about whether the rail
  // they were given changes.
  const Json before = nodesJson(rail);
  (void)moveGuild(rail, "a", DropAt{2});
  (void)moveGuild(rail, "c", DropOnGuild{"b"});
  (void)updateFolder(rail, "f1", true, std::nullopt, QStringLiteral("  renamed  "));
  (void)ungroupFolder(rail, "f1");
  (void)moveFolder(rail, "f1", 2);
  EXPECT_EQ(dumpJson(nodesJson(rail)), dumpJson(before));
}

}  // namespace
}  // namespace kivora
