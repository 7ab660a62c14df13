// When link cards show under a message, what a card keeps of the service's
// preview (an image only from the service's own proxy) and how it reads.
#include <gtest/gtest.h>

#include "support/cases/case_table.h"
#include "ui/chat/link_preview_rules.h"

namespace kivora::test {
namespace {

// The API address that stands in for the service when a row brings no base of its own.
const QUrl kProxyBase(QStringLiteral("http://127.0.0.1:8300/api/v1"));

class LinkPreviewImage : public testing::TestWithParam<CaseRow> {};

TEST_P(LinkPreviewImage, OnlyTheServicesProxyServesCardImages) {
  const Json& row = GetParam().row;
  const QUrl base = row.contains("base") ? QUrl(string(row["base"])) : kProxyBase;
  const QString image = string(row["image"]);
  EXPECT_EQ(previewImageAllowed(image, base), row["allowed"].get<bool>());
  // The same verdict is checked twice, once from the rule and once through the gate. A refused
  // image loses its key altogether, and the other fields of the card are kept.
  const Json gated = gatedLinkPreview(Json{{"url", "https://e.example/"}, {"image_url", image.toStdString()}}, base);
  EXPECT_EQ(gated.contains("image_url"), row["allowed"].get<bool>());
  EXPECT_EQ(stringAt(gated, "url"), QStringLiteral("https://e.example/")) << "the rest of the card stays";
}

class LinkPreviewGates : public testing::TestWithParam<CaseRow> {};

TEST_P(LinkPreviewGates, ShowPreviewsOnlyWhereTheViewerMaySeeThem) {
  const Json& row = GetParam().row;
  std::vector<Json> relationships;
  if (row.contains("relationships"))
    for (const Json& r : row["relationships"]) relationships.push_back(r);
  // Keys a row leaves out take harmless values: viewer "me", no streamer mode, empty settings,
  // channel found and accessible. A row therefore names only what it is about.
  LinkPreviewGate gate;
  gate.viewerId = row.contains("viewer") ? string(row["viewer"]) : QStringLiteral("me");
  gate.streamer = row.value("streamer", false);
  gate.settings = row.contains("settings") ? row["settings"] : Json::object();
  // The gate keeps a pointer and no copy, so the vector must live until linkPreviewsShown has
  // returned.
  gate.relationships = &relationships;
  gate.authorId = QStringLiteral("a1");
  gate.channelFound = row.value("found", true);
  gate.channelAccessible = row.value("accessible", true);
  EXPECT_EQ(linkPreviewsShown(gate), row["shown"].get<bool>());
}

INSTANTIATE_TEST_SUITE_P(LinkPreview, LinkPreviewImage, testing::ValuesIn(loadCases("ui", "link_preview_image")),
                         rowName);
INSTANTIATE_TEST_SUITE_P(LinkPreview, LinkPreviewGates, testing::ValuesIn(loadCases("ui", "link_preview_gate")),
                         rowName);

TEST(LinkPreviewRules, ACardDrawsOnlyForAWebAddress) {
  EXPECT_TRUE(linkEmbedDrawable(Json{{"url", "https://e.example/a"}}));
  // The scheme is compared without regard to case.
  EXPECT_TRUE(linkEmbedDrawable(Json{{"url", "HTTP://e.example/a"}}));
  EXPECT_FALSE(linkEmbedDrawable(Json{{"url", "javascript:alert(1)"}}));
  EXPECT_FALSE(linkEmbedDrawable(Json{{"url", "ftp://e.example/a"}}));
  EXPECT_FALSE(linkEmbedDrawable(Json{{"url", ""}}));
  EXPECT_FALSE(linkEmbedDrawable(Json::object()));
}

TEST(LinkPreviewRules, TheAccentIsTheColourOrNone) {
  EXPECT_EQ(linkEmbedAccent(Json{{"color", "#ff8800"}})->name(), QStringLiteral("#ff8800"));
  EXPECT_EQ(linkEmbedAccent(Json{{"color", "00ff00"}})->name(), QStringLiteral("#00ff00"));
  // Qt reads eight digits as #AARRGGBB, so 80 would be an alpha of 128. The accent drops it and
  // keeps the colour.
  EXPECT_EQ(linkEmbedAccent(Json{{"color", "#80ff0000"}})->alpha(), 255) << "always opaque";
  EXPECT_FALSE(linkEmbedAccent(Json{{"color", "#zzz"}}));
  EXPECT_FALSE(linkEmbedAccent(Json{{"color", "##ff0000"}})) << "only the first # goes";
  EXPECT_FALSE(linkEmbedAccent(Json::object()));
}

TEST(LinkPreviewRules, TitleSourceAndSiteLines) {
  EXPECT_EQ(linkEmbedTitle(Json{{"title", "Hello"}, {"url", "https://e.example/x"}}), QStringLiteral("Hello"));
  // Only the host is taken from the address; the port 8443 and the path are left out.
  EXPECT_EQ(linkEmbedTitle(Json{{"url", "https://news.example:8443/x"}}), QStringLiteral("news.example"))
      << "a card without a title shows its host";
  // The domain wins over the provider, which is used only when there is no domain.
  EXPECT_EQ(linkEmbedSource(Json{{"domain", "e.example"}, {"provider", "P"}}), QStringLiteral("e.example"));
  EXPECT_EQ(linkEmbedSource(Json{{"provider", "P"}}), QStringLiteral("P"));
  // A site name equal to the domain gives an empty line, since the card would otherwise show the
  // same text twice.
  EXPECT_EQ(linkEmbedSite(Json{{"domain", "e.example"}, {"site_name", "e.example"}}), QString());
  EXPECT_EQ(linkEmbedSite(Json{{"domain", "e.example"}, {"site_name", "Example"}}), QStringLiteral("Example"));
}

}  // namespace
}  // namespace kivora::test
