#pragma once
// What the typing line under the composer shows, worked out apart from its
// widgets: nothing, the composer hint, the plain dots line, or one line per
// person with their typing style. At most three people are drawn, at most
// three style ids asked for per build, and at most three art items animate,
// counted in display order across the whole line.
#include <QList>
#include <QString>

#include "model/records/pessoa_digitando.h"
#include "model/typing/estilo_digitando.h"

namespace kivora {

class TypingStyleController;

inline constexpr int kTypingLinePeople = 3;
inline constexpr int kTypingArtBudget = 3;

enum class TypingLineKind { nothing, hint, dots, styled };

// Nobody typing: nothing on the phone layout, the hint on the desktop. The
// styled line needs a controller and a style id among the first three.
TypingLineKind typingLineKind(const QList<PessoaDigitando>& people, bool compact, bool hasController);

// "Ana, Bruno <typing>".
QString typingDotsLabel(const QList<PessoaDigitando>& people, const QString& typingWord);

// The people the styled line names: a user id once (the first wins), never
// an empty one, in order.
QList<PessoaDigitando> pessoasDigitando(const QList<PessoaDigitando>& people);

// The style ids the line asks the controller for: those of the first three.
QStringList typingStyleIdsToResolve(const QList<PessoaDigitando>& people);

// No art moves while the window is unfocused or hidden, or while the
// platform or the user asks for less motion.
int typingArtBudget(bool reduceMotion);

struct TypingArtPlan {
  ItemDigitando item;
  bool animate = false;
};

struct TypingPersonPlan {
  QString texto;
  QList<TypingArtPlan> arte;
  // Set when the person has a fresh style with a phrase or an item: the
  // line then carries a report button for that style.
  QString reportStyleId;
};

struct TypingIndicatorPlan {
  QList<TypingPersonPlan> lines;
  // "+N others typing…" when more than three type; empty otherwise.
  QString others;
};

// The styled line of `people` (deduplicated here) with the styles the
// controller holds fresh, and the art budget handed out in display order.
TypingIndicatorPlan planTypingIndicator(const QList<PessoaDigitando>& people, const TypingStyleController& controle,
                                        const QString& idioma, int budget);

// One person's line: the sentence and each item with its share of `budget`.
TypingPersonPlan planTypingPerson(const QString& nome, const EstiloDigitando& estilo, const QString& idioma,
                                  int& budget);

}  // namespace kivora
