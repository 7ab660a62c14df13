/*
 * Edits a new or an existing event in a form, shown as a sheet on the phone layout and as a dialog
 * on the desktop layout. form_ holds the values: controls write into it, and rebuild() brings
 * tiles, visibility, preview and buttons back in line with it. save() checks the form, locks it
 * while the request runs, and then closes it or shows the error in place. A refusal for lack of
 * permission instead travels out as the dialog's result, and openEventEditor() throws it to its
 * caller.
 */
#include "ui/events/event_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "data/api_error.h"
#include "model/async/detach.h"
#include "model/events/calendar_entry.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/events/calendar_texts.h"
#include "ui/events/event_button.h"
#include "ui/events/event_dialogs.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_live_text.h"
#include "ui/kit/k_text_controller.h"
#include "ui/kit/k_wrap_layout.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/mobile_sheet.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

namespace {

// These codes are both the stored values and the ends of the text keys, and their order is the
// order of the choice.
const QStringList& editorKinds() {
  static const QStringList kinds{QStringLiteral("daily"), QStringLiteral("weekly"), QStringLiteral("monthly"),
                                 QStringLiteral("season"), QStringLiteral("community")};
  return kinds;
}

QLabel* editorLabel(const QString& text, bool hint, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  const KivoraTheme& theme = KivoraTheme::of(parent);
  label->setFont(hint ? theme.text.bodySmall.font() : theme.text.bodyLarge.font());
  setThemedTextColor(label,
                     [hint](const KivoraTheme& th) { return hint ? th.colors.onSurfaceVariant : th.colors.onSurface; });
  return label;
}

// A value the box doesn't hold gives index -1, which clears the selection and lets the placeholder
// text show. The kind choice depends on this.
void selectData(QComboBox* box, const QString& value) {
  const int at = box->findData(value);
  box->setCurrentIndex(at);
}

// Picks a date for one of the three tiles. The start value is turned to local time for the picker
// and the answer back to an instant. A dismissed picker, or an editor closed meanwhile, changes
// nothing; any name other than "start" or "end" means the end of the repetition.
QCoro::Task<void> pickInto(QPointer<EventEditor> self, std::function<QString(const QString&)> t, QString which,
                           QString labelKey, Instant initial) {
  QCoro::Task<std::optional<QDateTime>> picking =
      pickEventDateTime(self, std::move(t), std::move(labelKey), toDateTime(initial).toLocalTime());
  const std::optional<QDateTime> picked = co_await std::move(picking);
  if (!self || !picked) co_return;
  const Instant value = toInstant(*picked);
  if (which == u"start")
    self->setStart(value);
  else if (which == u"end")
    self->setEnd(value);
  else
    self->setUntil(value);
}

}  // namespace

