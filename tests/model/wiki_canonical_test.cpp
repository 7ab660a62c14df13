// The canonical text of wiki documents, over which articles are checksummed:
// the publisher's example, the escapes, key order, and the numbers against
// the publisher's own number printing (Node's String(x)).
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include "model/wiki/wiki_canonical.h"
#include "model/wiki/wiki_document.h"
#include "support/cases/case_table.h"

namespace kivora {
namespace {

using test::CaseRow;

// Compares the canonical writer with tabled texts, checks how article checksums treat the
// top-level checksum member, and sets the number format against Node. For the last, generated
// doubles go to one Node process as bit patterns, and its printed lines are matched by position
// with canonicalWikiDouble().
class WikiCanonicalCase : public testing::TestWithParam<CaseRow> {};
TEST_P(WikiCanonicalCase, WritesTheCanonicalText) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  const Json value = parseJson(stringAt(row, "text").toUtf8());
  // Stops on a row whose text does not parse, so that it is not mistaken for a writer error.
  ASSERT_FALSE(value.is_discarded());
  EXPECT_EQ(canonicalWikiJson(value), stringAt(row, "canonical").toStdString());
}
INSTANTIATE_TEST_SUITE_P(WikiCanonical, WikiCanonicalCase, testing::ValuesIn(test::loadCases("model", "wiki_canonical")),
                         test::rowName);

TEST(WikiCanonical, WritesALoneSurrogateAsItsEscape) {
  // A surrogate in its three-byte form, as a lenient reader may hand it on.
  const Json value = std::string("a\xED\xA0\x80z");
  EXPECT_EQ(canonicalWikiJson(value), "\"a\\ud800z\"");
}

TEST(WikiCanonical, ChecksumLeavesOutOnlyTheTopLevelMember) {
  const Json article = parseJson(R"({"checksum":"x","b":{"checksum":"y"},"a":1})");
  const Json without = parseJson(R"({"b":{"checksum":"y"},"a":1})");
  // The two articles differ only in the top-level checksum, so equal results let an article carry
  // its own checksum without changing it.
  EXPECT_EQ(wikiArticleChecksum(article), wikiArticleChecksum(without));
  EXPECT_EQ(wikiArticleChecksum(article).size(), 64);
  EXPECT_EQ(wikiArticleChecksum(article), wikiArticleChecksum(article).toLower());
}

// Doubles spread over every magnitude, plus many near the points where the
// plain and the exponent form meet.
std::vector<double> sampleWikiDoubles(size_t count) {
  // The fixed seed repeats the engine's output everywhere, but the standard leaves the
  // distributions' algorithms open, so another standard library may draw other values.
  std::mt19937_64 random(20261101);
  std::vector<double> out;
  out.reserve(count);
  std::uniform_real_distribution<double> unit(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-9, 23);
  while (out.size() < count) {
    double v = 0;
    // The kind follows the number of values kept, so a value rejected below is drawn again as the
    // same kind.
    switch (out.size() % 4) {
      case 0: {
        // Random bits reach subnormals and extreme exponents, but also infinities and NaN, which
        // the isfinite() check drops.
        const std::uint64_t bits = random();
        std::memcpy(&v, &bits, sizeof v);
        break;
      }
      // The exponents span both points where JavaScript switches to exponent form: below 1e-6 and
      // from 1e21 up.
      case 1: v = unit(random) * std::pow(10.0, exponent(random)); break;
      // Gives short decimals: 1.2345678 rounds to 1234568, and a drawn exponent of 10 leaves 10 %
      // 8 = 2, giving 12345.68. A negative remainder multiplies instead.
      case 2: v = std::round(unit(random) * 1e6) / std::pow(10.0, exponent(random) % 8); break;
      // The random shift yields integers of widely varying size; a shift of 63 leaves just 0 or 1.
      default: v = static_cast<double>(static_cast<std::int64_t>(random() >> (random() % 64))); break;
    }
    if (!std::isfinite(v)) continue;
    if (random() % 2) v = -v;
    out.push_back(v);
  }
  return out;
}

TEST(WikiCanonical, NumbersMatchThePublishersPrinting) {
  const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
  if (node.isEmpty()) GTEST_SKIP() << "node is not installed";
  const std::vector<double> values = sampleWikiDoubles(100'000);
  QByteArray input;
  input.reserve(static_cast<qsizetype>(values.size() * 17));
  // Sending bits as 16 hex digits keeps decimal printing out of the input: 1.0 travels as
  // 3ff0000000000000. With the newline that makes the 17 bytes per value reserved above.
  for (double v : values) input += QByteArray::number(std::bit_cast<quint64>(v), 16).rightJustified(16, '0') + '\n';
  QProcess process;
  // The script appends ".0" to results that are only digits, so 5 is expected as 5.0 while 1e+21
  // stays as it is. It joins lines without a final newline, so the split below yields exactly one
  // entry per value.
  process.start(node, {QStringLiteral("-e"),
                       QStringLiteral("const lines=require('fs').readFileSync(0,'utf8').trim().split('\\n');"
                                      "const b=Buffer.alloc(8);const out=[];"
                                      "for(const l of lines){b.writeBigUInt64BE(BigInt('0x'+l));"
                                      "const s=String(b.readDoubleBE(0));"
                                      "out.push(/^-?\\d+$/.test(s)?s+'.0':s);}"
                                      "process.stdout.write(out.join('\\n'));")});
  ASSERT_TRUE(process.waitForStarted(10'000));
  process.write(input);
  // Node reads standard input to its end, so without this close it would keep waiting and the test
  // would time out.
  process.closeWriteChannel();
  ASSERT_TRUE(process.waitForFinished(60'000));
  const QList<QByteArray> expected = process.readAllStandardOutput().split('\n');
  ASSERT_EQ(static_cast<size_t>(expected.size()), values.size());
  int wrong = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string ours = canonicalWikiDouble(values[i]);
    // Every mismatch is counted, but only the first five are printed; the hexadecimal form
    // identifies the double exactly.
    if (ours != expected[static_cast<qsizetype>(i)].toStdString() && ++wrong <= 5)
      ADD_FAILURE() << std::hexfloat << values[i] << ": ours " << ours << ", publisher "
                    << expected[static_cast<qsizetype>(i)].toStdString();
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace kivora
