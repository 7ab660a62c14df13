/*
 * Builds the form for writing a poll, gathers what is typed and sends it through the host's
 * action. Each option is a text controller in options_, which gives the order, and that controller
 * is also the key to its widgets in rows_ and its emoji in emoji_. Edits, added or removed rows
 * and the start or failure of a publish end in refresh(), which derives the enabled, visible and
 * publishable state again. Publishing runs from the button through submit() and pollBody() to the
 * action; success emits published(), and failure reopens the form with a message.
 * showMessagePollEditor() hosts the chat variant in a panel and ties it to one channel.
 */
#include "ui/polls/poll_editor.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <stdexcept>

#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/community_panel.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_live_text.h"
#include "ui/kit/k_text_controller.h"
#include "ui/layout/layout_controls.h"
#include "ui/polls/poll_metrics.h"

namespace kivora {

namespace {

// Null when there is no field or its input is not a QLineEdit; callers then leave out the length
// limit and the Return handling.
QLineEdit* pollLineOf(KField* field) { return field ? qobject_cast<QLineEdit*>(field->input()) : nullptr; }

// Plain text format keeps markup in a translation from being rendered. The font is taken from the
// theme once, here, while the colour is handed over as a function of the theme.
QLabel* pollFormLabel(const QString& text, bool hint, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  const KivoraTheme& theme = KivoraTheme::of(parent);
  label->setFont(hint ? theme.text.bodySmall.font() : theme.text.bodyLarge.font());
  setThemedTextColor(label,
                     [hint](const KivoraTheme& th) { return hint ? th.colors.onSurfaceVariant : th.colors.onSurface; });
  return label;
}

}  // namespace

// Widgets that a variant lacks stay null: multiple_ in a live form, anonymous_ in a live form or
// without attention. refresh() and form() test for that, so a new optional control needs the same
// tests there.
PollEditor::PollEditor(Deps deps, SubmitAction onSubmit, bool live, bool decision, bool attentionAvailable,
                       QWidget* parent)
    : QWidget(parent),
      deps_(std::move(deps)),
      onSubmit_(std::move(onSubmit)),
      live_(live),
      decision_(decision),
      attentionAvailable_(attentionAvailable),
      limits_(pollLimits(live)) {
  setObjectName(QStringLiteral("poll-editor"));
  const KPollEditorMetrics& m = kPollEditorMetrics;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(m.spacing);

  question_ = new KTextController(QString(), this);
  KField::Options qo;
  // Whether the form can be published depends on this text, so each edit has to reach refresh().
  qo.onChanged = [this](const QString&) { refresh(); };
  questionField_ = new KField(QStringLiteral("pollQuestion"), question_, qo, this);
  questionField_->setObjectName(QStringLiteral("poll-question"));
  if (QLineEdit* line = pollLineOf(questionField_)) {
    line->setMaxLength(limits_.questionLength);
    connect(line, &QLineEdit::returnPressed, this, [this] { focusAfter(questionField_); });
  }
  column->addWidget(questionField_);

  auto* rowsBox = new QWidget(this);
  rowsLayout_ = new QVBoxLayout(rowsBox);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(0);
  column->addWidget(rowsBox);
  // The form opens with the minimum number of rows, two in both variants. The controller goes into
  // options_ and rows_ together, since renumber() and refresh() look up a row for every entry of
  // options_.
  for (int i = 0; i < limits_.minOptions; ++i) {
    auto* controller = new KTextController(QString(), this);
    options_ << controller;
    rows_.insert(controller, buildRow(controller));
    rowsLayout_->addWidget(rows_[controller].view);
  }

  auto* addLine = new QHBoxLayout;
  add_ = new KButton(
      QStringLiteral("pollAddOption"), [this] { addOption(); }, KButton::Options{lineIcon(KLineGlyph::add), true},
      this);
  add_->setObjectName(QStringLiteral("poll-add-option"));
  addLine->addWidget(add_);
  addLine->addStretch(1);
  column->addLayout(addLine);

  if (!live_) {
    auto* row = new QHBoxLayout;
    row->addWidget(pollFormLabel(t("pollMultiple"), false, this), 1);
    multiple_ = new KSwitch(false, this);
    multiple_->setObjectName(QStringLiteral("poll-multiple"));
    multiple_->setAccessibleName(t("pollMultiple"));
    row->addWidget(multiple_, 0, Qt::AlignVCenter);
    column->addLayout(row);
  }
  if (!live_ && attentionAvailable_) {
    auto* row = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(pollFormLabel(t("chatAnonymousPoll"), false, this));
    anonymousHint_ = pollFormLabel(t("chatAnonymousHint"), true, this);
    anonymousHint_->setObjectName(QStringLiteral("poll-anonymous-hint"));
    texts->addWidget(anonymousHint_);
    row->addLayout(texts, 1);
    anonymous_ = new KSwitch(true, this);
    anonymous_->setObjectName(QStringLiteral("poll-anonymous"));
    anonymous_->setAccessibleName(t("chatAnonymousPoll"));
    // Only the hint follows the switch. The hint's first text matches the switch's initial on
    // state, and form() reads the switch itself when publishing.
    connect(anonymous_, &KSwitch::toggled, this,
            [this](bool on) { anonymousHint_->setText(t(on ? "chatAnonymousHint" : "chatPublicVotesHint")); });
    row->addWidget(anonymous_, 0, Qt::AlignVCenter);
    column->addLayout(row);
  }

  {
    auto* row = new QHBoxLayout;
    auto* label = pollFormLabel(t("pollDuration"), false, this);
    row->addWidget(label, 1);
    durations_ = new QComboBox(this);
    durations_->setObjectName(QStringLiteral("poll-duration"));
    durations_->setAccessibleName(label->text());
    // The item shows a label but carries the raw number as its data, in hours for chat and seconds
    // for live. A live 120 reads as the minutes text with n = 2, yet 120 is what gets submitted.
    for (int choice : pollDurations(live_)) {
      const PollText text = pollDurationLabel(choice, live_);
      const QString shown = text.n ? communityText(deps_.t, text.key, {{QStringLiteral("n"), QString::number(*text.n)}})
                                   : deps_.t(text.key);
      durations_->addItem(shown, choice);
    }
    // findData() gives -1 for a value that is not listed, and max() turns that into the first
    // entry. The chat default of 24 is at index 3, the live default of 60 at index 1.
    durations_->setCurrentIndex(std::max(0, durations_->findData(defaultPollDuration(live_))));
    // activated comes from the user's choice and not from setCurrentIndex(), so chosenDuration_
    // stays empty until someone picks an entry and duration() reports the default until then.
    connect(durations_, &QComboBox::activated, this,
            [this](int index) { chosenDuration_ = durations_->itemData(index).toInt(); });
    row->addWidget(durations_, 0);
    column->addLayout(row);
  }

  failureLabel_ = new KLiveText(QString(), this);
  failureLabel_->setObjectName(QStringLiteral("poll-failure"));
  failureLabel_->setWordWrap(true);
  setThemedTextColor(failureLabel_, [](const KivoraTheme& th) { return th.colors.error; });
  failureLabel_->hide();
  column->addWidget(failureLabel_);

  auto* publishLine = new QHBoxLayout;
  publishLine->addStretch(1);
  // Starts without an action; the refresh() at the end of the constructor decides whether it gets
  // one.
  publish_ = new KButton(QStringLiteral("pollPublish"), nullptr, this);
  publish_->setObjectName(QStringLiteral("poll-publish"));
  publishLine->addWidget(publish_);
  column->addLayout(publishLine);

  renumber();
  refresh();
}

// The controllers are children of the form and go with it, the removed
// ones among them.
PollEditor::~PollEditor() = default;

// Without a translator the key itself is shown.
QString PollEditor::t(const char* key) const {
  const QString k = QString::fromLatin1(key);
  return deps_.t ? deps_.t(k) : k;
}

// Makes the widgets of one option without entering them in rows_ or the layout; the caller does
// both. The callbacks capture the controller and not an index, because positions shift: after the
// second of three options is removed, the third has index 1. For a controller no longer in
// options_, indexOf() gives -1, which removeOption() and revealEmoji() reject.
PollEditor::Row PollEditor::buildRow(KTextController* controller) {
  const KPollEditorMetrics& m = kPollEditorMetrics;
  Row row;
  row.view = new QWidget(this);
  row.view->setObjectName(QStringLiteral("poll-option-row"));
  auto* line = new QHBoxLayout(row.view);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(m.rowSpacing);
  KField::Options o;
  o.onChanged = [this](const QString&) { refresh(); };
  row.text = new KField(QStringLiteral("pollOptionNumber"), controller, o, row.view);
  row.text->setObjectName(QStringLiteral("poll-option"));
  if (QLineEdit* edit = pollLineOf(row.text)) {
    // Live options have no limit, so the line edit keeps its own default.
    if (limits_.optionLength) edit->setMaxLength(*limits_.optionLength);
    KField* field = row.text;
    connect(edit, &QLineEdit::returnPressed, this, [this, field] { focusAfter(field); });
  }
  line->addWidget(row.text, 1);
  if (!live_) {
    row.emojiSlot = new QWidget(row.view);
    auto* slot = new QHBoxLayout(row.emojiSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    row.emojiButton = new KIcon(
        lineIcon(KLineGlyph::emoji), QStringLiteral("pollEmoji"),
        [this, controller] { revealEmoji(int(options_.indexOf(controller))); }, row.emojiSlot);
    row.emojiButton->setObjectName(QStringLiteral("poll-option-emoji-button"));
    slot->addWidget(row.emojiButton);
    line->addWidget(row.emojiSlot, 0, Qt::AlignTop);
  }
  row.remove = new KIcon(
      lineIcon(KLineGlyph::close), QStringLiteral("remove"),
      [this, controller] { removeOption(int(options_.indexOf(controller))); }, row.view);
  row.remove->setObjectName(QStringLiteral("poll-option-remove"));
  line->addWidget(row.remove, 0, Qt::AlignTop);
  return row;
}

// Labels count from 1 and follow the position in options_, so this must run after every insertion
// or removal.
void PollEditor::renumber() {
  for (int i = 0; i < options_.size(); ++i)
    rows_[options_[i]].text->setLabelText(
        communityText(deps_.t, QStringLiteral("pollOptionNumber"), {{QStringLiteral("n"), QString::number(i + 1)}}));
}

// Does nothing while publishing or at the maximum, 10 options in chat and 5 live. The row is
// registered before renumber() and refresh(), which would otherwise find no widgets for the new
// controller.
void PollEditor::addOption() {
  if (busy_ || options_.size() >= limits_.maxOptions) return;
  auto* controller = new KTextController(QString(), this);
  options_ << controller;
  rows_.insert(controller, buildRow(controller));
  rowsLayout_->addWidget(rows_[controller].view);
  renumber();
  refresh();
  rows_[controller].text->input()->setFocus();
}

// Refuses to go below the minimum, so a form with two options keeps both. The controller moves to
// removed_ instead of being deleted, because the row's field was built on it and lives until the
// deferred delete runs.
void PollEditor::removeOption(int index) {
  if (busy_ || index < 0 || index >= options_.size() || options_.size() <= limits_.minOptions) return;
  KTextController* controller = options_.takeAt(index);
  removed_ << controller;
  emoji_.remove(controller);
  // Taking the row out of the hash first keeps renumber() and refresh() from touching widgets that
  // are on their way out.
  const Row row = rows_.take(controller);
  rowsLayout_->removeWidget(row.view);
  row.view->hide();
  // The call can come from the remove button inside this very view, so the view must outlive the
  // handler; hide() makes it vanish at once.
  row.view->deleteLater();
  renumber();
  refresh();
}

// Swaps the emoji button for a text field, once per row: a second call finds row.emoji set and
// returns. The text is mirrored into emoji_, which is where form() reads it. The field's
// controller belongs to the row's view and goes with it, unlike the option's own controller.
void PollEditor::revealEmoji(int index) {
  if (live_ || busy_ || index < 0 || index >= options_.size()) return;
  KTextController* controller = options_[index];
  Row& row = rows_[controller];
  if (row.emoji) return;
  row.emojiText = new KTextController(emoji_.value(controller), row.view);
  KField::Options o;
  o.onChanged = [this, controller](const QString& text) { emoji_[controller] = text; };
  row.emoji = new KField(QStringLiteral("pollEmoji"), row.emojiText, o, row.emojiSlot);
  row.emoji->setObjectName(QStringLiteral("poll-option-emoji"));
  row.emoji->setFixedWidth(kPollEditorMetrics.emojiWidth);
  if (QLineEdit* edit = pollLineOf(row.emoji)) edit->setMaxLength(limits_.emojiLength);
  row.emojiSlot->layout()->removeWidget(row.emojiButton);
  row.emojiButton->hide();
  // Deferred because the button's own press leads here. The pointer is cleared so that refresh()
  // and emojiButton() don't reach a deleted widget.
  row.emojiButton->deleteLater();
  row.emojiButton = nullptr;
  row.emojiSlot->layout()->addWidget(row.emoji);
  row.emoji->input()->setFocus();
  refresh();
}

// Moves the focus on in reading order: the question, then each option followed by its emoji field
// if revealed. With an emoji on the first of two options the order is question, option 1, emoji 1,
// option 2. The last field, or one not in the list, leads to the publish button.
void PollEditor::focusAfter(QWidget* field) {
  QList<QWidget*> order{questionField_};
  for (KTextController* c : options_) {
    order << rows_[c].text;
    if (rows_[c].emoji) order << rows_[c].emoji;
  }
  const qsizetype at = order.indexOf(field);
  if (at >= 0 && at + 1 < order.size()) {
    if (auto* next = qobject_cast<KField*>(order[at + 1])) next->input()->setFocus();
  } else {
    publish_->setFocus();
  }
}

// value() yields an empty Row for an unknown key, so these lookups don't add entries to rows_ as
// operator[] would.
KField* PollEditor::optionField(int index) const {
  return index >= 0 && index < options_.size() ? rows_.value(options_[index]).text : nullptr;
}

KField* PollEditor::emojiField(int index) const {
  return index >= 0 && index < options_.size() ? rows_.value(options_[index]).emoji : nullptr;
}

KIcon* PollEditor::emojiButton(int index) const {
  return index >= 0 && index < options_.size() ? rows_.value(options_[index]).emojiButton : nullptr;
}

KIcon* PollEditor::removeButton(int index) const {
  if (index < 0 || index >= options_.size()) return nullptr;
  KIcon* icon = rows_.value(options_[index]).remove;
  // isHidden() reports an explicit hide, as refresh() does at the minimum count, whereas
  // isVisible() would also be false while the form itself has not been shown.
  return icon && !icon->isHidden() ? icon : nullptr;
}

// Texts are passed on untrimmed; pollPublishable() and pollBody() trim them. A missing switch
// reads as single choice and as anonymous.
PollForm PollEditor::form() const {
  PollForm f;
  f.question = question_->text();
  for (KTextController* c : options_) f.options << PollOptionInput{c->text(), live_ ? QString() : emoji_.value(c)};
  f.allowMultiple = multiple_ && multiple_->value();
  f.anonymous = !anonymous_ || anonymous_->value();
  return f;
}

int PollEditor::duration() const { return chosenDuration_.value_or(defaultPollDuration(live_)); }

QString PollEditor::nonce() {
  // Emptiness marks a nonce not made yet. Keeping the first one lets a retry after a failure carry
  // the same value as the attempt before it.
  if (nonce_.isEmpty()) nonce_ = pollNonce(deps_.micros ? deps_.micros() : 0);
  return nonce_;
}

// Derives the widgets' state from options_, busy_ and failure_, so it must run after any of them
// changes. It may be called repeatedly.
void PollEditor::refresh() {
  const bool editable = !busy_;
  questionField_->setEnabled(editable);
  // With two options every remove button is hidden; a third brings all of them back.
  const bool removable = options_.size() > limits_.minOptions;
  for (KTextController* c : options_) {
    const Row& row = rows_[c];
    row.text->setEnabled(editable);
    if (row.emoji) row.emoji->setEnabled(editable);
    if (row.emojiButton) row.emojiButton->setEnabled(editable);
    row.remove->setVisible(removable);
    row.remove->setEnabled(editable);
  }
  add_->setVisible(options_.size() < limits_.maxOptions);
  add_->setEnabled(editable);
  if (multiple_) multiple_->setEnabled(editable);
  if (anonymous_) anonymous_->setEnabled(editable);
  durations_->setEnabled(editable);
  failureLabel_->setVisible(failure_.has_value());
  if (failure_) failureLabel_->setLiveText(*failure_);
  QPointer<PollEditor> self(this);
  // An empty function takes the action away while the form is incomplete or busy. The duration is
  // read from the chooser at the press, not now, so changing it needs no refresh().
  publish_->setOnPressed(pollPublishable(form(), busy_) ? std::function<void()>([self] {
    if (!self) return;
    detach(self->submit(self->durations_->currentData().toInt()), "poll publish");
  })
                                                        : std::function<void()>());
}

// busy_ is set before the first suspension, so a second press during the request returns at the
// check above it. The body is also built before waiting and is not affected by later changes.
QCoro::Task<void> PollEditor::submit(int duration) {
  if (!pollPublishable(form(), busy_) || !onSubmit_) co_return;
  QPointer<PollEditor> self(this);
  busy_ = true;
  failure_.reset();
  refresh();
  const bool sendsNonce = !live_ && attentionAvailable_;
  Json body = pollBody(form(), live_, decision_, attentionAvailable_, duration, sendsNonce ? nonce() : QString());
  std::exception_ptr failed;
  try {
    // The copy lives in the coroutine's frame. If the form is destroyed while the request runs,
    // onSubmit_ goes with it, but the action and its captures remain.
    SubmitAction action = onSubmit_;
    QCoro::Task<void> submitting = action(std::move(body));
    co_await std::move(submitting);
  } catch (...) {
    failed = std::current_exception();
  }
  // The form may have been destroyed during the wait, so no member may be touched before this
  // check.
  if (!self) co_return;
  if (!failed) {
    // Busy stays set until the panel has gone; whoever opened the form
    // closes its panel on this.
    emit self->published();
    co_return;
  }
  // busy_ must be cleared before refresh(), or the fields would stay disabled and the publish
  // button without an action.
  self->failure_ = self->deps_.failureText ? self->deps_.failureText(failed) : self->t("error");
  self->busy_ = false;
  self->refresh();
}

// Returns at once, opening nothing, if the context or either area is gone. The areas are held by
// QPointer because they may disappear while the panel is open.
QCoro::Task<void> showMessagePollEditor(QWidget* context, QPointer<CommunityArea> community,
                                        QPointer<NavigationArea> navigation, PollEditor::Deps deps, QRectF anchor,
                                        bool decision) {
  if (!context || !community || !navigation) co_return;
  const QString channelId = navigation->channelId();
  const bool attention = community->chatAttentionAvailable();
  CommunityPanelBuilder builder = [community, navigation, deps, decision, attention,
                                   channelId](CommunityPanelClose close) -> QWidget* {
    PollEditor::SubmitAction submit = [community, navigation, channelId](Json body) -> QCoro::Task<void> {
      // The inner lambda captures nothing and takes its values as parameters, which are copied
      // into the coroutine's frame; captures would be lost once the closure is gone.
      return [](QPointer<CommunityArea> c, QPointer<NavigationArea> n, QString remembered,
                Json request) -> QCoro::Task<void> {
        // The form was written for the channel it was opened in.
        if (!c || !n || n->channelId() != remembered) throw std::logic_error("channel changed");
        QCoro::Task<void> creating = c->createPoll(std::move(request));
        co_await std::move(creating);
      }(community, navigation, channelId, std::move(body));
    };
    auto* editor = new PollEditor(deps, std::move(submit), false, decision, attention);
    // With the editor as context object the connection ends together with the editor.
    QObject::connect(editor, &PollEditor::published, editor, [close] { close(std::any()); });
    return editor;
  };
  QCoro::Task<std::optional<std::any>> shown = showCommunityPanel(
      context, std::move(builder), decision ? QStringLiteral("chatDecision") : QStringLiteral("chatPoll"), anchor);
  co_await std::move(shown);
}

}  // namespace kivora
