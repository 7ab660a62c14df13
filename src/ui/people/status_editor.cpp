/*
 * Lets users change their own status, either through an editor with a note and a duration or
 * through a quick picker. StatusEditor keeps the choices to itself until save() sends the text,
 * then the status, then refreshes the profile. StatusPicker hands a tapped status straight to its
 * callback and redraws when the desktop settings change. The two show functions choose the
 * surface: an anchored menu where desktop popovers apply, otherwise a dialog for the editor and a
 * sheet for the picker. From the sheet, the custom status row leads on to the editor once the
 * sheet has closed.
 */
#include "ui/people/status_editor.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "state/desktop/desktop_area.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_context.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/k_selection_menu_button.h"
#include "ui/kit/k_text_controller.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/mobile_sheet.h"
#include "ui/kit/perform.h"
#include "ui/kit/presence_symbol.h"
#include "ui/layout/layout_controls.h"
#include "ui/people/profile_labels.h"
#include "ui/people/profile_metrics.h"
#include "ui/people/profile_rules.h"

namespace kivora {

namespace {

const StatusEditorMetrics& statusM = kStatusEditor;

// Installs the column on the owner, so an owner must not have a layout yet.
QVBoxLayout* statusColumn(QWidget* owner, int spacing = 0) {
  auto* c = new QVBoxLayout(owner);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(spacing);
  return c;
}

// Maps 3600 to "oneHour"; a number of seconds that is not in the table reads as "never".
QString statusDurationKey(int seconds) {
  for (const EditorDuration& d : editorDurations())
    if (d.seconds == seconds) return QString::fromLatin1(d.label);
  return QStringLiteral("never");
}

}  // namespace

// The order here is the order of the rows in the editor and the picker. Each value is also used as
// a translation key, as the end of a row's object name and as the status that is sent, so a change
// here reaches all of these.
const QStringList& statusValues() {
  static const QStringList values{QStringLiteral("online"), QStringLiteral("idle"), QStringLiteral("dnd"),
                                  QStringLiteral("invisible")};
  return values;
}

// Durations in seconds: 900 is 15 * 60, 28800 is 8 * 3600 and 86400 is 24 * 3600. Zero stands for
// no end, which save() turns into an absent duration.
const std::vector<EditorDuration>& editorDurations() {
  static const std::vector<EditorDuration> durations{
      {0, "never"}, {900, "fifteenMinutes"}, {3600, "oneHour"}, {28800, "eightHours"}, {86400, "oneDay"}};
  return durations;
}

// "dnd" gives the key "dndHint"; an empty result means that the row has no hint.
QString statusHintKey(const QString& status) {
  if (status == QLatin1String("dnd") || status == QLatin1String("invisible")) return status + QStringLiteral("Hint");
  return {};
}

// Settings without a status count as "online".
QString ownStatus(const DesktopArea& desktop) {
  const QString s = stringAt(desktop.settings(), "status");
  return s.isEmpty() ? QStringLiteral("online") : s;
}

// status_ is read through deps_, so deps_ has to be declared before it in the class: members are
// initialised in the order of declaration.
StatusEditor::StatusEditor(StatusDeps deps, bool menu, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), menu_(menu), status_(ownStatus(deps_.desktop)) {
  setObjectName(QStringLiteral("status-editor"));
  const auto& t = deps_.texts.t;
  const std::optional<User>& own = deps_.session.user();
  // Starts with the stored status text, or empty when the session has no user.
  note_ = new KTextController(own ? stringAt(own->json(), "status_text") : QString(), this);
  setFixedWidth(statusM.contentWidth);
  auto* c = statusColumn(this, statusM.gap);
  // The choices and the duration each get a container of their own, so rebuildChoices() can
  // replace their content while the note field, with its text and cursor, stays as it is.
  choices_ = new QWidget(this);
  choicesLayout_ = statusColumn(choices_);
  c->addWidget(choices_);
  c->addWidget(new KMenuDivider);
  KField::Options fo;
  // Cuts at whole user-perceived characters, the same unit the counter below shows, so an emoji
  // made of several code points is never split.
  fo.inputFormatters << [](const QString&, const QString& edited) { return graphemePrefix(edited, kStatusTextLimit); };
  auto* field = new KField(QStringLiteral("customStatus"), note_, fo, this);
  field->setObjectName(QStringLiteral("status-note"));
  field->setToolTip(t(QStringLiteral("statusNoteHint")));
  c->addWidget(field);
  auto* counter = profileLabel(this, QString(), &KTypography::bodySmall, LabelTone::muted);
  counter->setAlignment(Qt::AlignRight);
  counter->setObjectName(QStringLiteral("status-note-counter"));
  auto count = [counter](const QString& text) {
    counter->setText(QString::number(graphemeCount(text)) + QLatin1Char('/') + QString::number(kStatusTextLimit));
  };
  // The signal reports later changes, so the first count is made by hand; a note of "hello" shows
  // "5/128".
  count(note_->text());
  connect(note_, &KTextController::changed, counter, count);
  c->addWidget(counter);
  c->addWidget(profileLabel(this, t(QStringLiteral("statusDuration")), &KTypography::bodyMedium));
  duration_ = new QWidget(this);
  durationLayout_ = statusColumn(duration_);
  c->addWidget(duration_);
  rebuildChoices();
}

// Changes the editor's own state and marks; nothing is sent before save().
void StatusEditor::chooseStatus(const QString& status) {
  status_ = status;
  rebuildChoices();
}

// Used by the menu form, whose button shows the chosen duration as its label and so has to be made
// anew.
void StatusEditor::chooseDuration(int seconds) {
  durationSeconds_ = seconds;
  rebuildChoices();
}

// Empties and refills both containers from status_ and durationSeconds_, so the marks cannot drift
// from the state. It is often called from the tap of a row it is about to remove.
void StatusEditor::rebuildChoices() {
  const auto& t = deps_.texts.t;
  const QPointer<StatusEditor> self(this);
  while (QLayoutItem* item = choicesLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // The row may still be running its tap handler, so it is deleted later; hiding it at once
      // keeps it from showing beside the new rows until then.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  for (const QString& s : statusValues()) {
    const QString hint = statusHintKey(s);
    QWidget* row = nullptr;
    if (menu_) {
      KMenuItem::Options o;
      o.leading = new PresenceSymbol(s, statusM.symbol);
      if (!hint.isEmpty()) o.detail = t(hint);
      o.checked = s == status_;
      // Choosing leaves the menu open; only save and cancel close it.
      o.onTap = [self, s] {
        if (self) self->chooseStatus(s);
      };
      row = new KMenuItem(t(s), std::move(o));
    } else {
      KivoraTile::Options o;
      o.leading = new PresenceSymbol(s, statusM.symbol);
      if (!hint.isEmpty()) o.subtitle = profileLabel(nullptr, t(hint), &KTypography::bodySmall, LabelTone::muted);
      o.selected = s == status_;
      o.minHeight = statusM.tileHeight;
      o.onTap = [self, s] {
        if (self) self->chooseStatus(s);
      };
      row = new KivoraTile(profileLabel(nullptr, t(s), &KTypography::bodyLarge), std::move(o));
    }
    row->setObjectName(QStringLiteral("status-editor-") + s);
    choicesLayout_->addWidget(row);
  }
  while (QLayoutItem* item = durationLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  QWidget* picker = nullptr;
  if (menu_) {
    std::vector<KMenuOption<int>> options;
    for (const EditorDuration& d : editorDurations())
      options.push_back({d.seconds, t(QString::fromLatin1(d.label)), d.seconds == durationSeconds_});
    auto* label = profileLabel(nullptr, t(statusDurationKey(durationSeconds_)), &KTypography::bodyMedium);
    picker = KSelectionMenuButton::make<int>(
        t(QStringLiteral("statusDuration")), std::move(options),
        [self](const int& seconds) {
          if (self) self->chooseDuration(seconds);
        },
        true, std::nullopt, label);
  } else {
    auto* box = new QComboBox;
    for (const EditorDuration& d : editorDurations()) box->addItem(t(QString::fromLatin1(d.label)), d.seconds);
    // findData gives -1 for a duration that is not listed, which leaves the box without a
    // selection.
    box->setCurrentIndex(box->findData(durationSeconds_));
    box->setAccessibleName(t(QStringLiteral("statusDuration")));
    // The box already shows the new choice, so the value is stored directly and no rebuild is
    // needed. `activated` reports choices by the user, not the index set above.
    connect(box, &QComboBox::activated, this, [self, box](int index) {
      if (!self) return;
      const QVariant v = box->itemData(index);
      self->durationSeconds_ = v.isValid() ? v.toInt() : 0;
    });
    picker = box;
  }
  picker->setObjectName(QStringLiteral("status-duration"));
  durationLayout_->addWidget(picker);
}

// Sends the text, then the status, then reloads the profile, one after the other. An exception
// from one step leaves the function there: the later steps do not run and the popup stays open for
// another try.
QCoro::Task<void> StatusEditor::save() {
  QPointer<StatusEditor> self(this);
  QPointer<SessionArea> session(&deps_.session);
  QPointer<DesktopArea> desktop(&deps_.desktop);
  Json body = Json::object();
  // A note of blanks alone is sent as an empty text.
  body["status_text"] = note_->text().trimmed().toStdString();
  QCoro::Task<std::optional<User>> saving = deps_.session.saveProfile(std::move(body));
  co_await std::move(saving);
  // The editor, the session or the desktop area may have been destroyed during the wait, and all
  // three are needed next.
  if (!self || !desktop || !session) co_return;
  // The choices as they are now that the text is saved.
  const QString status = status_;
  const int seconds = durationSeconds_;
  QCoro::Task<void> setting =
      desktop->setStatus(status, seconds > 0 ? std::optional<double>(seconds) : std::nullopt);
  co_await std::move(setting);
  // The refresh needs the session alone, so it still runs when the editor has closed meanwhile.
  if (!session) co_return;
  QCoro::Task<void> refreshing = session->refreshProfile();
  co_await std::move(refreshing);
  if (self) closeEnclosingPopup(self);
}

// Serves as a mark, not as a control: it takes no focus and lets mouse events through to the tile
// around it, whose tap makes the choice.
StatusRadio::StatusRadio(bool checked, QWidget* parent) : QRadioButton(parent) {
  setChecked(checked);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize StatusRadio::sizeHint() const { return {statusM.radio, statusM.radio}; }

void StatusRadio::paintEvent(QPaintEvent*) {
  const KColorScheme& c = KivoraContext(this).colors();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A pen paints half its width outside the outline. Moving the outline in by the full ring width
  // keeps the ring inside the widget: with a ring of 2 the stroke covers 1 to 3 from the edge.
  const QRectF box = QRectF(rect()).adjusted(statusM.radioRing, statusM.radioRing, -statusM.radioRing, -statusM.radioRing);
  const QColor ring = isChecked() ? c.primary : c.outline;
  p.setPen(QPen(ring, statusM.radioRing));
  p.setBrush(isChecked() ? c.primary : Qt::transparent);
  p.drawEllipse(box);
  if (isChecked()) {
    p.setPen(Qt::NoPen);
    p.setBrush(c.onPrimary);
    // This overload takes radii, so the dot's diameter is halved.
    p.drawEllipse(box.center(), statusM.radioDot / 2.0, statusM.radioDot / 2.0);
  }
}

// Both callbacks may be empty; a tap then does nothing.
StatusPicker::StatusPicker(StatusDeps deps, std::function<void(QString)> choose, std::function<void()> custom,
                           QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), choose_(std::move(choose)), custom_(std::move(custom)) {
  setObjectName(QStringLiteral("status-picker"));
  auto* c = statusColumn(this, statusM.cardGap);
  auto* title = profileLabel(this, deps_.texts.t(QStringLiteral("changeStatus")), &KTypography::titleLarge);
  title->setAlignment(Qt::AlignHCenter);
  c->addWidget(title);
  auto* card = new QWidget(this);
  rows_ = statusColumn(card);
  c->addWidget(card);
  KivoraTile::Options co;
  co.leading = new KAdaptiveIcon(lineIcon(KLineGlyph::edit), statusM.symbol);
  co.minHeight = statusM.tileHeight;
  co.onTap = [this] {
    if (custom_) custom_();
  };
  auto* customTile =
      new KivoraTile(profileLabel(nullptr, deps_.texts.t(QStringLiteral("setCustomStatus")), &KTypography::bodyLarge),
                     std::move(co), this);
  customTile->setObjectName(QStringLiteral("status-picker-custom"));
  c->addWidget(customTile);
  // The current status follows the settings while the picker is open.
  connect(&deps_.desktop.revision(), &ValueSignalBase::changed, this, [this] { rebuild(); });
  // Needed for the first rows, as the connection above reacts to later changes.
  rebuild();
}

// Reads the status from the settings again, so the mark shows what is stored there and not what
// was last tapped.
void StatusPicker::rebuild() {
  const QString current = ownStatus(deps_.desktop);
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  // The old marks are waiting for deletion, so their pointers must be dropped before the new ones
  // are added.
  radios_.clear();
  for (const QString& s : statusValues()) {
    KivoraTile::Options o;
    o.leading = new PresenceSymbol(s, statusM.symbol);
    auto* radio = new StatusRadio(s == current);
    radio->setAccessibleName(deps_.texts.t(s));
    radios_ << radio;
    o.trailing = radio;
    o.selected = s == current;
    o.minHeight = statusM.tileHeight;
    o.onTap = [this, s] {
      if (choose_) choose_(s);
    };
    auto* tile = new KivoraTile(profileLabel(nullptr, deps_.texts.t(s), &KTypography::bodyLarge), std::move(o));
    tile->setObjectName(QStringLiteral("status-picker-") + s);
    rows_->addWidget(tile);
  }
}

namespace {

// The guarded pointers are taken by value, so they live in the coroutine's frame across the wait.
// The popup closes after the status has been set; if that throws, it stays open.
QCoro::Task<void> setPickedStatus(QPointer<DesktopArea> desktop, QPointer<QWidget> picker, QString status) {
  if (!desktop) co_return;
  QCoro::Task<void> setting = desktop->setStatus(status);
  co_await std::move(setting);
  if (picker) closeEnclosingPopup(picker);
}

// The same pair serves the menu and the dialog. Cancel merely closes the popup, which is enough to
// discard the choices because the editor has sent nothing yet.
QList<QWidget*> statusEditorButtons(QPointer<StatusEditor> editor) {
  auto* cancel = new KButton(
      QStringLiteral("cancel"),
      [editor] {
        if (editor) closeEnclosingPopup(editor);
      },
      KButton::Options{std::nullopt, true});
  cancel->setObjectName(QStringLiteral("status-editor-cancel"));
  auto* save = new KButton(QStringLiteral("save"), [editor] {
    if (!editor) return;
    detach(perform(editor, [editor]() -> QCoro::Task<void> { return editor->save(); }), "status save");
  });
  save->setObjectName(QStringLiteral("status-editor-save"));
  return {cancel, save};
}

}  // namespace

// Without an anchor the menu is placed by the rectangle of `context`. The result of the popup is
// ignored in both forms, since the editor does its own saving.
QCoro::Task<void> showStatusEditor(StatusDeps deps, QWidget* context, std::optional<QRectF> anchor) {
  if (!context) co_return;
  const QString title = deps.texts.t(QStringLiteral("status"));
  if (desktopPopovers(context)) {
    KMenuBuilder builder = [deps, title](KMenuHost&) -> QWidget* {
      auto* frame = new QWidget;
      auto* c = statusColumn(frame, statusM.gap);
      c->addWidget(profileLabel(frame, title, &KTypography::titleMedium));
      auto* editor = new StatusEditor(deps, true, frame);
      c->addWidget(editor);
      c->addWidget(new KMenuDivider);
      auto* buttons = new QHBoxLayout;
      buttons->setSpacing(statusM.gap);
      buttons->addStretch(1);
      for (QWidget* b : statusEditorButtons(editor)) buttons->addWidget(b);
      c->addLayout(buttons);
      auto* panel = new KMenuPanel({frame}, statusM.menuWidth);
      panel->setObjectName(QStringLiteral("status-editor-menu"));
      return panel;
    };
    AnchoredMenuOptions options;
    options.placement = KMenuPlacement::above;
    QCoro::Task<std::optional<std::any>> shown =
        showAnchoredMenuAny(context, anchor.value_or(anchorRectOf(context)), std::move(builder), options);
    co_await std::move(shown);
    co_return;
  }
  KDialogBuilder builder = [deps, title](KDialogHost& dialog) -> QWidget* {
    auto* editor = new StatusEditor(deps, false);
    return kDialogCard(dialog, title, true, editor, statusEditorButtons(editor));
  };
  QCoro::Task<std::optional<std::any>> shown = showKivoraDialog(std::move(builder), context);
  co_await std::move(shown);
}

// The anchored menu needs both desktop popovers and a menu supplied in `deps`; if either is
// missing, the sheet is shown.
QCoro::Task<void> showStatusPicker(StatusDeps deps, QWidget* context, std::optional<QRectF> anchor) {
  if (!context) co_return;
  // The widget may be destroyed while the sheet is open, and it is needed again to open the
  // editor.
  QPointer<QWidget> origin(context);
  if (desktopPopovers(context) && deps.desktopMenu) {
    std::function<QWidget*()> menu = deps.desktopMenu;
    KMenuBuilder builder = [menu](KMenuHost&) -> QWidget* { return menu(); };
    QCoro::Task<std::optional<std::any>> shown =
        showAnchoredMenuAny(context, anchor.value_or(anchorRectOf(context)), std::move(builder));
    co_await std::move(shown);
    co_return;
  }
  // Shared between the sheet's callback, which sets it, and the code after the wait, which reads
  // it.
  auto wantsEditor = std::make_shared<bool>(false);
  QPointer<DesktopArea> desktop(&deps.desktop);
  KMobileSheetBuilder body = [deps, desktop, wantsEditor](KDialogHost& sheet) -> QWidget* {
    QPointer<KDialogHost> host(&sheet);
    auto* picker = new StatusPicker(
        deps,
        [desktop, host](QString status) {
          if (!host) return;
          QPointer<QWidget> view(host.data());
          detach(perform(host, [desktop, view, status] { return setPickedStatus(desktop, view, status); }),
                 "status");
        },
        [host, wantsEditor] {
          // The editor opens once the picker has closed, never on top of it.
          *wantsEditor = true;
          // The flag has to be set before this call, because closing ends the wait below and the
          // flag is read right after it.
          if (host) host->close(std::nullopt);
        });
    return picker;
  };
  QCoro::Task<std::optional<std::any>> shown =
      showMobileSheet(context, deps.texts.t(QStringLiteral("changeStatus")), std::move(body), 0.65);
  co_await std::move(shown);
  // Closing the sheet in another way leaves the flag false, and the function ends without an
  // editor.
  if (*wantsEditor && origin) {
    QCoro::Task<void> editing = showStatusEditor(deps, origin);
    co_await std::move(editing);
  }
}

}  // namespace kivora
