/*
 * Splits message text into a flat list of styled runs in a single pass. One expression finds each
 * marked span, runOf() tells its kind from its first characters, and parseRichText() fills the
 * gaps between spans with plain text runs. A marker that is never closed matches nothing and so
 * stays plain text.
 */
#include "model/rich_text.h"

#include <QRegularExpression>

#include "model/text_rules.h"

namespace kivora {

namespace {

// Alternatives are tried in order at each position, and a match is never searched again, so bold
// inside a code block stays code. The lazy quantifiers end a block or spoiler at the first closing
// marker.
const QRegularExpression& markedRuns() {
  // \w is ASCII here, and a link runs up to whitespace in the wide sense (a
  // no-break space ends it too), so both classes are spelled out.
  static const QRegularExpression re(QStringLiteral("```[\\s\\S]*?```"
                                                    "|`[^`]+`"
                                                    "|\\|\\|[\\s\\S]*?\\|\\|"
                                                    "|<@&?[A-Za-z0-9_]+>"
                                                    "|<#[A-Za-z0-9_]+>"
                                                    "|<:[A-Za-z0-9_]+:[A-Za-z0-9_]+>"
                                                    "|\\*\\*[^*]+\\*\\*"
                                                    "|_[^_]+_"
                                                    "|https?://[^<>") +
                                     QLatin1String(text::kSpaceClass) + QStringLiteral("]+"));
  return re;
}

RichToken runOf(const QString& m) {
  // Drops cut characters from both ends: "**ab**" has 6, so a cut of 2 keeps the 2 from position
  // 2, "ab".
  auto inner = [&](qsizetype cut) { return m.mid(cut, m.size() - 2 * cut); };
  // Must come before the single backtick test, which a code block would also pass.
  if (m.startsWith(QLatin1String("```"))) return {QStringLiteral("codeblock"), inner(3), std::nullopt};
  if (m.startsWith(u'`')) return {QStringLiteral("code"), inner(1), std::nullopt};
  if (m.startsWith(QLatin1String("||"))) return {QStringLiteral("spoiler"), inner(2), std::nullopt};
  if (m.startsWith(u'<')) {
    QString value = m;
    // "<@&5>" gives "5" and "<:a:1>" gives ":a:1", as colons are kept.
    value.removeIf([](QChar c) { return c == u'<' || c == u'@' || c == u'&' || c == u'#' || c == u'>'; });
    const QString kind = m.startsWith(QLatin1String("<#"))   ? QStringLiteral("channel")
                         : m.startsWith(QLatin1String("<:")) ? QStringLiteral("emoji")
                                                             : QStringLiteral("mention");
    return {kind, m, value};
  }
  if (m.startsWith(QLatin1String("**"))) return {QStringLiteral("bold"), inner(2), std::nullopt};
  if (m.startsWith(u'_')) return {QStringLiteral("italic"), inner(1), std::nullopt};
  // Only addresses are left, since every other alternative has been told apart by its opening
  // characters.
  return {QStringLiteral("link"), m, std::nullopt};
}

}  // namespace

QList<RichToken> parseRichText(const QString& text) {
  QList<RichToken> out;
  // End of the last marked span. For "a **b** c" the match starts at 2, giving the text "a ", then
  // bold "b"; at becomes 7 and the tail " c" follows the loop.
  qsizetype at = 0;
  auto it = markedRuns().globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    // Skips the gap between adjacent spans, so no empty text run is made.
    if (m.capturedStart() > at) {
      out.push_back({QStringLiteral("text"), text.mid(at, m.capturedStart() - at), std::nullopt});
    }
    out.push_back(runOf(m.captured()));
    at = m.capturedEnd();
  }
  if (at < text.size()) out.push_back({QStringLiteral("text"), text.mid(at), std::nullopt});
  return out;
}

}  // namespace kivora
