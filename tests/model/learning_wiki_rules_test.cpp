// The wiki's rules as the learn page relies on them: slugs and addresses,
// which guides a channel shows, article bodies, links and images.
#include <gtest/gtest.h>

#include "model/format_error.h"
#include "model/wiki/wiki_records.h"
#include "model/wiki/wiki_urls.h"
#include "support/cases/case_table.h"

namespace kivora {
namespace {

using test::CaseRow;

// A function-local static is built on the first call, not during static initialisation, and the
// reference stays valid for the rest of the run.
const WikiSite& testWikiSite() {
  static const WikiSite s = WikiSite::fromBase(QStringLiteral("https://wiki.kivora.app"));
  return s;
}

QString wikiRowText(const Json& row, const char* key) { return stringAt(row, key); }

class LearningWikiSlug : public testing::TestWithParam<CaseRow> {};
TEST_P(LearningWikiSlug, IsValidOrRefused) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  EXPECT_EQ(isWikiSlug(wikiRowText(row, "slug")), isTrue(row, "valid"));
  // The same rule is checked at both entrances: a slug that isWikiSlug accepts must build a URL,
  // and one it refuses must make wikiUrl throw. Language and document form are fixed, so only the
  // slug decides.
  if (isTrue(row, "valid")) {
    EXPECT_NO_THROW(wikiUrl(wikiRowText(row, "slug"), QStringLiteral("pt"), false, testWikiSite()));
  } else {
    try {
      wikiUrl(wikiRowText(row, "slug"), QStringLiteral("pt"), false, testWikiSite());
      // Reached only if wikiUrl didn't throw. ADD_FAILURE records that and lets the test run on,
      // and a different exception type would pass the catch and fail the test too.
      ADD_FAILURE() << "an invalid slug built a URL";
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), "Invalid wiki slug");
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Slugs, LearningWikiSlug, testing::ValuesIn(test::loadCases("model", "wiki_slugs")),
                         test::rowName);

class LearningWikiUrlTest : public testing::TestWithParam<CaseRow> {};
TEST_P(LearningWikiUrlTest, StaysOnTheWiki) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  // A row may bring its own base address; without one it is judged against the shared test site.
  const WikiSite s = row.contains("site") ? WikiSite::fromBase(wikiRowText(row, "site")) : testWikiSite();
  const QUrl url(wikiRowText(row, "url"));
  // Page and media addresses are separate verdicts on the same URL, so a row has to state both
  // when both should hold.
  EXPECT_EQ(wikiPublicUrl(url, s), isTrue(row, "public"));
  EXPECT_EQ(wikiPublicMediaUrl(url, s), isTrue(row, "media"));
}
INSTANTIATE_TEST_SUITE_P(Urls, LearningWikiUrlTest, testing::ValuesIn(test::loadCases("model", "wiki_urls")),
                         test::rowName);

TEST(LearningWikiUrl, BuildsPagesAndDocumentsInTheWikiLanguage) {
  const QUrl page = wikiUrl(QStringLiteral("trilha-iniciante"), QStringLiteral("es"), false, testWikiSite());
  // "es" is not kept and falls back to lang=en, while "ja" below is kept. The third argument puts
  // .json after the slug and before the query.
  EXPECT_EQ(page.toString(), "https://wiki.kivora.app/kivora/trilha-iniciante?lang=en");
  const QUrl json = wikiUrl(QStringLiteral("trilha-iniciante"), QStringLiteral("ja"), true, testWikiSite());
  EXPECT_EQ(json.toString(), "https://wiki.kivora.app/kivora/trilha-iniciante.json?lang=ja");
  // The match is on the exact code: "pt" is kept, but "pt-BR" is not shortened to it and becomes
  // "en".
  EXPECT_EQ(wikiLanguage(QStringLiteral("pt-BR")), "en");
  EXPECT_EQ(wikiLanguage(QStringLiteral("pt")), "pt");
}

class LearningWikiAllowed : public testing::TestWithParam<CaseRow> {};
TEST_P(LearningWikiAllowed, FollowsChannelsAndPlatforms) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  // A copy, since the row is const. Slug and title are filled in here so that the table holds only
  // what affects the channel decision; the guide is always asked about "site".
  Json data = field(row, "guide");
  data["slug"] = "guia";
  data["titulo"] = "Guia";
  EXPECT_EQ(WikiGuide(data).allowed(QStringLiteral("site")), isTrue(row, "allowed"));
}
INSTANTIATE_TEST_SUITE_P(Guides, LearningWikiAllowed, testing::ValuesIn(test::loadCases("model", "wiki_allowed")),
                         test::rowName);

class LearningWikiBody : public testing::TestWithParam<CaseRow> {};
TEST_P(LearningWikiBody, ReadsTheBody) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  Json data = field(row, "article");
  // These two fields are set here for all rows, so the table needs only the parts of the article
  // that the body is read from.
  data["schema_version"] = 1;
  data["produto"] = "kivora";
  EXPECT_EQ(WikiArticle(data, testWikiSite()).markdown(), wikiRowText(row, "body"));
}
INSTANTIATE_TEST_SUITE_P(Bodies, LearningWikiBody, testing::ValuesIn(test::loadCases("model", "wiki_html")),
                         test::rowName);

