/*
 * Decides what the typing line says without touching widgets, so each function works only from its
 * arguments and the styles the controller already holds. The styled path first removes repeated
 * and empty user ids, then plans up to kTypingLinePeople lines in order, passing one art budget
 * from line to line, and sums up whoever is left in a single text.
 */
#include "ui/typing/typing_line_rules.h"

#include <QSet>

#include "model/typing/textos_digitando.h"
#include "services/typing/typing_style_controller_interface.h"

namespace kivora {

TypingLineKind typingLineKind(const QList<PessoaDigitando>& people, bool compact, bool hasController) {
  if (people.isEmpty()) return compact ? TypingLineKind::nothing : TypingLineKind::hint;
  if (!hasController) return TypingLineKind::dots;
  // A style further down does not count: with four people and a style id only on the fourth, the
  // answer is dots.
  for (qsizetype i = 0; i < people.size() && i < kTypingLinePeople; ++i)
    if (!people[i].estiloId.isEmpty()) return TypingLineKind::styled;
  return TypingLineKind::dots;
}

QString typingDotsLabel(const QList<PessoaDigitando>& people, const QString& typingWord) {
  QStringList names;
  names.reserve(people.size());
  for (const PessoaDigitando& p : people) names << p.displayName;
  return names.join(QStringLiteral(", ")) + QLatin1Char(' ') + typingWord;
}

QList<PessoaDigitando> pessoasDigitando(const QList<PessoaDigitando>& people) {
  QList<PessoaDigitando> out;
  QSet<QString> seen;
  for (const PessoaDigitando& p : people) {
    // Ids A, B, A and an empty one give A, B, with the name and style of the first A.
    if (p.userId.isEmpty() || seen.contains(p.userId)) continue;
    seen.insert(p.userId);
    out.append(p);
  }
  return out;
}

QStringList typingStyleIdsToResolve(const QList<PessoaDigitando>& people) {
  const QList<PessoaDigitando> shown = pessoasDigitando(people);
  QStringList ids;
  for (qsizetype i = 0; i < shown.size() && i < kTypingLinePeople; ++i) ids << shown[i].estiloId;
  return ids;
}

int typingArtBudget(bool reduceMotion) { return reduceMotion ? 0 : kTypingArtBudget; }

// Spends from the caller's budget, so order matters: with 3 left, a person with two items leaves
// 1, and the next person's two items get one moving and one still.
TypingPersonPlan planTypingPerson(const QString& nome, const EstiloDigitando& estilo, const QString& idioma,
                                  int& budget) {
  TypingPersonPlan line;
  line.texto = textoPessoaDigitando(nome, estilo, idioma);
  for (const ItemDigitando& item : estilo.itens()) {
    const bool animate = budget > 0;
    if (animate) --budget;
    line.arte.append(TypingArtPlan{item, animate});
  }
  return line;
}

TypingIndicatorPlan planTypingIndicator(const QList<PessoaDigitando>& people, const TypingStyleController& controle,
                                        const QString& idioma, int budget) {
  const QList<PessoaDigitando> shown = pessoasDigitando(people);
  TypingIndicatorPlan plan;
  for (qsizetype i = 0; i < shown.size() && i < kTypingLinePeople; ++i) {
    const PessoaDigitando& p = shown[i];
    const std::optional<EstiloDigitando> fresh = p.estiloId.isEmpty() ? std::nullopt : controle.consultar(p.estiloId);
    // A missing or not yet fresh style becomes the default one, so the person still gets a line,
    // without a report id.
    const EstiloDigitando estilo = fresh.value_or(EstiloDigitando());
    TypingPersonPlan line = planTypingPerson(p.displayName, estilo, idioma, budget);
    if (fresh && !fresh->vazio()) line.reportStyleId = p.estiloId;
    plan.lines.append(std::move(line));
  }
  // Counted after duplicates are removed: five distinct people give three lines and a text for 2.
  if (shown.size() > kTypingLinePeople) plan.others = outrosDigitando(int(shown.size()) - kTypingLinePeople, idioma);
  return plan;
}

}  // namespace kivora
