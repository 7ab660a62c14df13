/*
 * Lets a user edit their own typing style, with a phrase, up to three items and a live preview,
 * and save it through the controller. EditorDigitando keeps the unsaved phrase and selection;
 * nearly every event ends in its rebuild, which recomputes what is enabled, the item chips, the
 * button actions and the preview. Its carregar and salvar are coroutines that refill the form from
 * the controller after the await. TypingStyleEditor creates or drops that form as the community's
 * controller comes and goes, and TypingStyleProfileTile wraps it in a header that folds it.
 */
#include "ui/typing/typing_style_editor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "model/typing/textos_digitando.h"
#include "state/community/community_area.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_icon_data.h"
#include "ui/kit/k_live_text.h"
#include "ui/kit/k_text_controller.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

namespace {

// Counted in user-perceived characters, not in QChar units, by both the input filter and the
// counter.
constexpr int kFraseMax = 24;
constexpr int kItensMax = 3;

// What the service would refuse is dropped as it is typed.
bool inseguro(QChar c) {
  // Besides the angle brackets, this covers the control characters, the line and paragraph
  // separators and the invisible marks that change text direction. Surrogates fall outside these
  // ranges, so emoji pass whole although the test sees one UTF-16 unit at a time.
  const char16_t u = c.unicode();
  return u == u'<' || u == u'>' || u <= 0x1f || (u >= 0x7f && u <= 0x9f) || (u >= 0x2028 && u <= 0x202e) ||
         (u >= 0x2066 && u <= 0x2069);
}

int contarGraphemes(const QString& text) {
  // A letter with a combining accent, or an emoji made of several code points, counts as one.
  // Empty text gives 0.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int n = 0;
  while (finder.toNextBoundary() != -1) ++n;
  return n;
}

// The first `max` user-perceived characters of `text`.
QString primeirosGraphemes(const QString& text, int max) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int n = 0;
  // Moves only to boundaries the finder reports, so the cut cannot split a character. Text shorter
  // than max runs out of boundaries first and comes back whole.
  qsizetype end = 0;
  while (n < max) {
    const qsizetype at = finder.toNextBoundary();
    if (at == -1) break;
    end = at;
    ++n;
  }
  return text.left(end);
}

QLabel* editorLabel(const QString& text, QWidget* parent, bool title = false) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  const KivoraTheme& theme = KivoraTheme::of(parent);
  label->setFont(title ? theme.text.titleMedium.font() : theme.text.labelLarge.font());
  setThemedTextColor(label, [](const KivoraTheme& th) { return th.colors.onSurface; });
  return label;
}

QPushButton* editorChip(const QString& text, bool checkable, QWidget* parent) {
  auto* chip = new QPushButton(text, parent);
  chip->setCheckable(checkable);
  chip->setCursor(Qt::PointingHandCursor);
  return chip;
}

}  // namespace

