/*
 * Draws the row under the composer: from who is typing, whether a style controller exists and
 * which layout the window gets, it settles on one kind of content and builds the widgets for it.
 * ChatTypingIndicator::rebuild makes that choice and either refills its column or hands the people
 * to an IndicadorDigitando that it keeps between rebuilds. That indicator asks the controller for
 * styles, turns the people into lines through planTypingIndicator and rebuilds when the controller
 * notifies, so a style that arrives late still appears. A LinhaDigitando is one sentence label
 * followed by whatever art widgets the factory returns.
 */
#include "ui/typing/typing_line.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "model/typing/textos_digitando.h"
#include "services/typing/typing_style_controller_interface.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "ui/chat/side_views.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_icon.h"
#include "ui/typing/typing_line_rules.h"
#include "ui/typing/typing_metrics.h"

namespace kivora {

namespace {

// takeAt gives back only the layout item; the widget stays a child of its parent, so it is hidden
// at once and deleted later from the event loop. A direct delete could destroy a widget that is
// still inside the signal handler that led to this rebuild.
void clearLayout(QVBoxLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

// A wrapping label asks for the width of its words on one line: QLabel's own
// hint for wrapped text is a narrow block of a few words a line, which broke
// a short sentence in two beside an empty column.
class SentenceLabel final : public QLabel {
 public:
  using QLabel::QLabel;
  QSize sizeHint() const override {
    const QMargins m = contentsMargins();
    // Both kinds of margin are added because the text gets only the room left inside them, and the
    // extra pixel leaves slack before the last word wraps. A sentence 100 px wide with no margins
    // asks for 101.
    const int width = fontMetrics().horizontalAdvance(text()) + 1 + m.left() + m.right() + 2 * margin();
    return {width, heightForWidth(width)};
  }
};

QLabel* smallBodyLabel(const QString& text, QWidget* parent) {
  auto* label = new SentenceLabel(text, parent);
  // Left to detect the format itself, QLabel could render markup found in a name or phrase instead
  // of showing it as typed.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(KivoraTheme::of(parent).text.bodySmall.font(KTextScaler::of(parent)));
  setThemedTextColor(label, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  // As wide as its words, down to the column's width, where it wraps: an
  // ignored width laid the sentence out at none when the line is left-aligned.
  label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Two lines at most: a long phrase or name list is cut, never grows the
  // column under the composer.
  label->setMaximumHeight(label->fontMetrics().lineSpacing() * kTypingLineMetrics.sentenceLines + 2);
  return label;
}

}  // namespace

// Builds a line straight from a style, with one motion flag shared by all its items and no art
// budget. The other constructor is given an empty item list, so it makes only the sentence and the
// row; the art is appended here.
LinhaDigitando::LinhaDigitando(const QString& nome, const EstiloDigitando& estilo, const QString& idioma,
                               const ArteDigitando& arte, bool animar, QWidget* parent)
    : LinhaDigitando(textoPessoaDigitando(nome, estilo, idioma), {}, arte, parent) {
  // The cast holds because the delegated constructor has already installed a QHBoxLayout on this
  // widget.
  auto* row = static_cast<QHBoxLayout*>(layout());
  for (const ItemDigitando& item : estilo.itens()) {
    if (!arte) break;
    QWidget* art = arte(item, animar, this);
    if (!art) continue;
    art->setFixedSize(int(kTypingLineMetrics.artSize), int(kTypingLineMetrics.artSize));
    row->addSpacing(int(kTypingLineMetrics.artGap));
    row->addWidget(art);
  }
}

LinhaDigitando::LinhaDigitando(const QString& texto, const QList<std::pair<ItemDigitando, bool>>& itens,
                               const ArteDigitando& arte, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("typing-person"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  sentence_ = smallBodyLabel(texto, this);
  sentence_->setObjectName(QStringLiteral("typing-sentence"));
  row->addWidget(sentence_, 1);
  for (const auto& [item, animate] : itens) {
    // Calling an empty std::function would throw, so a missing factory ends the loop and leaves
    // the sentence alone. A null result skips just that item, before its gap is added.
    if (!arte) break;
    QWidget* art = arte(item, animate, this);
    if (!art) continue;
    // The sentence carries the meaning; the art is decoration.
    art->setAccessibleName(QString());
    art->setFixedSize(int(kTypingLineMetrics.artSize), int(kTypingLineMetrics.artSize));
    row->addSpacing(int(kTypingLineMetrics.artGap));
    row->addWidget(art);
  }
}

void LinhaDigitando::setText(const QString& texto) { sentence_->setText(texto); }

IndicadorDigitando::IndicadorDigitando(TypingStyleController* controle, QString idioma, ArteDigitando arte,
                                       AcaoDigitando acao, QWidget* parent)
    : QWidget(parent), controle_(controle), idioma_(std::move(idioma)), arte_(std::move(arte)), acao_(std::move(acao)) {
  setObjectName(QStringLiteral("typing-styled"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  if (controle_) connect(controle_, &TypingStyleController::notified, this, [this] { rebuild(); });
}

// Styles are asked for only when the list of people changed; a change of motion alone just
// redraws. The redraw does not wait for the answer: it uses the styles held now, and the
// controller's notified signal brings another rebuild.
void IndicadorDigitando::setInput(QList<PessoaDigitando> pessoas, bool reduzirMovimento) {
  // Compared before the move below, which overwrites the old list.
  const bool newPeople = pessoas != pessoas_;
  pessoas_ = std::move(pessoas);
  reduzirMovimento_ = reduzirMovimento;
  if (newPeople) resolve();
  rebuild();
}

void IndicadorDigitando::resolve() {
  if (!controle_) return;
  // The controller skips invalid, fresh and pending ids, so asking again on
  // every new input costs nothing.
  detach(controle_->resolver(typingStyleIdsToResolve(pessoas_)), "typing styles");
}

void IndicadorDigitando::rebuild() {
  clearLayout(column_);
  // The guarded pointer turns null if the controller is destroyed. The column is already empty by
  // then, so no line drawn from its styles is left behind.
  if (!controle_) return;
  const bool still = reduzirMovimento_ || KMotion::animationsDisabled(this) || !KMotion::tickerEnabled(this);
  // Zero when motion is reduced, otherwise three moving items shared by all the lines.
  const int budget = typingArtBudget(still);
  const TypingIndicatorPlan plan = planTypingIndicator(pessoas_, *controle_, idioma_, budget);
  for (const TypingPersonPlan& line : plan.lines) {
    QList<std::pair<ItemDigitando, bool>> itens;
    for (const TypingArtPlan& art : line.arte) itens.append({art.item, art.animate});
    auto* person = new LinhaDigitando(line.texto, itens, arte_, this);
    if (!line.reportStyleId.isEmpty() && acao_) {
      auto* holder = new QWidget(this);
      auto* row = new QHBoxLayout(holder);
      row->setContentsMargins(0, 0, 0, 0);
      // Adding the line to this row makes holder its parent, so clearing the column later removes
      // the sentence and its action together.
      row->addWidget(person, 1);
      if (QWidget* action = acao_(line.reportStyleId, holder)) row->addWidget(action);
      column_->addWidget(holder, 0, Qt::AlignLeft);
    } else {
      column_->addWidget(person, 0, Qt::AlignLeft);
    }
  }
  if (!plan.others.isEmpty()) {
    QLabel* others = smallBodyLabel(plan.others, this);
    others->setObjectName(QStringLiteral("typing-others"));
    column_->addWidget(others, 0, Qt::AlignLeft);
  }
}

ChatTypingIndicator::ChatTypingIndicator(ChatDeps deps, bool compact, std::function<void(QString)> onReport,
                                         QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), compact_(compact), onReport_(std::move(onReport)) {
  setObjectName(QStringLiteral("typing-line"));
  column_ = new QVBoxLayout(this);
  const TypingLineMetrics& m = kTypingLineMetrics;
  column_->setContentsMargins(int(m.insetLeft), int(m.insetTop), int(m.insetRight), int(m.insetBottom));
  column_->setSpacing(0);
  connect(deps_.community.typingSignal(), &ValueSignalBase::changed, this, [this] { rebuild(); });
  connect(&deps_.desktop.windowVisible(), &ValueSignalBase::changed, this, [this] { rebuild(); });
  // The capability and the controller come and go with the community area.
  connect(&deps_.community.revision(), &ValueSignalBase::changed, this, [this] {
    // Revisions also fire for other changes, so this tests whether exactly one of controller and
    // styled indicator exists, or whether the indicator was built for another controller. With a
    // controller present but dots on show, the first test holds and the line is rebuilt.
    if ((deps_.community.typingStyle() != nullptr) != (styled_ != nullptr) ||
        (styled_ && styled_->controle() != deps_.community.typingStyle()))
      rebuild();
  });
  rebuild();
}

void ChatTypingIndicator::setCompact(bool compact) {
  if (compact_ == compact) return;
  compact_ = compact;
  rebuild();
}

// Suppression affects visibility only: the content is still built and shownKind still names it, so
// lifting it shows the current state.
void ChatTypingIndicator::setSuppressed(bool suppressed) {
  if (suppressed_ == suppressed) return;
  suppressed_ = suppressed;
  rebuild();
}

QString ChatTypingIndicator::shownKind() const { return kind_; }

// Reads everything again and takes one of two paths. The styled indicator is kept while its
// controller stays the same and only receives new input; the other kinds are cleared and built
// anew on each call.
void ChatTypingIndicator::rebuild() {
  // The phone layout follows the window's width, whatever it was when the
  // line was made.
  compact_ = !desktopPopovers(this);
  QList<PessoaDigitando> people;
  for (const auto& [id, person] : deps_.community.typingPeople()) people.append(person);
  TypingStyleController* controle = deps_.community.typingStyle();
  const TypingLineKind kind = typingLineKind(people, compact_, controle != nullptr);

  if (kind != TypingLineKind::styled && styled_) {
    // Only the pointer is dropped here; the widget is still in the column and goes with the
    // clearLayout below. Keeping the pointer would leave it dangling for the next rebuild.
    styled_ = nullptr;
  }
  if (kind == TypingLineKind::styled) {
    const bool reduce = !deps_.desktop.windowActive() || !deps_.desktop.windowVisible().value();
    // Keyed by the controller: a new controller gives a fresh indicator.
    if (!styled_ || styled_->controle() != controle) {
      clearLayout(column_);
      const QString idioma = typingLanguage(deps_.texts.language ? deps_.texts.language() : QString());
      // The callback is stored in the indicator and copied into buttons, so it holds a guarded
      // pointer and its own copy of the style id rather than references to this call's locals.
      QPointer<ChatTypingIndicator> self(this);
      AcaoDigitando acao = [self](const QString& estiloId, QWidget* parent) -> QWidget* {
        KIcon::Options small;
        small.size = kTypingLineMetrics.reportIcon;
        auto* report = new KIcon(
            lineIcon(KLineGlyph::report), QStringLiteral("report"),
            [self, estiloId] {
              if (self && self->onReport_) self->onReport_(estiloId);
            },
            small, parent);
        report->setObjectName(QStringLiteral("typing-report"));
        return report;
      };
      styled_ = new IndicadorDigitando(controle, idioma, typingArt, std::move(acao), this);
      column_->addWidget(styled_, 0, Qt::AlignLeft);
    }
    // Runs for a kept indicator too, which compares the people itself and so does not ask for the
    // same styles again.
    styled_->setInput(people, reduce);
    kind_ = QStringLiteral("styled");
    shown_ = styled_;
    setVisible(!suppressed_);
    return;
  }

  clearLayout(column_);
  shown_ = nullptr;
  switch (kind) {
    case TypingLineKind::nothing:
      kind_ = QStringLiteral("nothing");
      // Hidden whether or not the line is suppressed, so its insets take no space.
      setVisible(false);
      return;
    case TypingLineKind::hint: {
      auto* hint = new QLabel(deps_.texts.t(QStringLiteral("composerHint")), this);
      hint->setObjectName(QStringLiteral("composer-hint"));
      hint->setTextFormat(Qt::PlainText);
      QFont f = hint->font();
      f.setPixelSize(int(kTypingLineMetrics.hintPixels));
      hint->setFont(f);
      setThemedTextColor(hint, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
      column_->addWidget(hint, 0, Qt::AlignLeft);
      shown_ = hint;
      kind_ = QStringLiteral("hint");
      break;
    }
    case TypingLineKind::dots: {
      auto* dots = new TypingDots(typingDotsLabel(people, deps_.texts.t(QStringLiteral("typing"))), this);
      dots->setObjectName(QStringLiteral("typing-dots"));
      column_->addWidget(dots);
      shown_ = dots;
      kind_ = QStringLiteral("dots");
      break;
    }
    // Not reached, since the styled kind returned above; the case keeps the switch complete.
    case TypingLineKind::styled:
      break;
  }
  setVisible(!suppressed_);
}

// Callers treat null as no art for the item, so lines made with this factory show the sentence
// alone.
QWidget* typingArt(const ItemDigitando&, bool, QWidget*) { return nullptr; }

}  // namespace kivora
