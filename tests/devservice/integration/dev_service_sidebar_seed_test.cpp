// The generated sidebar seed as the client meets it: one more guild for the
// demo account with the asked number of channels shared among the asked
// categories, every tenth a voice channel with five people in it; a bad
// request for it stops the service with the reason.
#include "support/dev_service_process.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <map>

namespace kivora::test {
namespace sidebar_seed {
namespace {

using Json = DevServiceProcess::Json;

TEST(DevServiceSidebarSeed, FiveHundredChannelsInFiftyCategoriesWithFiftyVoiceChannelsOfFive) {
  DevServiceProcess::Options o;
  // 500 channels and 50 categories; the categories are not part of the 500, as the sums below
  // show.
  o.extraArguments = {QStringLiteral("--seed-generate"), QStringLiteral("sidebar:500:50")};
  DevServiceProcess service(o);
  ASSERT_TRUE(service.started()) << service.error().toStdString();
  const Json session = service.login(QString::fromLatin1(demo::kEmail), QString::fromLatin1(demo::kPassword));
  const QString bearer = QString::fromStdString(session.value("access", std::string()));
  const auto guilds = service.api("GET", QStringLiteral("/guilds"), nullptr, bearer);
  ASSERT_EQ(guilds.status, 200);
  ASSERT_EQ(guilds.json.size(), 4u) << "the seed's three and the generated one";
  Json big;
  for (const Json& g : guilds.json)
    if (g.value("name", std::string()) == "Big Sidebar") big = g;
  // big stays null if no guild has that name, and the test stops here before reading its channels.
  ASSERT_TRUE(big.is_object());
  int categories = 0;
  int text = 0;
  std::vector<std::string> voice;
  std::map<std::string, int> perCategory;
  for (const Json& c : big["channels"]) {
    const std::string type = c.value("type", std::string());
    // Counted and left before the parent check, which applies to the channels inside categories.
    if (type == "category") {
      ++categories;
      continue;
    }
    ASSERT_TRUE(c["parent_id"].is_string()) << "every channel sits in a category";
    ++perCategory[c["parent_id"].get<std::string>()];
    if (type == "voice") voice.push_back(c["id"].get<std::string>());
    if (type == "text") ++text;
  }
  EXPECT_EQ(categories, 50);
  // Equals 500 only if there is no channel of a third type among the asked number. One in ten is a
  // voice channel: 500 / 10 = 50.
  EXPECT_EQ(text + int(voice.size()), 500);
  EXPECT_EQ(voice.size(), 50u);
  // The map holds only categories that some channel names as its parent, so 50 entries mean none
  // is left empty; 500 / 50 gives the 10 expected in each.
  EXPECT_EQ(perCategory.size(), 50u);
  for (const auto& [category, count] : perCategory) EXPECT_EQ(count, 10) << category;
  // The first and the last voice channel stand for all fifty, which would catch a generator that
  // fills just the beginning.
  for (const std::string& id : {voice.front(), voice.back()}) {
    const auto states = service.api("GET", QStringLiteral("/channels/%1/voice-states").arg(QString::fromStdString(id)),
                                    nullptr, bearer);
    ASSERT_EQ(states.status, 200) << id;
    EXPECT_EQ(states.json.size(), 5u) << id;
  }
}

TEST(DevServiceSidebarSeed, AMalformedRequestStopsTheServiceWithAReason) {
  // No numbers, one missing, a word as a number, zeros, more categories than channels, one number
  // too many and a negative count. "sidebar:5:10" is made of good numbers and fails because ten
  // categories cannot each get one of five channels.
  for (const char* spec :
       {"sidebar", "sidebar:500", "sidebar:x:5", "sidebar:0:0", "sidebar:5:10", "sidebar:5:1:1", "sidebar:-5:1"}) {
    QProcess p;
    p.start(DevServiceProcess::binaryPath(), {QStringLiteral("--port"), QStringLiteral("0"),
                                              QStringLiteral("--seed-generate"), QString::fromLatin1(spec)});
    ASSERT_TRUE(p.waitForFinished(10000)) << spec;
    EXPECT_EQ(p.exitCode(), 2) << spec;
    // The message has to spell out the expected form, not just name the option.
    EXPECT_TRUE(p.readAllStandardError().contains("sidebar:CHANNELS:CATEGORIES")) << spec;
  }
}

}  // namespace
}  // namespace sidebar_seed
}  // namespace kivora::test