// A value that isn't an object is replaced by an empty one, and a record without an id counts as a
// new event. isNew_ and form_ read event_, and form_ also deps_, so the class must declare those
// first: members are initialised in the order of declaration, not of this list.
EventEditor::EventEditor(EventsDeps deps, Json event, bool phone, QWidget* parent)
    : QWidget(parent),
      deps_(std::move(deps)),
      event_(event.is_object() ? std::move(event) : Json::object()),
      isNew_(stringAt(event_, "id").isEmpty()),
      phone_(phone),
      form_(EventForm::fromEvent(event_, deps_.now ? deps_.now() : Instant{})) {
  setObjectName(QStringLiteral("event-editor"));
  if (deps_.guild)
    if (const std::optional<Guild> g = deps_.guild()) guildId_ = g->id();
  const KEventEditorMetrics& m = kEventEditorMetrics;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(m.spacing);

  auto field = [this, column](const char* key, const char* objectName, KTextController* text, int lines,
                              KKeyboardType type, std::function<void(const QString&)> changed) {
    KField::Options o;
    o.lines = lines;
    o.keyboardType = type;
    o.onChanged = std::move(changed);
    auto* f = new KField(QString::fromLatin1(key), text, o, this);
    f->setObjectName(QString::fromLatin1(objectName));
    column->addWidget(f);
    return f;
  };

  // The controllers hold the fields' text apart from the fields, which lets setStart() change the
  // month day after the form is built.
  name_ = new KTextController(form_.nameInput, this);
  description_ = new KTextController(form_.descriptionInput, this);
  location_ = new KTextController(form_.locationInput, this);
  interval_ = new KTextController(form_.intervalInput, this);
  count_ = new KTextController(form_.countInput, this);
  monthDay_ = new KTextController(form_.monthDayInput, this);

  // Name, description and location just store their text: nothing else in the form is worked out
  // from them, so no rebuild() is needed.
  nameField_ = field("name", "event-name", name_, 1, KKeyboardType::text,
                     [this](const QString& s) { form_.nameInput = s; });
  descriptionField_ = field("description", "event-description", description_, 3, KKeyboardType::multiline,
                            [this](const QString& s) { form_.descriptionInput = s; });
  locationField_ = field("calLocation", "event-location", location_, 1, KKeyboardType::text,
                         [this](const QString& s) { form_.locationInput = s; });

  kind_ = choice("calKind", "event-kind", column);
  for (const QString& k : editorKinds()) kind_->addItem(deps_.t(QStringLiteral("calKind_") + k), k);
  // A kind the choice does not offer ("update") stays as it was until
  // another is chosen.
  kind_->setPlaceholderText(deps_.t(QStringLiteral("calKind_") + form_.kind));
  selectData(kind_, form_.kind);
  // The signal used is activated, which answers the user's choices alone. Selecting a value from
  // code doesn't come back through here.
  connect(kind_, &QComboBox::activated, this, [this](int i) {
    form_.kind = kind_->itemData(i).toString();
    rebuild();
  });

  startTile_ = dateTile("event-start", column);
  connect(startTile_, &QPushButton::clicked, this, [this] { pick(QStringLiteral("start")); });
  endTile_ = dateTile("event-end", column);
  connect(endTile_, &QPushButton::clicked, this, [this] { pick(QStringLiteral("end")); });
  zoneLine_ = editorLabel(QString(), true, this);
  zoneLine_->setObjectName(QStringLiteral("event-zone"));
  column->addWidget(zoneLine_);

  recurrence_ = choice("calRecurrence", "event-recurrence", column);
  // These values are compared by name in rebuild() and also end the text keys, so "WEEKLY" reads
  // its label from "calFrequency_WEEKLY".
  for (const char* f : {"none", "DAILY", "WEEKLY", "MONTHLY"}) {
    const QString v = QString::fromLatin1(f);
    recurrence_->addItem(deps_.t(QStringLiteral("calFrequency_") + v), v);
  }
  selectData(recurrence_, form_.frequency);
  connect(recurrence_, &QComboBox::activated, this, [this](int i) {
    form_.frequency = recurrence_->itemData(i).toString();
    rebuild();
  });

  // All fields of the repetition share one box, so an event that doesn't repeat hides them in one
  // step.
  recurrenceBox_ = new QWidget(this);
  auto* inner = new QVBoxLayout(recurrenceBox_);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->setSpacing(m.spacing);
  column->addWidget(recurrenceBox_);
  {
    // The recurrence's own fields sit in their box, in the form's order.
    auto innerField = [this, inner](const char* key, const char* objectName, KTextController* text,
                                    std::function<void(const QString&)> changed) {
      KField::Options o;
      o.keyboardType = KKeyboardType::number;
      o.onChanged = std::move(changed);
      auto* f = new KField(QString::fromLatin1(key), text, o, recurrenceBox_);
      f->setObjectName(QString::fromLatin1(objectName));
      inner->addWidget(f);
      return f;
    };
    // The interval, the month day and the count affect the computed dates, so each change to them
    // also rebuilds the preview.
    intervalField_ = innerField("calInterval", "event-interval", interval_, [this](const QString& s) {
      form_.intervalInput = s;
      rebuild();
    });
    weekdayRow_ = new QWidget(recurrenceBox_);
    // The chips wrap on a narrow window.
    auto* chips = new KWrapLayout(m.chipSpacing, weekdayRow_);
    chips->setContentsMargins(0, 0, 0, 0);
    // A chip's place stands for its day: the label, the object name, the code and the check mark
    // in rebuild() all use the same index.
    for (int i = 0; i < 7; ++i) {
      auto* chip = new QPushButton(calendar::weekday(deps_.texts, i), weekdayRow_);
      chip->setObjectName(QStringLiteral("event-weekday-") + dayCodes()[i]);
      chip->setCheckable(true);
      chip->setFocusPolicy(Qt::StrongFocus);
      // A chosen day is filled in the primary colour.
      setThemedStyleSheet(chip, [](const KivoraTheme& th) {
        return QStringLiteral("QPushButton:checked { background: %1; color: %2; }")
            .arg(th.colors.primary.name(), th.colors.onPrimary.name());
      });
      const QString code = dayCodes()[i];
      // The signal is clicked rather than toggled because rebuild() sets the check marks from
      // code, which emits toggled but not clicked. Removing the code before adding it keeps each
      // day in the list at most once.
      connect(chip, &QPushButton::clicked, this, [this, code](bool on) {
        form_.weekdays.removeAll(code);
        if (on) form_.weekdays << code;
        rebuild();
      });
      weekdayChips_ << chip;
      chips->addWidget(chip);
    }
    inner->addWidget(weekdayRow_);
    monthDayField_ = innerField("calMonthDayField", "event-month-day", monthDay_, [this](const QString& s) {
      form_.monthDayInput = s;
      rebuild();
    });
    ending_ = choice("calEnding", "event-ending", inner);
    for (const char* e : {"never", "until", "count"}) {
      const QString v = QString::fromLatin1(e);
      ending_->addItem(deps_.t(QStringLiteral("calEnding_") + v), v);
    }
    connect(ending_, &QComboBox::activated, this, [this](int i) {
      form_.ending = ending_->itemData(i).toString();
      rebuild();
    });
    countField_ = innerField("calCount", "event-count", count_, [this](const QString& s) {
      form_.countInput = s;
      rebuild();
    });
    untilTile_ = dateTile("event-until", inner);
    connect(untilTile_, &QPushButton::clicked, this, [this] { pick(QStringLiteral("until")); });

    previewBox_ = new QWidget(recurrenceBox_);
    auto* preview = new QVBoxLayout(previewBox_);
    preview->setContentsMargins(0, 0, 0, 0);
    auto* heading = editorLabel(t("calPreview"), false, previewBox_);
    heading->setFont(KivoraTheme::of(this).text.titleSmall.font());
    preview->addWidget(heading);
    preview->addWidget(editorLabel(t("calExceptionsHint"), true, previewBox_));
    // The dates have a layout of their own inside the preview, so rebuildPreview() can empty it
    // without touching the heading and the hint.
    previewRows_ = new QVBoxLayout;
    previewRows_->setSpacing(0);
    preview->addLayout(previewRows_);
    exceptionsLabel_ = editorLabel(t("calExceptions"), false, previewBox_);
    preview->addWidget(exceptionsLabel_);
    exceptionsBox_ = new QWidget(previewBox_);
    exceptionRows_ = new QVBoxLayout(exceptionsBox_);
    exceptionRows_->setContentsMargins(0, 0, 0, 0);
    exceptionRows_->setSpacing(0);
    preview->addWidget(exceptionsBox_);
    inner->addWidget(previewBox_);
  }

  // The first entry has an empty id and means no channel. Of the guild's channels, the voice ones
  // are offered.
  channel_ = choice("calChannel", "event-channel", column);
  channel_->addItem(t("calNoChannel"), QString());
  if (deps_.guild)
    if (const std::optional<Guild> g = deps_.guild())
      for (const Channel& c : g->channels())
        if (c.voice()) channel_->addItem(c.name(), c.id());
  {
    // A channel that isn't in the list is found at -1 and falls back to entry 0, "no channel"; one
    // found at 3 selects entry 3.
    const int at = form_.channelId ? channel_->findData(*form_.channelId) : -1;
    channel_->setCurrentIndex(at > 0 ? at : 0);
  }
  connect(channel_, &QComboBox::activated, this, [this](int i) {
    const QString id = channel_->itemData(i).toString();
    form_.channelId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
  });

  // The switch exists for a verified adult who isn't marked as a teen. For others adult_ is not
  // created, which is why rebuild() tests it, and the form keeps the value it was loaded with.
  const std::optional<User> user = deps_.user ? deps_.user() : std::nullopt;
  if (user && user->verifiedAdult() && !user->teen()) {
    auto* row = new QHBoxLayout;
    row->addWidget(editorLabel(t("calAdult"), false, this), 1);
    adult_ = new KSwitch(form_.ageRestricted, this);
    adult_->setObjectName(QStringLiteral("event-adult"));
    adult_->setAccessibleName(t("calAdult"));
    connect(adult_, &KSwitch::toggled, this, [this](bool on) { form_.ageRestricted = on; });
    row->addWidget(adult_, 0, Qt::AlignVCenter);
    column->addLayout(row);
  }

  errorLabel_ = new KLiveText(QString(), this);
  errorLabel_->setObjectName(QStringLiteral("event-error"));
  errorLabel_->setWordWrap(true);
  setThemedTextColor(errorLabel_, [](const KivoraTheme& th) { return th.colors.error; });
  column->addWidget(errorLabel_);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("event-saving"));
  // A range from 0 to 0 makes the bar show activity without a percentage, as the length of a save
  // isn't known.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  column->addWidget(progress_);

  QPointer<EventEditor> self(this);
  // The two buttons are made without a parent because their place depends on the layout: a row at
  // the end of the form on the phone, the dialog's card on the desktop.
  cancel_ = new EventButton(QStringLiteral("cancel"), [self] { if (self) self->cancel(); }, std::nullopt, true);
  cancel_->setObjectName(QStringLiteral("event-cancel"));
  save_ = new EventButton(isNew_ ? QStringLiteral("createEvent") : QStringLiteral("save"),
                          [self] { if (self) detach(self->save(), "event save"); }, std::nullopt, false);
  save_->setObjectName(QStringLiteral("event-save"));
  if (phone_) {
    auto* row = new QWidget(this);
    auto* wrap = new KWrapLayout(m.buttonSpacing, row);
    wrap->addWidget(cancel_);
    wrap->addWidget(save_);
    column->addWidget(row);
  }
  column->addStretch(1);
  // A stored rule this client does not read is kept as it is; say so
  // rather than show it as no repetition.
  if (form_.unreadRule) error_ = t("calInvalidRule");
  // Must come last, since it touches the controls made above and writes the first texts of the
  // tiles.
  rebuild();
}

