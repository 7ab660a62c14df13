// Typing-style records check themselves when made: phrases by user-perceived
// characters before trimming and without characters that could break the
// line around them; styles by item count and distinct ids; items by the
// shape of id and edition. The package texts follow the base language.
#include <gtest/gtest.h>

#include "model/format_error.h"
#include "model/typing/estilo_digitando.h"
#include "model/typing/textos_digitando.h"
#include "support/cases/case_table.h"

namespace kivora::test {
namespace {

// Runs typing phrases, styles and package texts through their tables, then pins the composed
// sentences and language fallbacks with fixed examples. The helper here turns a FormatError into
// its message and gives a null string when nothing was thrown, so a call that wrongly succeeds
// shows up as a mismatch with the expected code. Exceptions of other types pass through to the
// test framework.
QString errorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const FormatError& e) {
    return QString::fromUtf8(e.what());
  }
  return QString();
}

class FraseDigitandoTable : public ::testing::TestWithParam<CaseRow> {};

TEST_P(FraseDigitandoTable, FollowsTheTable) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable")) << "unreadable case file";
  const QString frase = stringAt(row, "frase");
  if (row["ok"].get<bool>()) {
    // The result is compared with a column of its own, not with the input, since an accepted
    // phrase may come back trimmed.
    EXPECT_EQ(fraseDigitando(frase), stringAt(row, "kept"));
  } else {
    // A refused row expects this one code whatever the reason for the refusal.
    EXPECT_EQ(errorOf([&] { fraseDigitando(frase); }), QStringLiteral("frase_invalida"));
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, FraseDigitandoTable, ::testing::ValuesIn(loadCases("model", "typing_phrases")),
                         rowName);

class EstiloDigitandoTable : public ::testing::TestWithParam<CaseRow> {};

TEST_P(EstiloDigitandoTable, FollowsTheTable) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable")) << "unreadable case file";
  // Null here means the record must be accepted. The key has to be present even then, because a
  // const Json cannot be indexed by a missing key.
  const Json& error = row["error"];
  if (error.is_null()) {
    const EstiloDigitando estilo = EstiloDigitando::deJson(row["json"]);
    if (row.contains("frase")) {
      EXPECT_EQ(estilo.frase(), stringAt(row, "frase"));
    }
    // An accepted record whose "itens" is absent or is not an array must read as a style with no
    // items.
    EXPECT_EQ(estilo.itens().size(),
              qsizetype(field(row["json"], "itens").is_array() ? row["json"]["itens"].size() : 0));
    // What goes back to the service reads as the same style, without the id.
    const Json sent = estilo.toJson();
    EXPECT_FALSE(sent.contains("id"));
    // Reading the sent form again also runs the record's own checks on it, so toJson() must write
    // something deJson() accepts.
    EXPECT_EQ(EstiloDigitando::deJson(sent).itens(), estilo.itens());
  } else {
    // Comparing the message, and not just the fact of a throw, keeps a record refused for a
    // different reason from passing.
    EXPECT_EQ(errorOf([&] { EstiloDigitando::deJson(row["json"]); }), string(error));
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, EstiloDigitandoTable, ::testing::ValuesIn(loadCases("model", "typing_styles")),
                         rowName);

class TextosDigitandoTable : public ::testing::TestWithParam<CaseRow> {};

TEST_P(TextosDigitandoTable, FollowsTheTable) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable")) << "unreadable case file";
  EXPECT_EQ(td(stringAt(row, "key"), stringAt(row, "idioma")), stringAt(row, "text"));
}

INSTANTIATE_TEST_SUITE_P(Tables, TextosDigitandoTable, ::testing::ValuesIn(loadCases("model", "typing_texts")),
                         rowName);

