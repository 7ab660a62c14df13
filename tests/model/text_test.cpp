// The rich-text splitter, the search query and the small text helpers: rows
// in tests/model/cases/text.
#include <gtest/gtest.h>

#include "support/cases/case_table.h"
#include "model/attachments.h"
#include "model/connection_providers.h"
#include "model/event_text.h"
#include "model/family_code.h"
#include "model/format_error.h"
#include "model/links/live_links.h"
#include "model/rich_text.h"
#include "model/search_query.h"
#include "model/voice_volume.h"

namespace kivora {
using test::CaseRow;
using test::optionalText;
using test::text;

namespace {

// Sends one table row to the text helper named by its "fn" and turns the answer into JSON, which
// the parameterised test compares with the row's "expect". The rows are loaded when the suite is
// instantiated, so each is a test of its own. The coverage test at the end uses no table: it glues
// marker pieces into inputs, splits them and rebuilds each input from the raw spans of its runs.
Json runTextRow(const Json& row) {
  const QString fn = stringAt(row, "fn");
  const QString input = stringAt(row, "input");
  if (fn == QLatin1String("parseRichText")) {
    Json out = Json::array();
    QString joined;
    for (const RichToken& t : parseRichText(input)) {
      // A token is a [kind, text] array and gains a third element only when a value is set, so a
      // row can tell an absent value from an empty one.
      Json token = {text(t.kind), text(t.text)};
      if (t.value) token.push_back(text(*t.value));
      out.push_back(token);
    }
    return out;
  }
  if (fn == QLatin1String("searchQuery")) {
    try {
      const auto q = searchQuery(input, optionalText(field(row, "author")), optionalText(field(row, "channel")),
                                 optionalText(field(row, "guild")));
      Json out = Json::array();  // pairs, so that the order is checked too
      for (const auto& [k, v] : q) out.push_back({text(k), text(v)});
      return out;
    } catch (const FormatError& e) {
      // A refused query becomes an object with the message, which can never equal an array of
      // pairs, so a row states either a result or an error.
      return Json{{"error", e.what()}};
    }
  }
  if (fn == QLatin1String("executableAttachment")) return executableAttachment(input);
  if (fn == QLatin1String("eventText")) {
    const EventText t = eventText(input, field(row, "event"));
    return {{"name", text(t.name)}, {"description", text(t.description)}};
  }
  if (fn == QLatin1String("familyCode")) return text(familyCode(input));
  if (fn == QLatin1String("completeFamilyCode")) return completeFamilyCode(input);
  if (fn == QLatin1String("connectionName")) return text(connectionName(input));
  if (fn == QLatin1String("liveErrorKey")) return text(liveErrorKey(input));
  if (fn == QLatin1String("voiceTrackVolume")) {
    const Json& a = field(row, "args");
    // JSON has no NaN literal, so a row writes the string "nan" instead; anything else here must
    // be a number, or get<double>() throws.
    auto num = [&](int i) {
      const Json& v = a.at(i);
      return v.is_string() && v == "nan" ? std::nan("") : v.get<double>();
    };
    return voiceTrackVolume(a.at(0).get<bool>(), a.at(1).get<bool>(), num(2), num(3), num(4));
  }
  ADD_FAILURE() << "unknown fn " << fn.toStdString();
  return Json();
}

class TextCase : public testing::TestWithParam<CaseRow> {};

TEST_P(TextCase, ReadsAsTabled) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable")) << "case file is not a JSON list";
  // Checked before the row is indexed below, because operator[] on a const Json requires the key
  // to exist.
  ASSERT_TRUE(row.contains("expect"));
  const Json got = runTextRow(row);
  EXPECT_EQ(got, row["expect"]) << "got " << dumpJson(got);
}

INSTANTIATE_TEST_SUITE_P(Text, TextCase, testing::ValuesIn(kivora::test::loadCases("model", "text")),
                         kivora::test::rowName);

// The runs cover the input without gaps, whatever it holds: the raw span of
// each run is its text plus the markers its kind strips.
QString rawSpan(const RichToken& t) {
  if (t.kind == QLatin1String("codeblock")) return QStringLiteral("```") + t.text + QStringLiteral("```");
  if (t.kind == QLatin1String("code")) return u'`' + t.text + u'`';
  if (t.kind == QLatin1String("spoiler")) return QStringLiteral("||") + t.text + QStringLiteral("||");
  if (t.kind == QLatin1String("bold")) return QStringLiteral("**") + t.text + QStringLiteral("**");
  // Italic is rebuilt with underscores only, so an italic run made from single asterisks would not
  // give its input back.
  if (t.kind == QLatin1String("italic")) return u'_' + t.text + u'_';
  // Kinds without a branch above must keep their whole source in text, brackets included, or the
  // rebuilt string comes out short.
  return t.text;
}

TEST(RichTextCoverage, RunsLaidEndToEndGiveBackTheInput) {
  const QString pieces[] = {QStringLiteral("```"), QStringLiteral("`"),      QStringLiteral("||"),
                            QStringLiteral("**"),  QStringLiteral("_"),      QStringLiteral("<@1>"),
                            QStringLiteral("<#"),  QStringLiteral("<:a:1>"), QStringLiteral("https://x.example/"),
                            QStringLiteral(" "),   QStringLiteral("\n"),     QStringLiteral("word"),
                            QStringLiteral("é"),   QStringLiteral(">"),      QStringLiteral("*")};
  // A fixed pseudo-random walk over the pieces: thousands of inputs, always
  // the same ones.
  quint32 seed = 12345;
  for (int round = 0; round < 3000; ++round) {
    QString input;
    // Lengths run from 1 to 12, each used in 250 of the 3000 rounds.
    const int length = 1 + round % 12;
    for (int i = 0; i < length; ++i) {
      // Unsigned arithmetic wraps modulo 2^32, and the index comes from the upper bits because the
      // low bits of such a generator repeat quickly. The first step gives 87628868, shifted to
      // 1337, and 1337 % 15 = 2, so the first input is "||".
      seed = seed * 1664525u + 1013904223u;
      input += pieces[(seed >> 16) % std::size(pieces)];
    }
    QString joined;
    const auto runs = parseRichText(input);
    for (qsizetype i = 0; i < runs.size(); ++i) {
      joined += rawSpan(runs[i]);
      // Plain text split in two would still join to the same input, so the final comparison cannot
      // notice it; this check does.
      if (i > 0 && runs[i].kind == QLatin1String("text")) {
        EXPECT_NE(runs[i - 1].kind, QLatin1String("text")) << "two plain runs in a row";
      }
    }
    ASSERT_EQ(joined, input) << input.toStdString();
  }
}

}  // namespace

}  // namespace kivora