// On the phone the buttons belong to a row of the form and go with it, so they need no deletion of
// their own.
EventEditor::~EventEditor() {
  // The buttons may stand in the dialog's card rather than in the form.
  if (!phone_) {
    delete cancel_;
    delete save_;
  }
}

QString EventEditor::t(const char* key) const { return deps_.t(QString::fromLatin1(key)); }

// Adds a captioned choice to a column. The widgets start out as children of the form, but adding
// the row to the recurrence box's layout moves them into that box, so they are hidden along with
// it.
QComboBox* EventEditor::choice(const char* labelKey, const char* objectName, QVBoxLayout* column) {
  auto* row = new QHBoxLayout;
  auto* label = editorLabel(t(labelKey), false, this);
  row->addWidget(label, 1);
  auto* box = new QComboBox(this);
  box->setObjectName(QString::fromLatin1(objectName));
  box->setAccessibleName(label->text());
  label->setBuddy(box);
  row->addWidget(box, 0);
  column->addLayout(row);
  return box;
}

// Makes an empty tile; rebuild() supplies its text. As with choice(), the layout it is added to
// decides which widget it ends up in.
QPushButton* EventEditor::dateTile(const char* objectName, QVBoxLayout* column) {
  auto* tile = new QPushButton(this);
  tile->setObjectName(QString::fromLatin1(objectName));
  tile->setFlat(true);
  tile->setFocusPolicy(Qt::StrongFocus);
  tile->setStyleSheet(QStringLiteral("text-align: left;"));
  // The calendar glyph at the tile's end; the tile takes the clicks.
  auto* line = new QHBoxLayout(tile);
  const KEventEditorMetrics& m = kEventEditorMetrics;
  line->setContentsMargins(0, 0, m.tileGlyphInset, 0);
  line->addStretch(1);
  auto* glyph = new KAdaptiveIcon(KIconData(KLineGlyph::calendar), m.tileGlyph, std::nullopt, QString(), tile);
  glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
  line->addWidget(glyph);
  // The text has two lines, the caption and the date, and the tile's own layout knows about the
  // glyph alone.
  tile->setMinimumHeight(m.tileHeight);
  column->addWidget(tile);
  return tile;
}

