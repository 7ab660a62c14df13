// The events calendar's texts of entries and dates in Portuguese, English
// and Japanese, from the built-in tables and ICU's patterns, and the kinds'
// colours in both themes. Rows in tests/ui/cases/calendar_texts.
#include <gtest/gtest.h>

#include "state/built_in_texts.h"
#include "support/cases/case_table.h"
#include "ui/design/kivora_theme.h"
#include "ui/events/calendar_texts.h"

namespace kivora {
using test::CaseRow;

namespace {

// Builds texts from the bundled table of a language. Two letters choose the file, so pt_BR would
// read app_pt.arb, while the language callback still returns the full code.
ScreenTexts textsIn(const QString& language) {
  QString code = language.left(2);
  // Shared ownership keeps the table alive inside the callback after this function returns, and
  // copies of the callback use the same one.
  auto table = std::make_shared<QHash<QString, QString>>(
      readTextTable(readBundledAsset(QStringLiteral("l10n/app_") + code + QStringLiteral(".arb"))));
  // A missing key comes back as itself, so a gap in the table shows up by name in a failed
  // comparison.
  return ScreenTexts{[table](const QString& key) { return table->value(key, key); },
                     [language] { return language; }, {}};
}

// Reports an unreadable instant as a failure and goes on with a default one, since a fatal
// assertion cannot be used in a function that returns a value.
Instant localAt(const Json& v) {
  const std::optional<Instant> t = readEventInstant(v);
  if (!t) ADD_FAILURE() << "unreadable instant " << dumpJson(v);
  return t.value_or(Instant{});
}

}  // namespace

class EventEntriesTexts : public testing::TestWithParam<CaseRow> {};

// The row's fn chooses the function under test and the other fields are its arguments. An unknown
// fn is reported as a failure of its own.
TEST_P(EventEntriesTexts, ReadInTheLanguage) {
  const Json& row = GetParam().row;
  const ScreenTexts texts = textsIn(stringAt(row, "language"));
  const QString fn = stringAt(row, "fn");
  QString got;
  if (fn == u"entryTime" || fn == u"entryPeriod") {
    // The entry's JSON is empty, so the expected text rests on the two instants and the language.
    const calendar::Entry entry(SharedJson(Json::object()), {localAt(field(row, "start")), localAt(field(row, "end"))});
    got = fn == u"entryTime" ? calendar::entryTime(texts, entry) : calendar::entryPeriod(texts, entry);
  } else if (fn == u"weekday") {
    got = calendar::weekday(texts, field(row, "i").get<int>());
  } else if (fn == u"eventName") {
    got = calendar::eventName(stringAt(row, "language"), field(row, "event"));
  } else if (fn == u"kindLabel") {
    got = texts.t(QStringLiteral("calKind_") + stringAt(row, "kind"));
  } else if (fn == u"text") {
    got = calendar::text(texts, stringAt(row, "key"), stringAt(row, "value"));
  } else {
    ADD_FAILURE() << "unknown fn";
  }
  EXPECT_EQ(got, stringAt(row, "expect"));
}

INSTANTIATE_TEST_SUITE_P(Cases, EventEntriesTexts, testing::ValuesIn(test::loadCases("ui", "calendar_texts")),
                         test::rowName);

TEST(EventEntriesColours, EachKindInBothThemes) {
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    KivoraTheme theme = KivoraTheme::application();
    theme.colors.brightness = b;
    // Each role gets its own colour, so a kind that takes the wrong role cannot match by chance.
    theme.colors.primary = QColor(1, 2, 3);
    theme.colors.secondary = QColor(4, 5, 6);
    theme.colors.onSurfaceVariant = QColor(7, 8, 9);
    theme.colors.onSurface = QColor(10, 11, 12);
    theme.surfaces = b == Brightness::dark ? KivoraSurfaces::dark() : KivoraSurfaces::light();
    const QColor amber = b == Brightness::dark ? QColor(0xF3, 0xC9, 0x69) : QColor(0x78, 0x56, 0x00);
    EXPECT_EQ(calendar::kindColor(theme, "daily"), theme.colors.primary);
    EXPECT_EQ(calendar::kindColor(theme, "weekly"), theme.colors.secondary);
    EXPECT_EQ(calendar::kindColor(theme, "monthly"), amber);
    EXPECT_EQ(calendar::kindColor(theme, "update"), amber);
    EXPECT_EQ(calendar::kindColor(theme, "season"), theme.surfaces->online);
    EXPECT_EQ(calendar::kindColor(theme, "community"), theme.colors.onSurfaceVariant);
    EXPECT_EQ(calendar::kindColor(theme, "party"), theme.colors.onSurfaceVariant);
    // An invalid colour stands for a missing role, and the kind must then fall back to onSurface.
    // This comes last because it spoils the theme; the next brightness starts from a new copy.
    theme.colors.onSurfaceVariant = QColor();
    EXPECT_EQ(calendar::kindColor(theme, "community"), theme.colors.onSurface) << "a theme without the role";
  }
}

TEST(EventEntriesColours, EveryKindHasALabelInEachTable) {
  for (const QString code : {"pt", "en", "ja"}) {
    // Reads the raw table instead of using textsIn, whose fallback to the key would make a missing
    // label look filled.
    const auto table = readTextTable(readBundledAsset(QStringLiteral("l10n/app_") + code + QStringLiteral(".arb")));
    for (const QString& kind : calendar::eventKinds())
      EXPECT_FALSE(table.value(QStringLiteral("calKind_") + kind).isEmpty()) << code.toStdString() << " " << kind.toStdString();
  }
}

}  // namespace kivora
