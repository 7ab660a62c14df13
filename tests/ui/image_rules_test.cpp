// Which address a picture loads, from where it may come and at what size it
// is decoded, as tables.
#include <gtest/gtest.h>

#include "support/cases/case_table.h"
#include "ui/kit/image_rules.h"

namespace kivora::test {
namespace {

// Each row of the JSON table becomes one test, named by rowName.
class KivoraImageAddress : public testing::TestWithParam<CaseRow> {};

TEST_P(KivoraImageAddress, PicksTheVariant) {
  const Json& c = GetParam().row;
  // This has to come before the lookups below: operator[] on a const Json must not be asked for a
  // key the row lacks.
  ASSERT_FALSE(c.contains("unreadable"));
  EXPECT_EQ(imageVariantAddress(QString::fromStdString(c["url"].get<std::string>()), c["thumbnail"].get<bool>(),
                                c["fullOnHover"].get<bool>(), c["hovered"].get<bool>(), c["motion"].get<bool>()),
            QString::fromStdString(c["expect"].get<std::string>()));
}

INSTANTIATE_TEST_SUITE_P(Cases, KivoraImageAddress, testing::ValuesIn(loadCases("ui", "image_address")), rowName);

std::optional<int> optionalInt(const Json& v) {
  // Null has to be caught first, since get<int>() throws on it.
  if (v.is_null()) return std::nullopt;
  return v.get<int>();
}

KImageFit fitNamed(const Json& v) {
  if (v == "cover") return KImageFit::cover;
  if (v == "fill") return KImageFit::fill;
  // Any other name also ends here, so a misspelt fit in the table is tested as contain.
  return KImageFit::contain;
}

class KivoraImageSizes : public testing::TestWithParam<CaseRow> {};

TEST_P(KivoraImageSizes, DecodesAtTheRightSize) {
  const Json& c = GetParam().row;
  ASSERT_FALSE(c.contains("unreadable"));
  // One table serves four functions; the kind says which one a row calls and which keys it must
  // have.
  const std::string kind = c["kind"].get<std::string>();
  const Json& e = c["expect"];
  if (kind == "cover") {
    const std::optional<QSize> got = coverSize(c["intrinsic"][0].get<int>(), c["intrinsic"][1].get<int>(),
                                               c["target"][0].get<int>(), c["target"][1].get<int>());
    // A null expectation means that coverSize must give no size at all for these numbers.
    if (e.is_null()) {
      EXPECT_FALSE(got.has_value());
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, QSize(e[0].get<int>(), e[1].get<int>()));
    }
  } else if (kind == "pixels") {
    std::optional<double> logical;
    if (!c["logical"].is_null()) logical = c["logical"].get<double>();
    EXPECT_EQ(imagePixelSize(logical, c["ratio"].get<double>()), optionalInt(e));
  } else if (kind == "decode") {
    // Both sides stay open when the row has no px. With px, one side alone may be null, which
    // leaves just that side open.
    std::optional<int> w, h;
    if (c.contains("px")) {
      w = optionalInt(c["px"][0]);
      h = optionalInt(c["px"][1]);
    }
    EXPECT_EQ(decodeSize(fitNamed(c["fit"]), w, h, QSize(c["intrinsic"][0].get<int>(), c["intrinsic"][1].get<int>())),
              QSize(e[0].get<int>(), e[1].get<int>()));
  } else if (kind == "header") {
    EXPECT_EQ(imageHeaderAcceptable(QSize(c["intrinsic"][0].get<int>(), c["intrinsic"][1].get<int>())), e.get<bool>());
  } else {
    // Without this branch a row with a misspelt kind would pass with nothing checked.
    ADD_FAILURE() << "unknown kind " << kind;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, KivoraImageSizes, testing::ValuesIn(loadCases("ui", "image_sizes")), rowName);

class KivoraImageHosts : public testing::TestWithParam<CaseRow> {};

TEST_P(KivoraImageHosts, FetchesOnlyFromTheServiceAndTheMaker) {
  const Json& c = GetParam().row;
  ASSERT_FALSE(c.contains("unreadable"));
  // The sources are fixed here, so a row gives only the address and the address expected after any
  // rewriting, or null for a refusal.
  ImageSources sources;
  sources.apiBase = QUrl(QStringLiteral("https://api.kivora.app/api/v1"));
  sources.contentBases = {QUrl(QStringLiteral("https://cdn.kivora.app/conteudo"))};
  sources.siteOrigins = {QStringLiteral("https://kivora.app"), QStringLiteral("https://www.kivora.app")};
  const std::optional<QUrl> got = allowedImageAddress(QString::fromStdString(c["address"].get<std::string>()), sources);
  if (c["expect"].is_null()) {
    // The message is built only when the expectation fails, which is when got has a value, so
    // reading it there is valid.
    EXPECT_FALSE(got.has_value()) << got->toString().toStdString();
  } else {
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->toString(), QString::fromStdString(c["expect"].get<std::string>()));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, KivoraImageHosts, testing::ValuesIn(loadCases("ui", "image_hosts")), rowName);

}  // namespace
}  // namespace kivora::test