// For the dialog's card, in the order in which they are to stand.
QList<QWidget*> EventEditor::buttons() const { return {cancel_, save_}; }

QList<QCheckBox*> EventEditor::previewRows() const { return previewChecks_; }

// Opens the picker at the tile's present value. No picker opens during a save, since an answer
// would change the form while its contents are under way. The task is detached because this is
// called from a click.
void EventEditor::pick(QString which) {
  if (saving_) return;
  const Instant initial = which == u"start" ? form_.start : which == u"end" ? form_.end : form_.until;
  const QString label = which == u"start" ? QStringLiteral("startsAt")
                        : which == u"end" ? QStringLiteral("calEndsAt")
                                          : QStringLiteral("calEndDate");
  detach(pickInto(QPointer<EventEditor>(this), deps_.texts.t, std::move(which), label, initial), "event date");
}

// Moving the start can change other values of the form. The month day is one that sits in a text
// field, and such a field doesn't follow the form, so its text is set here before the rebuild.
void EventEditor::setStart(Instant t) {
  form_.moveStart(t);
  monthDay_->setText(form_.monthDayInput);
  rebuild();
}

void EventEditor::setEnd(Instant t) {
  form_.end = t;
  rebuild();
}

void EventEditor::setUntil(Instant t) {
  form_.until = t;
  rebuild();
}