TEST(TextosDigitando, OthersTypingCountsInEachLanguage) {
  EXPECT_EQ(outrosDigitando(1, QStringLiteral("en")), QStringLiteral("+1 other typing…"));
  // The region is ignored, so "en-GB" takes the English text, and the noun changes from "other" to
  // "others" once the count passes 1.
  EXPECT_EQ(outrosDigitando(2, QStringLiteral("en-GB")), QStringLiteral("+2 others typing…"));
  EXPECT_EQ(outrosDigitando(3, QStringLiteral("ja")), QStringLiteral("ほか3人が入力中…"));
  EXPECT_EQ(outrosDigitando(1, QStringLiteral("pt")), QStringLiteral("+1 pessoa digitando…"));
  // Spanish gets the Portuguese sentence: these texts fall back to Portuguese, while
  // typingLanguage() below maps the same "es" to English.
  EXPECT_EQ(outrosDigitando(4, QStringLiteral("es")), QStringLiteral("+4 pessoas digitando…"));
}

TEST(TextosDigitando, APersonsLineTakesThePhraseOrTheStandardSentence) {
  const EstiloDigitando plain;
  // The phrase carries no ellipsis; the composed line adds it.
  const EstiloDigitando phrase(QString(), QStringLiteral("está pintando"), {});
  EXPECT_EQ(textoPessoaDigitando(QStringLiteral("Ana"), plain, QStringLiteral("en")), QStringLiteral("Ana is typing…"));
  EXPECT_EQ(textoPessoaDigitando(QStringLiteral("Ana"), phrase, QStringLiteral("pt")),
            QStringLiteral("Ana está pintando…"));
  // Japanese sets the name apart with a middle dot, where English and Portuguese use a space. A
  // person's own phrase is not translated: below, the Portuguese one stays as written in the
  // Japanese line.
  EXPECT_EQ(textoPessoaDigitando(QStringLiteral("Ana"), plain, QStringLiteral("ja")), QStringLiteral("Ana · 入力中…"));
  EXPECT_EQ(textoPessoaDigitando(QStringLiteral("Ana"), phrase, QStringLiteral("ja")),
            QStringLiteral("Ana · está pintando…"));
}

TEST(TextosDigitando, TheAppLanguageMapsToThreePackageLanguages) {
  // Either separator and any letter case must work: "pt_BR" here and "PT-br" in the last check
  // both come down to "pt".
  EXPECT_EQ(typingLanguage(QStringLiteral("pt_BR")), QStringLiteral("pt"));
  EXPECT_EQ(typingLanguage(QStringLiteral("JA")), QStringLiteral("ja"));
  EXPECT_EQ(typingLanguage(QStringLiteral("es")), QStringLiteral("en"));
  EXPECT_EQ(typingLanguage(QString()), QStringLiteral("en"));
  EXPECT_EQ(idiomaDigitando(QStringLiteral("PT-br")), QStringLiteral("pt"));
}

TEST(TextosDigitando, SuggestionsAreThreeInEveryLanguage) {
  // "fr" is none of the three package languages, yet it must still offer three suggestions.
  for (const char* lang : {"en", "ja", "pt", "fr"}) {
    EXPECT_EQ(sugestoesDigitando(QString::fromLatin1(lang)).size(), 3);
  }
  EXPECT_EQ(sugestoesDigitando(QStringLiteral("en")).first(), QStringLiteral("is sharing ideas"));
}

TEST(OpcaoDigitandoNames, FallBackToEnglishThenTheId) {
  // One option is used throughout, and its names are added from the weakest fallback to the
  // strongest. With no names the id shows, then the English name, then the Portuguese one; adding
  // Portuguese first would hide the English step.
  OpcaoDigitando option{ItemDigitando(QStringLiteral("faisca"), QStringLiteral("2024.05.01.1")), {}};
  EXPECT_EQ(option.nome(QStringLiteral("pt")), QStringLiteral("faisca"));
  option.nomes.insert(QStringLiteral("en"), QStringLiteral("Spark"));
  EXPECT_EQ(option.nome(QStringLiteral("pt")), QStringLiteral("Spark"));
  option.nomes.insert(QStringLiteral("pt"), QStringLiteral("Faísca"));
  EXPECT_EQ(option.nome(QStringLiteral("pt")), QStringLiteral("Faísca"));
}

}  // namespace
}  // namespace kivora::test
