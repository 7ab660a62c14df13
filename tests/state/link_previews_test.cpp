// Link previews: which addresses are asked about at all, one request per
// address and account shared while it runs, failures kept as none, the
// 1000 entries in insertion order, and the answers that count as none.
#include <gtest/gtest.h>

#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/messaging_scene.h"
#include "state/session/session_area.h"

namespace kivora::test {
namespace preview_tests {

QString previewPath() { return QStringLiteral("/link-preview"); }

struct UrlCase {
  const char* name;
  QString url;
  bool asked;
};

class LinkPreviewsUrls : public ::testing::TestWithParam<UrlCase> {};

TEST_P(LinkPreviewsUrls, OnlyPlainWebAddressesAreAskedAbout) {
  MessagingScene m;
  m.rest.on("GET", previewPath(), Json{{"title", "T"}});
  const std::optional<Json> preview = await(m.community().linkPreview(GetParam().url));
  EXPECT_EQ(m.rest.count("GET", previewPath()), GetParam().asked ? 1 : 0);
  EXPECT_EQ(preview.has_value(), GetParam().asked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkPreviewsUrls,
    ::testing::Values(UrlCase{"https", QStringLiteral("https://example.org/a?b=c"), true},
                      UrlCase{"http", QStringLiteral("http://example.org"), true},
                      UrlCase{"ftp", QStringLiteral("ftp://example.org/file"), false},
                      UrlCase{"javascript", QStringLiteral("javascript:alert(1)"), false},
                      UrlCase{"no_host", QStringLiteral("https:///path"), false},
                      UrlCase{"relative", QStringLiteral("/just/a/path"), false},
                      UrlCase{"user_information", QStringLiteral("https://user:secret@example.org/"), false},
                      UrlCase{"at_the_limit",
                              QStringLiteral("https://example.org/") + QString(2048 - 20, QLatin1Char('a')), true},
                      UrlCase{"over_the_limit",
                              QStringLiteral("https://example.org/") + QString(2049 - 20, QLatin1Char('a')), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkPreviews, StreamerModeOrTheSettingOffAsksNothing) {
  MessagingScene m;
  putSetting(m.s(), "streamer_mode", true);
  EXPECT_FALSE(await(m.community().linkPreview(QStringLiteral("https://example.org"))).has_value());
  putSetting(m.s(), "streamer_mode", false);
  putSetting(m.s(), "linkPreviews", false);
  EXPECT_FALSE(await(m.community().linkPreview(QStringLiteral("https://example.org"))).has_value());
  EXPECT_EQ(m.rest.total(), 0);
  EXPECT_EQ(m.community().linkPreviewCount(), 0);
}

TEST(LinkPreviews, OneRequestPerAddressAlsoWhileItRuns) {
  MessagingScene m;
  m.rest.on("GET", previewPath(), Json{{"title", "T"}});
  m.rest.hold("GET", previewPath());
  auto ask = [](CommunityArea* c, std::optional<Json>* out) -> QCoro::Task<void> {
    QCoro::Task<std::optional<Json>> asking = c->linkPreview(QStringLiteral("https://example.org/x"));
    std::optional<Json> got = co_await std::move(asking);
    *out = std::move(got);
  };
  std::optional<Json> first, second;
  QCoro::Task<void> a = ask(&m.community(), &first);
  QCoro::Task<void> b = ask(&m.community(), &second);
  ASSERT_TRUE(m.arrived("GET", previewPath()));
  m.rest.release("GET", previewPath());
  await(std::move(a));
  await(std::move(b));
  EXPECT_EQ(first, (Json{{"title", "T"}}));
  EXPECT_EQ(second, first);
  EXPECT_EQ(await(m.community().linkPreview(QStringLiteral("https://example.org/x"))), first);
  EXPECT_EQ(m.rest.count("GET", previewPath()), 1);
  EXPECT_TRUE(m.rest.requests().contains(QStringLiteral("GET /link-preview?url=https://example.org/x")));
}

TEST(LinkPreviews, AFailureStaysNoneAndIsNotAskedAgain) {
  MessagingScene m;
  m.rest.fail("GET", previewPath(), 500, "down");
  EXPECT_FALSE(await(m.community().linkPreview(QStringLiteral("https://example.org/x"))).has_value());
  m.rest.on("GET", previewPath(), Json{{"title", "T"}});
  EXPECT_FALSE(await(m.community().linkPreview(QStringLiteral("https://example.org/x"))).has_value());
  EXPECT_EQ(m.rest.count("GET", previewPath()), 1);
  m.rest.on("GET", previewPath(), Json::array({1}));
  EXPECT_FALSE(await(m.community().linkPreview(QStringLiteral("https://example.org/list"))).has_value())
      << "an answer that is no object is none";
}

TEST(LinkPreviews, TheThousandAndFirstAddressDropsTheFirst) {
  MessagingScene m;
  m.rest.on("GET", previewPath(), Json{{"title", "T"}});
  for (int i = 0; i < CommunityArea::kLinkPreviews; ++i)
    await(m.community().linkPreview(QStringLiteral("https://example.org/%1").arg(i)));
  EXPECT_EQ(m.community().linkPreviewCount(), CommunityArea::kLinkPreviews);
  await(m.community().linkPreview(QStringLiteral("https://example.org/0")));
  EXPECT_EQ(m.rest.count("GET", previewPath()), CommunityArea::kLinkPreviews) << "still held";
  await(m.community().linkPreview(QStringLiteral("https://example.org/new")));
  EXPECT_EQ(m.community().linkPreviewCount(), CommunityArea::kLinkPreviews);
  await(m.community().linkPreview(QStringLiteral("https://example.org/0")));
  EXPECT_EQ(m.rest.count("GET", previewPath()), CommunityArea::kLinkPreviews + 2)
      << "the first went and is asked again";
}

TEST(LinkPreviews, TwoAccountsAskForThemselvesAndALateAnswerForTheFirstIsNone) {
  MessagingScene m;
  m.rest.on("GET", previewPath(), Json{{"title", "T"}});
  m.rest.hold("GET", previewPath());
  std::optional<Json> late = Json("unset");
  auto ask = [](CommunityArea* c, std::optional<Json>* out) -> QCoro::Task<void> {
    QCoro::Task<std::optional<Json>> asking = c->linkPreview(QStringLiteral("https://example.org/x"));
    std::optional<Json> got = co_await std::move(asking);
    *out = std::move(got);
  };
  QCoro::Task<void> first = ask(&m.community(), &late);
  ASSERT_TRUE(m.arrived("GET", previewPath()));
  m.h.signInLocally("5", Json{{"username", "b"}}, QStringLiteral("family-b"));
  m.rest.release("GET", previewPath());
  await(std::move(first));
  EXPECT_FALSE(late.has_value());
  EXPECT_EQ(await(m.community().linkPreview(QStringLiteral("https://example.org/x"))), (Json{{"title", "T"}}));
  EXPECT_EQ(m.rest.count("GET", previewPath()), 2);
}

TEST(LinkPreviews, AnAnswerAbove64KiBOrLaterThanTenSecondsGivesNone) {
  MessagingScene m;
  m.rest.on("GET", previewPath(), Json{{"title", std::string(std::size_t(64) * 1024, 'x')}});
  EXPECT_FALSE(await(m.community().linkPreview(QStringLiteral("https://example.org/big"))).has_value());
  m.rest.on("GET", previewPath(), Json{{"title", std::string(std::size_t(60) * 1024, 'x')}});
  EXPECT_TRUE(await(m.community().linkPreview(QStringLiteral("https://example.org/fits"))).has_value());

  m.rest.on("GET", previewPath(), Json{{"title", "late"}});
  m.rest.hold("GET", previewPath());
  std::optional<Json> late = Json("unset");
  auto ask = [](CommunityArea* c, std::optional<Json>* out) -> QCoro::Task<void> {
    QCoro::Task<std::optional<Json>> asking = c->linkPreview(QStringLiteral("https://example.org/slow"));
    std::optional<Json> got = co_await std::move(asking);
    *out = std::move(got);
  };
  QCoro::Task<void> asking = ask(&m.community(), &late);
  ASSERT_TRUE(m.arrived("GET", previewPath()));
  m.h.clock.advance(9999);
  EXPECT_EQ(late, Json("unset"));
  m.h.clock.advance(1);
  await(std::move(asking));
  EXPECT_FALSE(late.has_value());
  m.rest.release("GET", previewPath());
}

}  // namespace preview_tests
}  // namespace kivora::test