// Two guides for the link filter: the first names no channels, the second lists only "app". The
// test filters for "site", so the table can link to a guide of either sort.
QList<WikiGuide> wikiIndexGuides() {
  return {WikiGuide(Json{{"slug", "trilha-amigos"}, {"titulo", "Amigos"}}),
          WikiGuide(Json{{"slug", "trilha-criador"}, {"titulo", "Criador"}, {"canais", Json::array({"app"})}})};
}

class LearningWikiLinks : public testing::TestWithParam<CaseRow> {};
TEST_P(LearningWikiLinks, KeepsOnlyShownGuides) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  // The language and site passed in are the ones links are judged against. The whole markdown is
  // compared, so text around a link has to come out as the row says too.
  EXPECT_EQ(filterWikiArticleLinks(wikiRowText(row, "markdown"), wikiIndexGuides(), QStringLiteral("site"), QStringLiteral("pt"),
                                   testWikiSite()),
            wikiRowText(row, "body"));
}
INSTANTIATE_TEST_SUITE_P(Links, LearningWikiLinks, testing::ValuesIn(test::loadCases("model", "wiki_links")),
                         test::rowName);

class LearningWikiImage : public testing::TestWithParam<CaseRow> {};
TEST_P(LearningWikiImage, FindsTheContentAddressedFile) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  // The article is built around the row's html, as imageUrl is a method of the article and is
  // given only an address and a language.
  const WikiArticle article(
      Json{{"schema_version", 1}, {"produto", "kivora"}, {"slug", "guia"}, {"html", wikiRowText(row, "html").toStdString()}},
      testWikiSite());
  // Fully encoded, so percent escapes are compared as they would be sent. An empty QUrl gives an
  // empty text, so a row can expect "" for no image.
  EXPECT_EQ(article.imageUrl(wikiRowText(row, "url"), QStringLiteral("pt")).toString(QUrl::FullyEncoded),
            wikiRowText(row, "expected"));
}
INSTANTIATE_TEST_SUITE_P(Images, LearningWikiImage, testing::ValuesIn(test::loadCases("model", "wiki_images")),
                         test::rowName);

TEST(LearningWikiVideo, NamesItsGuide) {
  const QStringList slugs = {QStringLiteral("trilha-amigos"), QStringLiteral("basico")};
  // "artigo" wins over "id" when it is a valid slug; "Nao Vale" is not one, so the next row falls
  // through to "basico". A "guia" is taken although "outro" is not in the list, but an "id"
  // outside the list, like "fora", ends at "aprender". A null "artigo" counts as absent.
  EXPECT_EQ(wikiVideoGuide(Json{{"artigo", "trilha-amigos"}, {"id", "basico"}}, slugs), "trilha-amigos");
  EXPECT_EQ(wikiVideoGuide(Json{{"artigo", "Nao Vale"}, {"id", "basico"}}, slugs), "basico");
  EXPECT_EQ(wikiVideoGuide(Json{{"guia", "outro"}}, slugs), "outro");
  EXPECT_EQ(wikiVideoGuide(Json{{"id", "fora"}}, slugs), "aprender");
  EXPECT_EQ(wikiVideoGuide(Json{{"artigo", nullptr}, {"slug", "basico"}}, slugs), "basico");
}

TEST(LearningWikiIndexRecord, ValidatesAndSortsGuides) {
  EXPECT_THROW(WikiIndex(Json{{"schema_version", 2}, {"produto", "kivora"}}), FormatError);
  // The list mixes in a 7 and a text to show that entries which aren't objects are skipped. Guide
  // "a" is listed last but has order 1.5 against 2, so it comes first, and its title is read from
  // "title" instead of "titulo".
  const WikiIndex index(Json{{"schema_version", 1},
                             {"produto", "kivora"},
                             {"guias",
                              {Json{{"slug", "b"}, {"titulo", "B"}, {"ordem", 2}}, 7,
                               Json{{"slug", "a"}, {"title", "A"}, {"ordem", 1.5}}}},
                             {"videos", {Json{{"id", "x"}}, "nope"}}});
  const QList<WikiGuide> guides = index.guides();
  // Stops here on a wrong count, because at() below must not go past the end.
  ASSERT_EQ(guides.size(), 2);
  EXPECT_EQ(guides.at(0).slug(), "a");
  EXPECT_EQ(guides.at(0).title(), "A");
  EXPECT_EQ(index.videos().size(), 1u);
  // The constructor checks the schema version but not the guide list, so these two indexes can be
  // built and the FormatError comes only from guides().
  const WikiIndex missing(Json{{"schema_version", 1}, {"produto", "kivora"}, {"artigos", "x"}});
  EXPECT_THROW(missing.guides(), FormatError);
  const WikiIndex bad(Json{{"schema_version", 1}, {"produto", "kivora"}, {"artigos", {Json{{"slug", "a"}}}}});
  EXPECT_THROW(bad.guides(), FormatError) << "one guide without a title fails the list";
}

}  // namespace
}  // namespace kivora
