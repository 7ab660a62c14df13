// OrderedMap, apiPath and the lenient JSON readers.
#include <gtest/gtest.h>

#include <QUrl>

#include "model/api_path.h"
#include "model/json.h"
#include "model/ordered_map.h"

namespace kivora {

namespace {

// Replacing a value keeps the key's place, while removing and inserting again moves it to the end.
// Insert returns true only for a new key.
TEST(OrderedMapTest, KeepsFirstInsertionOrderAcrossReplaceAndRemove) {
  OrderedMap<QString, int> m;
  EXPECT_TRUE(m.insert("b", 1));
  EXPECT_TRUE(m.insert("a", 2));
  EXPECT_TRUE(m.insert("c", 3));
  EXPECT_FALSE(m.insert("b", 10));  // replaced in place
  EXPECT_EQ(m.keys(), (std::vector<QString>{"b", "a", "c"}));
  EXPECT_EQ(m.value("b"), 10);
  EXPECT_EQ(m.take("a"), 2);
  EXPECT_FALSE(m.take("a").has_value());
  EXPECT_EQ(m.value("c"), 3);  // index still right after removal
  m.insert("a", 4);            // re-inserted: now last
  EXPECT_EQ(m.keys(), (std::vector<QString>{"b", "c", "a"}));
  // A missing key is created with the value 0 before the addition.
  m["d"] += 5;
  EXPECT_EQ(m.value("d"), 5);
  // The values are now b 10, c 3, a 4 and d 5, so b and d go, and the result is the number
  // removed.
  EXPECT_EQ(m.removeIf([](const QString&, int v) { return v > 4; }), 2);
  EXPECT_EQ(m.keys(), (std::vector<QString>{"c", "a"}));
  EXPECT_EQ(*m.find("a"), 4);
  EXPECT_EQ(m.find("zz"), nullptr);
  EXPECT_EQ(m.value("zz", -1), -1);
}

// Segments are raw text, not yet encoded.
struct PathCase {
  QStringList segments;
  QString expected;
};

// Only the slashes between segments stay slashes. A percent sign is encoded too, so "%2F" becomes
// "%252F" and input is never taken as already encoded. Dots are encoded when they make up the
// whole segment, where a URL would resolve them, but stay as they are inside a longer name. Other
// letters go by their UTF-8 bytes: ç gives C3 A7.
TEST(ApiPathTest, EverySegmentIsEncodedOnItsOwn) {
  const PathCase cases[] = {
      {{"channels", "123", "messages"}, "/channels/123/messages"},
      {{"users", "a/b"}, "/users/a%2Fb"},
      {{"users", ".."}, "/users/%2E%2E"},
      {{"users", "."}, "/users/%2E"},
      {{"x", "a?b#c"}, "/x/a%3Fb%23c"},
      {{"x", "a+b c"}, "/x/a%2Bb%20c"},
      {{"x", "%2F"}, "/x/%252F"},
      {{"x", "ção"}, "/x/%C3%A7%C3%A3o"},
      {{"x", "a-b_c.d~e"}, "/x/a-b_c.d~e"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(apiPath(c.segments), c.expected) << c.segments.join('|').toStdString();
  EXPECT_EQ(apiPath({"guilds", "7"}), "/guilds/7");
}

TEST(ApiPathTest, ResolvedAgainstABaseTheShapeStays) {
  const QUrl base("http://127.0.0.1:1/api/v1/");
  for (const QString& hostile : {QString(".."), QString("../../admin"), QString("a/../../b"), QString("..%2F")}) {
    const QString path = apiPath({"users", hostile, "profile"});
    // The base already ends in a slash, so the path's own first one is dropped.
    const QUrl url(base.toString() + path.mid(1));
    EXPECT_TRUE(url.path().startsWith("/api/v1/users/")) << url.path().toStdString();
    EXPECT_TRUE(url.path().endsWith("/profile"));
    // /api/v1/users/X/profile has five slashes. A slash let through from the segment would raise
    // the count, and a resolved ".." would lower it.
    EXPECT_EQ(url.path(QUrl::FullyEncoded).count('/'), 5) << url.toString().toStdString();
  }
}

TEST(JsonReadersTest, ObjectObjectsAndStringReadAnyValueLeniently) {
  const Json samples = Json::parse(R"([null, true, 12, 12.0, 2.5, "abc", "", [1, {"a": 1}], {"k": "v", "n": null}])");
  // Runs parallel to the samples. 12.0 keeps its decimal part, null becomes empty text, and lists
  // and maps become compact JSON.
  const std::vector<QString> texts = {
      "", "true", "12", "12.0", "2.5", "abc", "", R"([1,{"a":1}])", R"({"k":"v","n":null})"};
  for (size_t i = 0; i < samples.size(); ++i) {
    const Json& v = samples[i];
    EXPECT_EQ(string(v), texts[i]) << v.dump();
    EXPECT_EQ(object(v).is_object(), true);
    EXPECT_EQ(object(v).empty(), !v.is_object() || v.empty());
    // The list keeps its length because entries that are not objects become empty objects, so
    // positions still match the source.
    EXPECT_EQ(objects(v).size(), v.is_array() ? v.size() : 0u);
  }
  EXPECT_EQ(string(Json(), "fallback"), "fallback");
  EXPECT_EQ(string(Json(""), "fallback"), "");  // only null takes the fallback

  const auto list = objects(Json::parse(R"([{"a":1}, 3, null, {"b":2}])"));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]["a"], 1);
  EXPECT_TRUE(list[1].empty());
  EXPECT_EQ(list[3]["b"], 2);

  const Json obj = Json::parse(R"({"z": 1, "a": 2, "m": 3})");
  std::string order;
  const Json copy = object(obj);
  for (auto it = copy.begin(); it != copy.end(); ++it) order += it.key();
  // Sorted keys would give "amz", so this fails if Json or object() stops keeping the order in
  // which members were written.
  EXPECT_EQ(order, "zam");  // member order survives
}

TEST(JsonReadersTest, FieldParseAndDumpNeverThrow) {
  EXPECT_TRUE(field(Json(5), "a").is_null());
  EXPECT_TRUE(field(Json::object(), "a").is_null());
  EXPECT_EQ(field(Json::parse(R"({"a":"b"})"), "a"), "b");
  EXPECT_TRUE(parseJson("{broken").is_discarded());
  EXPECT_TRUE(parseJson("").is_discarded());
  EXPECT_EQ(parseJson("[1]").size(), 1u);
  Json bad = Json::object();
  // The length is given so that exactly these two bytes are stored. A strict dump in the JSON
  // library throws on such text, which dumpJson and string must avoid.
  bad["s"] = std::string("\xff\xfe", 2);  // invalid UTF-8 inside a string
  EXPECT_NO_THROW(dumpJson(bad));
  EXPECT_NO_THROW(string(bad));
  EXPECT_EQ(string(bad["s"]).size(), 2);  // each bad byte becomes one replacement
}

// A member read from a temporary map must outlive the map: a reference bound
// to it (or a range-for over it) used to point into freed memory.
TEST(JsonReadersTest, AFieldOfATemporaryMapOutlivesTheMap) {
  // The two checks fix how field treats its argument: a temporary gives a value, a lasting map
  // gives a reference. Returning a reference in the first case would leave it pointing into a map
  // that is already destroyed.
  static_assert(!std::is_reference_v<decltype(field(object(Json()), "a"))>,
                "a member of a temporary is returned by value");
  static_assert(std::is_reference_v<decltype(field(std::declval<const Json&>(), "a"))>,
                "a member of a lasting map is not copied");

  const Json reply = Json::parse(R"({"flag": true, "list": [{"id": "1"}, {"id": "2"}], "n": 5})");
  // The temporary map dies at the end of this line. The member is returned by value, and binding
  // it to a const reference keeps it alive for the rest of the scope.
  const Json& flag = field(object(reply), "flag");
  [[maybe_unused]] const Json filler = Json::parse(R"({"other": [1, 2, 3, 4, 5, 6, 7, 8]})");  // reuses freed memory
  EXPECT_TRUE(flag.is_boolean());
  EXPECT_TRUE(isTrue(flag));

  QStringList seen;
  // The loop keeps alive the list that field returns, but not necessarily the map inside the call,
  // so the list must not depend on that map.
  for (const Json& item : field(object(reply), "list")) seen << stringAt(item, "id");
  EXPECT_EQ(seen, (QStringList{"1", "2"}));
  EXPECT_TRUE(field(object(Json(3)), "flag").is_null());
  EXPECT_TRUE(field(object(reply), "missing").is_null());
  EXPECT_EQ(field(field(object(reply), "list"), "id"), Json()) << "a list has no members";
}

}  // namespace

}  // namespace kivora