// States the wanted result rather than flipping it: toggleException() is called if the date's
// present state differs. Asking twice to leave out the same date would otherwise bring it back.
void EventEditor::setException(Instant t, bool excluded) {
  const bool has = std::find(form_.exceptions.begin(), form_.exceptions.end(), t) != form_.exceptions.end();
  if (has != excluded) form_.toggleException(t);
  rebuild();
}

// Brings the controls in line with form_, saving_ and error_. It has to be called after a change
// to any of them that shows elsewhere in the form. Control values are not read here, so calling it
// more often than needed does no harm to what was entered.
void EventEditor::rebuild() {
  // Comes first so that the preview and the list of left-out dates below are made from the pruned
  // set.
  form_.pruneExceptions();
  const bool editable = !saving_;
  // The form holds instants; the tiles show them in local time, under their caption.
  auto tileText = [this](const char* key, Instant value) {
    return t(key) + QLatin1Char('\n') + calendar::date(deps_.texts, toDateTime(value).toLocalTime());
  };
  startTile_->setText(tileText("startsAt", form_.start));
  startTile_->setAccessibleName(startTile_->text());
  endTile_->setText(tileText("calEndsAt", form_.end));
  endTile_->setAccessibleName(endTile_->text());
  untilTile_->setText(tileText("calEndDate", form_.until));
  untilTile_->setAccessibleName(untilTile_->text());
  zoneLine_->setText(calendar::zone(form_.start) + QStringLiteral(" \u00b7 ") + t("calUtcHint"));

  const bool repeats = form_.frequency != u"none";
  // Hiding the box hides what is in it, so the settings below for weekdays, month day, count and
  // end date have a visible effect for a repeating event alone.
  recurrenceBox_->setVisible(repeats);
  weekdayRow_->setVisible(form_.frequency == u"WEEKLY");
  for (int i = 0; i < weekdayChips_.size(); ++i) {
    weekdayChips_[i]->setChecked(form_.weekdays.contains(dayCodes()[i]));
    weekdayChips_[i]->setEnabled(editable);
  }
  monthDayField_->setVisible(form_.frequency == u"MONTHLY");
  // This choice is set again on each pass, without calling its handler and so without starting
  // another rebuild.
  selectData(ending_, form_.ending);
  countField_->setVisible(form_.ending == u"count");
  untilTile_->setVisible(form_.ending == u"until");
  // The dates are left uncomputed while the box is hidden.
  if (repeats) rebuildPreview();

  for (QComboBox* box : {kind_, recurrence_, ending_, channel_}) box->setEnabled(editable);
  for (QPushButton* tile : {startTile_, endTile_, untilTile_}) tile->setEnabled(editable);
  if (adult_) adult_->setEnabled(editable);
  errorLabel_->setVisible(error_.has_value());
  if (error_) errorLabel_->setLiveText(*error_);
  progress_->setVisible(saving_);
  QPointer<EventEditor> self(this);
  // An empty handler takes the place of the button's action during a save; the rebuild() after a
  // failed save puts the real one back.
  cancel_->setOnPressed(editable ? std::function<void()>([self] { if (self) self->cancel(); })
                                 : std::function<void()>());
  save_->setOnPressed(editable ? std::function<void()>([self] { if (self) detach(self->save(), "event save"); })
                               : std::function<void()>());
}

