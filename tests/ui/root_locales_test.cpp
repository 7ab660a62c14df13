// The application's locales: the three built-in languages first, the
// offered ones after them, and the resolution of a system locale.
#include <gtest/gtest.h>

#include "ui/shell/app_locales.h"

using namespace kivora;

namespace {

// Locales are reduced to language/script strings such as "zh/Hans", so whole lists compare at once
// and a failure prints readable text, both for the supported list and for the one locale a system
// resolves to.
QStringList names(const QList<QLocale>& locales) {
  QStringList out;
  for (const QLocale& l : locales)
    out.push_back(QLocale::languageToCode(l.language()) + "/" + QLocale::scriptToCode(l.script()));
  return out;
}

TEST(AppLocalesTest, BuiltInFirstThenTheOfferedOnesWithTheirSpecialForms) {
  // English, Portuguese and Japanese lead in a fixed order and are not repeated when offered. The
  // others keep the order they were offered in, and "tl" comes out as "fil".
  EXPECT_EQ(names(supportedLocales({"pt", "tl", "zh-Hans", "ko", "en", "ja"})),
            (QStringList{"en/Latn", "pt/Latn", "ja/Jpan", "fil/Latn", "zh/Hans", "ko/Kore"}));
  EXPECT_EQ(names(supportedLocales({})), (QStringList{"en/Latn", "pt/Latn", "ja/Jpan"}));
}

struct ResolveRow {
  const char* name;
  QLocale system;
  QStringList offered;
  const char* expected;
};

// GoogleTest finds this overload by the argument's type and prints the row's name instead of its
// bytes.
void PrintTo(const ResolveRow& row, std::ostream* os) { *os << row.name; }

class ResolveLocaleTest : public testing::TestWithParam<ResolveRow> {};

TEST_P(ResolveLocaleTest, LanguageAndScriptThenLanguageThenEnglish) {
  const ResolveRow& row = GetParam();
  // The resolved locale is wrapped in a list of one so names() can be used again. Traditional
  // Chinese with just "zh-Hans" offered ends at "zh/Hans" by its language.
  EXPECT_EQ(names({resolveLocale(row.system, supportedLocales(row.offered))}).first().toStdString(), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Systems, ResolveLocaleTest,
    testing::Values(ResolveRow{"BrazilianPortuguese", QLocale(QLocale::Portuguese, QLocale::Brazil), {}, "pt/Latn"},
                    ResolveRow{"SimplifiedChinese",
                               QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China),
                               {"zh-Hans"},
                               "zh/Hans"},
                    ResolveRow{"TraditionalChineseTakesTheLanguageOnly",
                               QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan),
                               {"zh-Hans"},
                               "zh/Hans"},
                    ResolveRow{"FilipinoWhenOffered", QLocale(QLocale::Filipino), {"tl"}, "fil/Latn"},
                    ResolveRow{"GermanFallsBackToEnglish", QLocale(QLocale::German), {"ko"}, "en/Latn"}),
    [](const testing::TestParamInfo<ResolveRow>& info) { return std::string(info.param.name); });

}  // namespace