EditorDigitando::EditorDigitando(TypingStyleController* controle, QString nome, QString idioma, ArteDigitando arte,
                                 QWidget* parent)
    : QWidget(parent), controle_(controle), nome_(std::move(nome)), idioma_(std::move(idioma)), arte_(std::move(arte)) {
  setObjectName(QStringLiteral("editor-digitando"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(editorLabel(texto("Meu digitando"), this, true));
  progresso_ = new QProgressBar(this);
  // An equal minimum and maximum make Qt show a busy bar with no percentage.
  progresso_->setRange(0, 0);
  progresso_->setTextVisible(false);
  progresso_->setMaximumHeight(4);
  column->addWidget(progresso_);

  fraseText_ = new KTextController(QString(), this);
  KField::Options o;
  // Filters first and cuts second, so dropped characters do not use up the 24 places.
  o.inputFormatters = {[](const QString&, const QString& edited) {
    QString kept;
    for (QChar c : edited)
      if (!inseguro(c)) kept += c;
    return primeirosGraphemes(kept, kFraseMax);
  }};
  o.onChanged = [this](const QString&) {
    mensagem_.clear();
    rebuild();
  };
  frase_ = new KField(QStringLiteral("Frase curta"), fraseText_, o, this);
  frase_->setObjectName(QStringLiteral("digitando-frase"));
  frase_->setLabelText(texto("Frase curta"));
  if (auto* line = qobject_cast<QLineEdit*>(frase_->input())) line->setPlaceholderText(texto("está digitando…"));
  column->addWidget(frase_);
  contador_ = new QLabel(this);
  contador_->setObjectName(QStringLiteral("digitando-contador"));
  contador_->setAlignment(Qt::AlignRight);
  setThemedTextColor(contador_, [](const KivoraTheme& th) { return th.colors.onSurfaceVariant; });
  column->addWidget(contador_);

  auto* suggestions = new QHBoxLayout;
  for (const QString& s : sugestoesDigitando(idioma_)) {
    QPushButton* chip = editorChip(s, false, this);
    chip->setObjectName(QStringLiteral("digitando-sugestao"));
    // The suggestion is captured by value because the loop variable is gone by the time of the
    // click. The handler clears the old message and rebuilds itself, so counter, buttons and
    // preview follow the new text.
    connect(chip, &QPushButton::clicked, this, [this, s] {
      if (!habilitado()) return;
      fraseText_->setText(s);
      mensagem_.clear();
      rebuild();
    });
    sugestoes_ << chip;
    suggestions->addWidget(chip);
  }
  suggestions->addStretch(1);
  column->addLayout(suggestions);

  column->addWidget(editorLabel(texto("Até 3 itens do acervo"), this));
  itensBox_ = new QWidget(this);
  new QHBoxLayout(itensBox_);
  itensBox_->layout()->setContentsMargins(0, 0, 0, 0);
  column->addWidget(itensBox_);

  column->addWidget(editorLabel(texto("Prévia"), this));
  // A layout of its own keeps the preview's place between its heading and the switch each time the
  // widget is replaced.
  previaSlot_ = new QVBoxLayout;
  column->addLayout(previaSlot_);

  auto* reduceRow = new QHBoxLayout;
  reduceRow->addWidget(editorLabel(texto("Reduzir movimento"), this), 1);
  reduzir_ = new KSwitch(false, this);
  reduzir_->setObjectName(QStringLiteral("digitando-reduzir"));
  reduzir_->setAccessibleName(texto("Reduzir movimento"));
  // The switch changes the preview alone; salvar does not send it.
  connect(reduzir_, &KSwitch::toggled, this, [this](bool) { rebuildPreview(); });
  reduceRow->addWidget(reduzir_);
  column->addLayout(reduceRow);

  mensagemLabel_ = new KLiveText(QString(), this);
  mensagemLabel_->setObjectName(QStringLiteral("digitando-mensagem"));
  mensagemLabel_->hide();
  column->addWidget(mensagemLabel_);

  auto* buttons = new QHBoxLayout;
  // The labels are the package's texts, given through the override of each
  // button's key (a KButton looks its key up in the application's tables).
  salvar_ = new KButton(texto("Salvar"), nullptr, this);
  padrao_ = new KButton(texto("Usar padrão grátis"), nullptr, KButton::Options{std::nullopt, true}, this);
  atualizar_ = new KButton(texto("Atualizar"), nullptr, KButton::Options{std::nullopt, true}, this);
  salvar_->setObjectName(QStringLiteral("digitando-salvar"));
  padrao_->setObjectName(QStringLiteral("digitando-padrao"));
  atualizar_->setObjectName(QStringLiteral("digitando-atualizar"));
  buttons->addWidget(salvar_);
  buttons->addWidget(padrao_);
  buttons->addWidget(atualizar_);
  buttons->addStretch(1);
  column->addLayout(buttons);

  // Connected only now, with all widgets in place, because rebuild uses nearly all of them without
  // null checks. The load comes last for the same reason: carregar calls rebuild before its first
  // wait.
  if (controle_) connect(controle_, &TypingStyleController::notified, this, [this] { rebuild(); });
  rebuild();
  detach(carregar(), "typing style load");
}

QString EditorDigitando::texto(const char* fonte) const { return td(QString::fromUtf8(fonte), idioma_); }

// The form can be edited only with an active, loaded and idle controller and no load of its own
// running. The reload button has a looser rule, set in rebuild.
bool EditorDigitando::habilitado() const {
  return controle_ && controle_->ativo() && controle_->carregado() && !controle_->ocupado() && !carregando_;
}

// For the preview only: form values the style's constructor rejects fall back to the default
// style, so drawing does not fail while the user is typing.
EstiloDigitando EditorDigitando::estiloDoFormulario() const {
  try {
    return EstiloDigitando(QString(), fraseText_->text(), selecionados_);
  } catch (const std::exception&) {
    return EstiloDigitando();
  }
}

QCoro::Task<void> EditorDigitando::carregar() {
  // The widget or the controller may be destroyed during the await, so both are held through
  // guarded locals, which live in the coroutine frame. After the wait, members are reached through
  // self only.
  QPointer<EditorDigitando> self(this);
  QPointer<TypingStyleController> controle(controle_);
  if (!controle) co_return;
  carregando_ = true;
  rebuild();
  bool failed = false;
  try {
    QCoro::Task<void> loading = controle->carregar();
    co_await std::move(loading);
  } catch (...) {
    failed = true;
  }
  // A result that arrives after either object is gone, or for a controller this form no longer
  // uses, is dropped before any member is written.
  if (!self || self->controle_ != controle || !controle) co_return;
  // If the load succeeded but the controller is no longer active, phrase and selection stay as
  // they are and only the loading state ends.
  if (!failed && controle->ativo()) {
    self->fraseText_->setText(controle->estilo().frase());
    self->selecionados_ = controle->estilo().itens();
    self->mensagem_.clear();
  } else if (failed) {
    // Stored in the source language; rebuild passes it through td when it is shown.
    self->mensagem_ = QStringLiteral("Não foi possível carregar.");
  }
  // Must come before the rebuild, which reads it for the progress bar and for everything that can
  // be enabled.
  self->carregando_ = false;
  self->rebuild();
}

// With padrao true it saves an empty style and ignores the form; otherwise it saves the phrase and
// the selected items.
QCoro::Task<void> EditorDigitando::salvar(bool padrao) {
  QPointer<EditorDigitando> self(this);
  QPointer<TypingStyleController> controle(controle_);
  if (!controle) co_return;
  bool failed = false;
  try {
    // Built directly inside the try, not through estiloDoFormulario: a rejected value then ends in
    // the failure message, where the preview's fallback would save an empty style in its place.
    EstiloDigitando estilo = padrao ? EstiloDigitando() : EstiloDigitando(QString(), fraseText_->text(), selecionados_);
    QCoro::Task<void> saving = controle->salvar(std::move(estilo));
    co_await std::move(saving);
  } catch (...) {
    failed = true;
  }
  if (!self || self->controle_ != controle || !controle) co_return;
  if (failed) {
    self->mensagem_ = QStringLiteral("Não foi possível salvar. Tente novamente.");
  } else if (controle->ativo()) {
    // Refilled from the controller, so the form shows the style it now holds rather than what was
    // typed. After a failure the user's input is left in place for another try.
    self->fraseText_->setText(controle->estilo().frase());
    self->selecionados_ = controle->estilo().itens();
    self->mensagem_ = QStringLiteral("Salvo");
  }
  self->rebuild();
}

void EditorDigitando::alternar(const ItemDigitando& item) {
  if (!habilitado()) return;
  if (selecionados_.contains(item))
    selecionados_.removeAll(item);
  else if (selecionados_.size() < kItensMax)
    selecionados_ << item;
  // Needed even when nothing changed: a checkable chip toggles itself on the click, so a fourth
  // item refused by the limit would stay checked. The new chips take their state from
  // selecionados_.
  rebuild();
}

// Brings all widgets in line with the current state and can be called at any time after
// construction. It can run from inside a chip's own click, which is why old chips are deleted
// later and not on the spot.
void EditorDigitando::rebuild() {
  const bool enabled = habilitado();
  progresso_->setVisible(carregando_);
  frase_->setEnabled(enabled);
  contador_->setText(QStringLiteral("%1/%2").arg(contarGraphemes(fraseText_->text())).arg(kFraseMax));
  for (QPushButton* chip : sugestoes_) chip->setEnabled(enabled);

  // One chip per offered item, in the service's order.
  while (QLayoutItem* it = itensBox_->layout()->takeAt(0)) {
    if (QWidget* w = it->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete it;
  }
  // The old chips are on their way to deletion, so their pointers must not stay in the list.
  itens_.clear();
  const QList<OpcaoDigitando> opcoes = controle_ ? controle_->opcoes() : QList<OpcaoDigitando>();
  for (const OpcaoDigitando& opcao : opcoes) {
    QPushButton* chip = editorChip(opcao.nome(idiomaDigitando(idioma_)), true, itensBox_);
    chip->setObjectName(QStringLiteral("digitando-item-") + opcao.item.id());
    // Setting the state in code does not emit clicked, so this cannot call alternar and start
    // another rebuild.
    chip->setChecked(selecionados_.contains(opcao.item));
    chip->setEnabled(enabled);
    if (arte_) {
      if (QWidget* art = arte_(opcao.item, false, chip)) art->setFixedSize(22, 22);
    }
    // Copied for the handler, since opcoes is local to this call.
    const ItemDigitando item = opcao.item;
    connect(chip, &QPushButton::clicked, this, [this, item] { alternar(item); });
    itens_ << chip;
    itensBox_->layout()->addWidget(chip);
  }
  // The loop above took the old stretch out along with the chips, so it is added again each time.
  static_cast<QHBoxLayout*>(itensBox_->layout())->addStretch(1);

  // Saving needs each selected item to be among the offered ones. With A and B selected and only B
  // and C offered, A is not found and the save action is removed; an empty selection passes.
  bool offered = true;
  for (const ItemDigitando& item : selecionados_) {
    bool found = false;
    for (const OpcaoDigitando& opcao : opcoes) found = found || opcao.item == item;
    offered = offered && found;
  }
  QPointer<EditorDigitando> self(this);
  salvar_->setOnPressed(enabled && offered ? std::function<void()>([self] {
    if (self) detach(self->salvar(false), "typing style save");
  })
                                           : std::function<void()>());
  padrao_->setOnPressed(enabled ? std::function<void()>([self] {
    if (self) detach(self->salvar(true), "typing style default");
  })
                                : std::function<void()>());
  const bool busy = controle_ && controle_->ocupado();
  // Does not ask for a loaded controller, so a load that failed can be tried again.
  atualizar_->setOnPressed(!busy && !carregando_ ? std::function<void()>([self] {
    if (self) detach(self->carregar(), "typing style reload");
  })
                                                 : std::function<void()>());
  mensagemLabel_->setVisible(!mensagem_.isEmpty());
  if (!mensagem_.isEmpty()) mensagemLabel_->setLiveText(td(mensagem_, idioma_));
  rebuildPreview();
}

// Builds a new line from the unsaved form on each call, because the sentence and the art both
// depend on it. The old one is hidden first so that the two are not seen together before it is
// deleted.
void EditorDigitando::rebuildPreview() {
  if (previa_) {
    previaSlot_->removeWidget(previa_);
    previa_->hide();
    previa_->deleteLater();
  }
  // Art moves only if the switch is off and the motion setting is above zero.
  const bool animar = !reduzir_->value() && KMotion::of(this) > 0;
  previa_ = new LinhaDigitando(nome_, estiloDoFormulario(), idioma_, arte_, animar, this);
  previa_->setObjectName(QStringLiteral("digitando-previa"));
  previaSlot_->addWidget(previa_);
}

TypingStyleEditor::TypingStyleEditor(CommunityArea& community, QString name, QString language, QWidget* parent)
    : QWidget(parent), community_(&community), name_(std::move(name)), language_(std::move(language)) {
  setObjectName(QStringLiteral("typing-style-editor"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  connect(&community.revision(), &ValueSignalBase::changed, this, [this] { follow(); });
  follow();
}

void TypingStyleEditor::follow() {
  TypingStyleController* controle = community_ ? community_->typingStyle() : nullptr;
  // Only a new controller makes a new form.
  if (controle == shown_ && (editor_ != nullptr) == (controle != nullptr)) return;
  shown_ = controle;
  if (editor_) {
    column_->removeWidget(editor_);
    editor_->hide();
    editor_->deleteLater();
    editor_ = nullptr;
  }
  if (controle) {
    editor_ = new EditorDigitando(controle, name_, typingLanguage(language_), typingArt, this);
    column_->addWidget(editor_);
  }
  setVisible(controle != nullptr);
}

TypingStyleProfileTile::TypingStyleProfileTile(CommunityArea& community, QString name, QString language,
                                               QWidget* parent)
    : QWidget(parent), community_(&community), name_(std::move(name)), language_(std::move(language)) {
  setObjectName(QStringLiteral("typing-style-profile"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  header_ = new QPushButton(typingStyleTitle(language_), this);
  header_->setObjectName(QStringLiteral("typing-style-profile-header"));
  header_->setFlat(true);
  connect(header_, &QPushButton::clicked, this, [this] { setExpanded(!expanded_); });
  column->addWidget(header_);
  editor_ = new TypingStyleEditor(community, name_, language_, this);
  // The editor's constructor made itself visible if a controller exists, but the tile starts
  // folded.
  editor_->hide();
  column->addWidget(editor_);
  // Qt runs slots in the order they were connected, so this follows the editor's own handler,
  // which shows the editor whenever there is a controller. The tile has the last word and keeps a
  // folded editor hidden.
  connect(&community.revision(), &ValueSignalBase::changed, this, [this] { follow(); });
  follow();
}

void TypingStyleProfileTile::setExpanded(bool expanded) {
  // Remembered even without a controller, so follow can open the editor once one arrives.
  expanded_ = expanded;
  editor_->setVisible(expanded_ && community_ && community_->typingStyle());
}

void TypingStyleProfileTile::follow() {
  const bool on = community_ && community_->typingStyle();
  setVisible(on);
  editor_->setVisible(on && expanded_);
}

QString typingStyleTitle(const QString& appLanguage) {
  return td(QStringLiteral("Meu digitando"), typingLanguage(appLanguage));
}

}  // namespace kivora