// Shows the coming dates as rows to tick, and below them the dates already left out. The rows are
// made anew when the dates or the exceptions have changed, and otherwise just enabled or disabled,
// which keeps them steady while unrelated parts of the form change.
void EventEditor::rebuildPreview() {
  const std::vector<EventOccurrence> preview = form_.preview(deps_.now ? deps_.now() : Instant{});
  const bool editable = !saving_;
  // previewShown_ marks that a first pass has been made. Without it, an empty first preview would
  // equal the empty remembered one, and the visibility of the exceptions would not be set.
  if (previewShown_ && preview == shownPreview_ && form_.exceptions == shownExceptions_) {
    for (QCheckBox* row : previewRows()) row->setEnabled(editable);
    return;
  }
  // The row that had the keyboard gets it back after the rows are made anew.
  std::optional<qint64> focused;
  // The row is remembered by its date, because the widget itself is about to go and its position
  // may belong to another date afterwards.
  for (QCheckBox* row : previewRows())
    if (row->hasFocus()) focused = row->property("start").toLongLong();
  // The rows go on the next turn: the one that changed is still inside its
  // own key or click handler.
  for (QVBoxLayout* rows : {previewRows_, exceptionRows_})
    while (QLayoutItem* item = rows->takeAt(0)) {
      if (QWidget* w = item->widget()) {
        w->hide();
        w->deleteLater();
      }
      delete item;
    }
  // The old rows are on their way to deletion, so these pointers must not be kept.
  previewChecks_.clear();
  shownPreview_ = preview;
  shownExceptions_ = form_.exceptions;
  previewShown_ = true;
  for (const EventOccurrence& o : preview) {
    auto* row = new QCheckBox(calendar::date(deps_.texts, toDateTime(o.start).toLocalTime()), previewBox_);
    row->setObjectName(QStringLiteral("event-preview-row"));
    const qint64 micros = o.start.time_since_epoch().count();
    row->setProperty("start", micros);
    // A ticked row is a date that is left out. The mark is set before the signal is connected; the
    // other way round, each excluded row would call setException() while the rows are still being
    // made.
    row->setChecked(std::find(form_.exceptions.begin(), form_.exceptions.end(), o.start) != form_.exceptions.end());
    row->setEnabled(editable);
    const Instant at = o.start;
    connect(row, &QCheckBox::toggled, this, [this, at](bool on) { setException(at, on); });
    previewRows_->addWidget(row);
    previewChecks_ << row;
    if (focused && *focused == micros) row->setFocus();
  }
  // A sorted copy is shown and the form's own order left alone, since the comparison at the top is
  // made against that order. The list holds all left-out dates, so one that has no row in the
  // preview can be restored too.
  std::vector<Instant> sorted = form_.exceptions;
  std::sort(sorted.begin(), sorted.end());
  exceptionsLabel_->setVisible(!sorted.empty());
  exceptionsBox_->setVisible(!sorted.empty());
  for (Instant x : sorted) {
    auto* row = new QWidget(exceptionsBox_);
    row->setObjectName(QStringLiteral("event-exception-row"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(editorLabel(calendar::date(deps_.texts, toDateTime(x).toLocalTime()), false, row), 1);
    QPointer<EventEditor> self(this);
    auto* remove = new KIcon(
        KIconData(KLineGlyph::trash), QStringLiteral("delete"),
        [self, x] { if (self && !self->saving_) self->setException(x, false); }, row);
    remove->setObjectName(QStringLiteral("event-exception-delete"));
    line->addWidget(remove);
    exceptionRows_->addWidget(row);
  }
}

// Does nothing during a save, so the form stays until the server has answered.
void EventEditor::cancel() {
  if (saving_) return;
  finish(std::nullopt);
}

// Hands the result to whatever setOnClose() was given; without it nothing happens. Closing can end
// the editor, so callers return right after this.
void EventEditor::finish(std::optional<std::any> result) {
  if (close_) close_(std::move(result));
}

// Checks the form, sends it and deals with the answer. A refused form shows its reason and sends
// nothing. saving_ is set before the request, so a second press returns at the top and rebuild()
// locks the controls.
QCoro::Task<void> EventEditor::save() {
  if (saving_) co_return;
  // The refusal is a text key, and an empty one means the form can be sent.
  const QString refusal = form_.refusal();
  if (!refusal.isEmpty()) {
    error_ = deps_.t(refusal);
    rebuild();
    co_return;
  }
  const EventSave where = eventSaveRequest(event_, guildId_);
  Json body = form_.body();
  QPointer<EventEditor> self(this);
  saving_ = true;
  error_.reset();
  rebuild();
  // The failure is kept rather than dealt with in the handler, so that the test for a closed
  // editor comes before anything that touches it.
  std::exception_ptr failed;
  try {
    QCoro::Task<Json> sending = deps_.request(where.method, where.path, std::move(body), std::nullopt);
    co_await std::move(sending);
  } catch (...) {
    failed = std::current_exception();
  }
  // An answer after the editor closed changes nothing.
  if (!self) co_return;
  if (!failed) {
    self->finish(std::nullopt);
    co_return;
  }
  // Thrown again to learn its type. Lack of permission closes the editor with the error as its
  // result, since trying again would not help. Other failures pass through to the lines below,
  // where the form stays open with its contents, unlocked and with the message shown.
  try {
    std::rethrow_exception(failed);
  } catch (const ApiError& e) {
    if (e.code() == u"forbidden") {
      self->finish(std::any(e));
      co_return;
    }
  } catch (...) {
  }
  self->error_ = failureToast(self, failed).text;
  self->saving_ = false;
  self->rebuild();
}

// Shows the editor and completes when it closes; no event means a new one. Both branches connect
// the editor's closing to their host through a weak pointer and leave the outcome in result.
QCoro::Task<void> openEventEditor(QWidget* context, EventsDeps deps, std::optional<Json> event) {
  if (!context) co_return;
  const bool phone = isMobileTheme(context);
  const QString title = deps.t(event ? QStringLiteral("calEdit") : QStringLiteral("createEvent"));
  Json record = event.value_or(Json::object());
  std::optional<std::any> result;
  if (phone) {
    KMobileSheetBuilder builder = [deps, record](KDialogHost& sheet) -> QWidget* {
      auto* editor = new EventEditor(deps, record, true);
      QPointer<KDialogHost> host(&sheet);
      editor->setOnClose([host](std::optional<std::any> v) { if (host) host->close(std::move(v)); });
      auto* scroll = new QScrollArea;
      scroll->setWidgetResizable(true);
      scroll->setFrameShape(QFrame::NoFrame);
      scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      const int side = kEventEditorMetrics.sheetPadding;
      // The top stays without a margin. These are the widget's own margins, apart from those of
      // its layout, which the editor sets to 0.
      editor->setContentsMargins(side, 0, side, side);
      scroll->setWidget(editor);
      return scroll;
    };
    QCoro::Task<std::optional<std::any>> shown =
        showMobileSheet(context, title, std::move(builder), kEventEditorMetrics.sheetShare);
    result = co_await std::move(shown);
  } else {
    KDialogBuilder builder = [deps, record, title](KDialogHost& dialog) -> QWidget* {
      const KEventEditorMetrics& m = kEventEditorMetrics;
      auto* editor = new EventEditor(deps, record, false);
      QPointer<KDialogHost> host(&dialog);
      editor->setOnClose([host](std::optional<std::any> v) { if (host) host->close(std::move(v)); });
      auto* scroll = new QScrollArea;
      scroll->setObjectName(QStringLiteral("event-editor-scroll"));
      scroll->setWidgetResizable(true);
      scroll->setFrameShape(QFrame::NoFrame);
      scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      scroll->setWidget(editor);
      scroll->setFixedWidth(m.contentWidth);
      // A short form is shown at its full height, while a taller one is asked for no more than the
      // limit and scrolls.
      scroll->setMinimumHeight(std::min(editor->sizeHint().height(), m.maxScrollHeight));
      // The buttons are passed apart from the scrolled form, so they don't scroll away with it.
      QWidget* card = kDialogCard(dialog, title, false, scroll, editor->buttons());
      const QMargins pad = kDialogMetrics.padding;
      // The card may be as wide as the form plus its padding on both sides, which keeps it from
      // stretching past the fixed width inside.
      card->setMaximumWidth(m.contentWidth + pad.left() + pad.right());
      return card;
    };
    QCoro::Task<std::optional<std::any>> shown = showKivoraDialog(std::move(builder), context);
    result = co_await std::move(shown);
  }
  // Cancelling and saving leave no value here and return normally. The pointer form of any_cast
  // gives null for another type instead of throwing, so just the error handed over by save() is
  // raised for the caller to report.
  if (result && result->has_value())
    if (const ApiError* refused = std::any_cast<ApiError>(&*result)) throw *refused;
}

// Opens the editor for a new event inside perform(). The context is held weakly, and if it has
// gone by the time the action starts, openEventEditor() receives null and returns at once.
QCoro::Task<void> createEventDialog(QWidget* context, EventsDeps deps) {
  QPointer<QWidget> view(context);
  KAction open = [view, deps]() { return openEventEditor(view, deps); };
  QCoro::Task<void> performing = perform(context, std::move(open));
  co_await std::move(performing);
}

}  // namespace kivora
