// Which call peer gives way when both offer at once.
#include <gtest/gtest.h>

#include "services/calls/polite_peer.h"

namespace kivora {
namespace {

// Checks the tie-break by which two call peers, each looking at the same two ids, reach opposite
// answers without asking each other. The smaller number is polite, text that is no number counts
// as zero, and equal numbers are told apart by their bytes. Each pair is tried in both directions.
struct PolitePeerCase {
  const char* name;
  QString a;
  QString b;
  bool aPolite;
};

void PrintTo(const PolitePeerCase& c, std::ostream* os) { *os << c.name; }

class NegotiationPolitePeer : public testing::TestWithParam<PolitePeerCase> {};

TEST_P(NegotiationPolitePeer, IsExactlyOneSideOfThePair) {
  const PolitePeerCase& c = GetParam();
  EXPECT_EQ(politePeer(c.a, c.b), c.aPolite);
  EXPECT_EQ(politePeer(c.b, c.a), !c.aPolite) << "the other side is the impolite one";
}

// As text, the 18-digit id would sort before the 17-digit one, but as a number it is larger and so
// impolite. Both 007 and 7 are seven, so the bytes decide, and 0 sorts before 7.
INSTANTIATE_TEST_SUITE_P(
    Ids, NegotiationPolitePeer,
    testing::Values(PolitePeerCase{"nine_before_ten", QStringLiteral("9"), QStringLiteral("10"), true},
                    PolitePeerCase{"numbers_not_text", QStringLiteral("100000000000000002"),
                                   QStringLiteral("99999999999999999"), false},
                    PolitePeerCase{"longer_than_64_bits", QStringLiteral("123456789012345678901234567890"),
                                   QStringLiteral("123456789012345678901234567891"), true},
                    PolitePeerCase{"leading_zeros_are_the_same_number_told_apart_by_text", QStringLiteral("007"),
                                   QStringLiteral("7"), true},
                    PolitePeerCase{"not_a_number_counts_as_zero", QStringLiteral("alice"), QStringLiteral("1"), true},
                    PolitePeerCase{"two_texts_tie_at_zero_and_go_by_bytes", QStringLiteral("bob"),
                                   QStringLiteral("alice"), false},
                    PolitePeerCase{"zero_and_a_text", QStringLiteral("0"), QStringLiteral("x"), true},
                    PolitePeerCase{"negative_before_positive", QStringLiteral("-5"), QStringLiteral("3"), true},
                    PolitePeerCase{"larger_negative_is_smaller", QStringLiteral("-50"), QStringLiteral("-5"), true},
                    PolitePeerCase{"a_sign_alone_is_text", QStringLiteral("-"), QStringLiteral("1"), true},
                    PolitePeerCase{"digits_with_blank_are_text", QStringLiteral(" 5"), QStringLiteral("1"), true}),
    [](const auto& info) { return std::string(info.param.name); });

// Equal ids cannot join the table above, since neither side is polite and the check for opposite
// answers would fail.
TEST(NegotiationPolitePeer, AnIdIsNeverPoliteTowardsItself) {
  EXPECT_FALSE(politePeer(QStringLiteral("9"), QStringLiteral("9")));
  EXPECT_FALSE(politePeer(QString(), QString()));
}

}  // namespace
}  // namespace kivora
