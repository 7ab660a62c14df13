// Amounts typed into the spending caps, their edited text, and the masked
// guardian address the family screens show.
#include <gtest/gtest.h>

#include "model/minor_amount.h"
#include "support/cases/case_table.h"

namespace kivora::test {
namespace {

// Both at() and get() throw on a missing key or a value that is not a string, so a badly written
// row fails its test instead of passing on empty text.
QString text(const Json& row, const char* key) { return QString::fromStdString(row.at(key).get<std::string>()); }

class MinorAmountTable : public testing::TestWithParam<CaseRow> {};

TEST_P(MinorAmountTable, ParsesWhatAPersonTypes) {
  const Json& c = GetParam().row;
  // A case file that could not be read arrives as a row marked "unreadable". The fatal assert
  // stops here, before the lookups below would throw over keys that row does not have.
  ASSERT_FALSE(c.contains("unreadable"));
  const std::optional<qint64> got = parseMinorAmount(text(c, "text"), text(c, "currency"));
  // A null "minor" marks text that must be refused. On failure value_or prints the amount that was
  // wrongly accepted.
  if (c.at("minor").is_null()) {
    EXPECT_FALSE(got.has_value()) << got.value_or(0);
  } else {
    // This has to stay an ASSERT, since reading *got from an empty optional is undefined.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.at("minor").get<qint64>());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MinorAmountTable, testing::ValuesIn(loadCases("model", "minor_amount")),
                         rowName);

class MinorAmountShownTable : public testing::TestWithParam<CaseRow> {};

TEST_P(MinorAmountShownTable, ShowsTheCurrencysOwnDigits) {
  const Json& c = GetParam().row;
  ASSERT_FALSE(c.contains("unreadable"));
  // One currency goes into both directions. Formatting and parsing must agree on the number of
  // digits, or the round trip below changes the amount.
  const QString currency = text(c, "currency");
  const QString shown = formatMinorAmount(c.at("minor").get<qint64>(), currency);
  EXPECT_EQ(shown.toStdString(), c.at("text").get<std::string>());
  // What is shown saves the same amount again.
  EXPECT_EQ(parseMinorAmount(shown, currency), std::optional<qint64>(c.at("minor").get<qint64>()));
}

INSTANTIATE_TEST_SUITE_P(Cases, MinorAmountShownTable, testing::ValuesIn(loadCases("model", "minor_amount_shown")),
                         rowName);

TEST(MinorAmount, DigitsComeFromTheCurrency) {
  EXPECT_EQ(currencyMinorDigits(QStringLiteral("BRL")), 2);
  EXPECT_EQ(currencyMinorDigits(QStringLiteral("USD")), 2);
  EXPECT_EQ(currencyMinorDigits(QStringLiteral("EUR")), 2);
  // The digit count decides what a stored integer means: 1500 is 15 with two digits, 1500 with
  // none and 1.5 with three.
  EXPECT_EQ(currencyMinorDigits(QStringLiteral("JPY")), 0);
  EXPECT_EQ(currencyMinorDigits(QStringLiteral("KRW")), 0);
  EXPECT_EQ(currencyMinorDigits(QStringLiteral("KWD")), 3);
  EXPECT_EQ(currencyMinorDigits(QStringLiteral("")), 2) << "no currency: hundredths";
  // Text too long to be a currency code gets the same two digits as no currency at all.
  EXPECT_EQ(currencyMinorDigits(QStringLiteral("toolong")), 2);
}

class GuardianEmailMaskTable : public testing::TestWithParam<CaseRow> {};

TEST_P(GuardianEmailMaskTable, KeepsTheFirstCharactersAndTheDomain) {
  const Json& c = GetParam().row;
  ASSERT_FALSE(c.contains("unreadable"));
  // The whole masked string is compared, so a character too many on show fails just as a damaged
  // domain does.
  EXPECT_EQ(maskGuardianEmail(text(c, "email")).toStdString(), c.at("masked").get<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Cases, GuardianEmailMaskTable, testing::ValuesIn(loadCases("model", "guardian_email")),
                         rowName);

}  // namespace
}  // namespace kivora::test
