/*
 * Exercises the preferences store on real files, each test in a temporary folder of its own.
 * Values go in through one store and are checked through a second store on the same path, through
 * a reload, or in the raw bytes, so that what reached the disk is tested and not only what the
 * store remembers. The key prefix is the one thing the tests share, since it belongs to the
 * process and not to a store.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QDir>
#include <QTemporaryDir>

#include "platform/preferences.h"

using kivora::Json;
using kivora::Preferences;

namespace {

// A file that can't be opened reads as empty bytes, the same as an empty file.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(PreferencesTest, TypedValuesSurviveAReopen) {
  QTemporaryDir dir;
  // The folder "p" does not exist yet, so the first write has to make it.
  const QString path = dir.filePath("p/preferences.json");
  {
    // This store is gone before the next one opens, so the values below can only come from the
    // file.
    Preferences p(path);
    EXPECT_TRUE(p.setString("appearance.text-size", "large"));
    EXPECT_TRUE(p.setBool("close-to-tray", false));
    // 2^53 + 1, the first whole number a double can't hold: stored as a double it would come back
    // as 9007199254740992.
    EXPECT_TRUE(p.setInt("n", 9007199254740993LL));
    EXPECT_TRUE(p.setDouble("d", 0.5));
    EXPECT_TRUE(p.setStringList("l", {"a", "ç"}));
  }
  Preferences p(path);
  EXPECT_EQ(p.getString("appearance.text-size"), "large");
  EXPECT_EQ(p.getBool("close-to-tray"), false);
  EXPECT_EQ(p.getInt("n"), 9007199254740993LL);
  EXPECT_EQ(p.getDouble("d"), 0.5);
  EXPECT_EQ(p.getStringList("l"), (QStringList{"a", "ç"}));
  // Names come back without the prefix and in the order they were set; sorted, "d" and "l" would
  // stand before "n".
  EXPECT_EQ(p.keys(), (QStringList{"appearance.text-size", "close-to-tray", "n", "d", "l"}));
  // A value of another type reads as missing, not as a converted value.
  EXPECT_FALSE(p.getBool("appearance.text-size").has_value());
  EXPECT_FALSE(p.getInt("d").has_value());
  EXPECT_FALSE(p.getString("missing").has_value());
  EXPECT_TRUE(readAll(path).contains("\"kivora.close-to-tray\":false"));
}

TEST(PreferencesTest, ABatchWritesTheFileOnceWhenTheOutermostBatchEnds) {
  QTemporaryDir dir;
  const QString path = dir.filePath("preferences.json");
  Preferences p(path);
  ASSERT_TRUE(p.setString("before", "x"));
  // Holds only "before", so the comparison inside the batch notices an early write of the new keys
  // as well as of the removal.
  const QByteArray atStart = readAll(path);
  {
    Preferences::Batch outer(p);
    EXPECT_TRUE(p.setJson("messages.1.a", Json::array({1, 2})));
    {
      Preferences::Batch inner(p);
      EXPECT_TRUE(p.setString("messages.1.b", "y"));
      EXPECT_TRUE(p.remove("before"));
    }
    // Values are readable at once; the file waits for the outer batch.
    EXPECT_EQ(p.getString("messages.1.b"), "y");
    EXPECT_FALSE(p.getString("before").has_value());
    EXPECT_EQ(readAll(path), atStart);
  }
  Preferences reopened(path);
  EXPECT_EQ(reopened.getJson("messages.1.a"), Json::array({1, 2}));
  EXPECT_EQ(reopened.getString("messages.1.b"), "y");
  EXPECT_FALSE(reopened.getString("before").has_value());
  // Outside a batch every setter writes again.
  ASSERT_TRUE(p.setString("after", "z"));
  EXPECT_EQ(Preferences(path).getString("after"), "z");
}

TEST(PreferencesTest, RemoveWhereAndClearTouchOnlyTheirKeys) {
  QTemporaryDir dir;
  Preferences p(dir.filePath("preferences.json"));
  p.setString("messages.u1.c1", "x");
  p.setString("messages.u1.c2", "y");
  p.setString("messages.u2.c1", "z");
  EXPECT_EQ(p.removeWhere("messages.u1."), 2);
  EXPECT_EQ(p.keys(), QStringList{"messages.u2.c1"});
  // Removing a key that is not there counts as success.
  EXPECT_TRUE(p.remove("not-there"));
  EXPECT_TRUE(p.clear());
  EXPECT_TRUE(p.keys().isEmpty());
}

TEST(PreferencesTest, DamagedFileIsSetAsideAndTheStoreStartsEmpty) {
  QTemporaryDir dir;
  const QString path = dir.filePath("preferences.json");
  // JSON cut short, valid JSON that is no object, and binary bytes. The last needs its length
  // given, as it starts with a NUL. All rounds use one path, so each must also replace the
  // ".corrupt" file of the round before.
  for (const QByteArray& damaged : {QByteArray("{\"kivora.a\": tr"), QByteArray("[1,2]"), QByteArray("\x00\x01", 2)}) {
    {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(damaged);
    }
    Preferences p(path);
    EXPECT_TRUE(p.keys().isEmpty());
    EXPECT_EQ(readAll(path + ".corrupt"), damaged);
    EXPECT_TRUE(p.setString("a", "fresh"));
    EXPECT_EQ(Preferences(path).getString("a"), "fresh");
  }
}

TEST(PreferencesTest, WritesAreAtomicAndLeaveNoTemporaryFiles) {
  QTemporaryDir dir;
  const QString path = dir.filePath("preferences.json");
  Preferences p(path);
  for (int i = 0; i < 50; ++i) p.setInt("counter", i);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"preferences.json"});
  EXPECT_TRUE(kivora::parseJson(readAll(path)).is_object());
}

TEST(PreferencesTest, QaProfileKeysNeverMixWithTheNormalProfile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("preferences.json");
  Preferences normal(path, "kivora.");
  normal.setString("settings.local", "normal");
  // The prefixes nest: "kivora.qa.settings.local" also starts with "kivora.", so the normal store
  // has to leave such keys out of its own list.
  Preferences qa(path, "kivora.qa.");
  EXPECT_FALSE(qa.getString("settings.local").has_value());
  qa.setString("settings.local", "qa");
  // Reads the file again; without this the check would only see what this store remembered from
  // before the other one wrote.
  normal.reload();
  EXPECT_EQ(normal.getString("settings.local"), "normal");
  EXPECT_EQ(normal.keys(), QStringList{"settings.local"});
  EXPECT_EQ(qa.keys(), QStringList{"settings.local"});
  EXPECT_TRUE(qa.clear());
  normal.reload();
  EXPECT_EQ(normal.getString("settings.local"), "normal");
  EXPECT_TRUE(readAll(path).contains("kivora.settings.local"));
}

// Once a store is open the prefix is frozen for the process.
TEST(PreferencesTest, PrefixIsChosenBeforeTheFirstOpenOnly) {
  QTemporaryDir dir;
  // Opened here so that the test also holds when it runs alone.
  Preferences opened(dir.filePath("preferences.json"));
  EXPECT_FALSE(Preferences::setPrefix("kivora.qa."));  // stores were opened above
  EXPECT_EQ(Preferences::prefix(), "kivora.");
}

}  // namespace
