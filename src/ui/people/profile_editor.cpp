// The editing of one's own profile: the desktop editor with its sections,
// live preview and save bar, the page's inline form, the name style picker
// and the change of the avatar or banner.
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <stdexcept>

#include "data/api_error.h"
#include "model/async/detach.h"
#include "platform/file_picker.h"
#include "state/desktop/desktop_area.h"
#include "state/session/session_area.h"
#include "ui/design/colour_helpers.h"
#include "ui/design/kivora_context.h"
#include "ui/kit/dialog_file_picker.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_text_controller.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"
#include "ui/people/profile_labels.h"
#include "ui/people/profile_media.h"
#include "ui/people/profile_metrics.h"
#include "ui/people/profile_page.h"

namespace kivora {

namespace {

const ProfilePageMetrics& editorM = kProfilePage;

// Gives the owner a vertical layout without margins. Call it once per widget, since a widget that
// already has a layout does not take a second one.
QVBoxLayout* editorColumn(QWidget* owner, int spacing = editorM.gap) {
  auto* c = new QVBoxLayout(owner);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(spacing);
  return c;
}

// The colour the accent text reads as, painted as a square.
class AccentSwatch : public QWidget {
 public:
  explicit AccentSwatch(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(editorM.swatch, editorM.swatch); }
  void setText(const QString& text) {
    // Text that does not read as a colour, such as a half-typed one, shows the default gold that
    // the swatch also starts with.
    colour_ = accentColour(text).value_or(QColor(0xE8C766));
    update();
  }
  QColor colour() const { return colour_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(KivoraContext(this).colors().outline);
    p.setBrush(colour_);
    // The half-pixel inset centres the one-pixel outline on the pixels, so it stays sharp and is
    // not clipped at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  }

 private:
  QColor colour_ = QColor(0xE8C766);
};

}  // namespace

// Collects the edited values in one place for the change check, the validation, the preview and
// both ways of saving. Four come from the text controllers; the name style has no text field and
// is kept in nameStyle_.
ProfileDraft ProfilePage::draft() const {
  ProfileDraft d;
  d.name = name_->text();
  d.bio = bio_->text();
  d.pronouns = pronouns_->text();
  d.accent = accent_->text();
  d.nameStyle = nameStyle_;
  return d;
}

// Both checks measure the draft against user_, so replacing user_ after a save also moves the
// point from which changes are counted.
bool ProfilePage::unsaved() const { return profileUnsaved(draft(), user_); }
bool ProfilePage::valid() const { return profileValid(draft(), user_); }

// Builds a field on a controller that exists apart from it, so typed text survives when the
// widgets are rebuilt. The formatter cuts whatever exceeds the limit, pasted text included: with a
// limit of 7, "#E8C766" fits exactly and an eighth character is dropped.
QWidget* ProfilePage::editorField(const QString& labelKey, KTextController* controller, int lines, int limit) {
  KField::Options o;
  o.lines = lines;
  // The limit counts user-perceived characters, not UTF-16 units.
  o.inputFormatters << [limit](const QString&, const QString& edited) { return graphemePrefix(edited, limit); };
  auto* f = new KField(labelKey, controller, o);
  f->setObjectName(QStringLiteral("profile-field-") + labelKey);
  return f;
}

// Offers the three name styles as tiles, each showing the current name drawn in that style. The
// sample text and the highlighted tile are set when the picker is built.
QWidget* ProfilePage::nameStylePicker() {
  auto* picker = new QWidget;
  picker->setObjectName(QStringLiteral("profile-name-style"));
  auto* c = editorColumn(picker);
  c->addWidget(profileLabel(picker, deps_.texts.t(QStringLiteral("profileNameStyle")), &KTypography::titleSmall));
  auto* row = new QHBoxLayout;
  row->setSpacing(editorM.gap);
  for (const QString& style : {QStringLiteral("standard"), QStringLiteral("strong"), QStringLiteral("italic")}) {
    // profileNameStyle reads the style from a user's record, so a record holding just that one
    // entry stands for each choice.
    Json styled = Json::object();
    styled["name_style"] = style.toStdString();
    const KTextStyle base = KivoraTheme::of(this).text.titleMedium;
    auto* name = new QLabel(name_->text());
    // Plain text keeps a name such as "<b>Ann</b>" as typed; by default a label would detect the
    // tags and format it.
    name->setTextFormat(Qt::PlainText);
    // A style for which no text style is returned is drawn with the base one.
    name->setFont(profileNameStyle(styled, base).value_or(base).font());
    name->setAlignment(Qt::AlignCenter);
    QPointer<ProfilePage> self(this);
    KivoraTile::Options o;
    o.subtitle = profileLabel(nullptr, deps_.texts.t(QStringLiteral("profileNameStyle_") + style),
                              &KTypography::bodySmall, LabelTone::muted);
    o.selected = style == nameStyle_;
    o.onTap = [self, style] {
      if (!self) return;
      // The highlight is fixed at build time, so the page is rebuilt to move it. The typed texts
      // stay, as they live in the controllers.
      self->nameStyle_ = style;
      self->rebuild();
    };
    auto* tile = new KivoraTile(name, o);
    tile->setMinimumWidth(94);
    tile->setObjectName(QStringLiteral("profile-name-style-") + style);
    row->addWidget(tile, 1);
  }
  c->addLayout(row);
  return picker;
}

// Brings the controls in line with the draft after each keystroke and whenever a save starts or
// ends. The desktop and the inline editor share it but create different controls, so each one is
// tested before use.
void ProfilePage::refreshEditorState() {
  const bool changed = unsaved();
  if (saveBar_) saveBar_->setVisible(changed);
  if (saveButton_) saveButton_->setEnabled(!saving_ && valid());
  if (resetButton_) resetButton_->setEnabled(!saving_);
  // The inline form's button depends on the colour text alone, unlike the desktop button, which
  // asks for the whole draft to be valid.
  if (inlineSave_) inlineSave_->setEnabled(inlineColourAccepted(accent_->text()));
  // Counts the way the field's limit does: a flag emoji is one character here, though it takes
  // four UTF-16 units.
  if (counter_) counter_->setText(QString::number(graphemeCount(bio_->text())) + QStringLiteral("/190"));
  // The cast holds because buildEditor stores an AccentSwatch in swatch_; keep it that way when
  // changing the section.
  if (swatch_) static_cast<AccentSwatch*>(swatch_.data())->setText(accent_->text());
  if (previewHolder_ && deps_.previewCard) {
    // Starts from the stored record and lays the draft over it, so details that are not edited
    // here still appear on the card.
    Json preview = user_.json();
    const ProfileDraft d = draft();
    preview["display_name"] = d.name.toStdString();
    preview["bio"] = d.bio.toStdString();
    preview["pronouns"] = d.pronouns.toStdString();
    preview["accent_color"] = d.accent.toStdString();
    preview["name_style"] = d.nameStyle.toStdString();
    const std::optional<User>& own = deps_.session.user();
    // Decorations being tried out take precedence over those the signed-in user wears. When there
    // are neither, an empty object is used.
    if (previewDecorations_) {
      preview["decorations"] = *previewDecorations_;
    } else {
      // The conditional yields a temporary, and binding it to a const reference keeps it alive
      // until the end of this block.
      const Json& worn = own ? field(own->json(), "decorations") : Json();
      preview["decorations"] = worn.is_object() ? worn : Json::object();
    }
    if (preview_) {
      // deleteLater frees the old card only once control is back in the event loop; hiding it now
      // keeps two cards from showing until then.
      preview_->hide();
      preview_->deleteLater();
    }
    preview_ = deps_.previewCard(User(std::move(preview)));
    if (preview_) {
      // The card is only to be looked at, so clicks on its buttons or links must not reach it.
      preview_->setAttribute(Qt::WA_TransparentForMouseEvents);
      // Relies on the layout that buildEditor gives the holder before it stores the pointer.
      previewHolder_->layout()->addWidget(preview_);
    }
  }
}

// Builds the desktop editor: section chips over a stack of pages, the preview beside them and the
// save bar underneath. It fills in the pointers that refreshEditorState works on, so that call has
// to come last. The result has no parent and belongs to the caller.
QWidget* ProfilePage::buildEditor() {
  const auto& t = deps_.texts.t;
  auto* editor = new QWidget;
  editor->setObjectName(QStringLiteral("profile-editor"));
  auto* outer = editorColumn(editor, 0);
  auto* scroll = new QScrollArea(editor);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget;
  auto* columns = new QHBoxLayout(body);
  columns->setContentsMargins(editorM.padding, editorM.padding, editorM.padding, editorM.padding);
  columns->setSpacing(editorM.padding);
  auto* sectionsSide = new QWidget(body);
  auto* sc = editorColumn(sectionsSide);
  // One section at a time, chosen with its chip.
  const QList<QPair<QString, QString>> sections{{QStringLiteral("avatar"), QStringLiteral("avatarAndDecorations")},
                                               {QStringLiteral("color"), QStringLiteral("bannerColor")},
                                               {QStringLiteral("banner"), QStringLiteral("profileBanner")},
                                               {QStringLiteral("identity"), QStringLiteral("profileMain")}};
  auto* chips = new QHBoxLayout;
  chips->setSpacing(editorM.gap);
  auto* stackView = new QStackedWidget(sectionsSide);
  QPointer<ProfilePage> self(this);
  int index = 0;
  for (const auto& [id, titleKey] : sections) {
    auto* section = new QWidget;
    auto* c = editorColumn(section);
    c->addWidget(profileLabel(section, t(titleKey), &KTypography::titleMedium, LabelTone::normal, 700));
    if (id == QLatin1String("avatar")) {
      auto* upload = new KButton(QStringLiteral("uploadAvatar"), [self] {
        // The argument of changePicture chooses the target: false for the avatar here, true for
        // the banner below.
        if (self) detach(perform(self, [self] { return self->changePicture(false); }), "avatar");
      }, KButton::Options{std::nullopt, true});
      upload->setObjectName(QStringLiteral("profile-upload-avatar"));
      c->addWidget(upload, 0, Qt::AlignLeft);
    } else if (id == QLatin1String("color")) {
      auto* row = new QHBoxLayout;
      auto* swatch = new AccentSwatch(section);
      swatch->setObjectName(QStringLiteral("profile-swatch"));
      swatch_ = swatch;
      row->addWidget(swatch);
      // Seven characters are room for a hash sign and six hex digits.
      row->addWidget(editorField(QStringLiteral("bannerColor"), accent_, 1, 7), 1);
      c->addLayout(row);
      c->addWidget(profileLabel(section, t(QStringLiteral("hexColorHint")), &KTypography::bodySmall, LabelTone::muted));
    } else if (id == QLatin1String("banner")) {
      auto* upload = new KButton(QStringLiteral("uploadBanner"), [self] {
        if (self) detach(perform(self, [self] { return self->changePicture(true); }), "banner");
      }, KButton::Options{std::nullopt, true});
      upload->setObjectName(QStringLiteral("profile-upload-banner"));
      c->addWidget(upload, 0, Qt::AlignLeft);
      // The notice is read only while building, which is why changePicture rebuilds the page each
      // time it changes the text.
      if (uploadNotice_) {
        auto* notice = profileLabel(section, *uploadNotice_, &KTypography::bodyMedium, LabelTone::secondary);
        notice->setObjectName(QStringLiteral("profile-upload-notice"));
        c->addWidget(notice);
      }
    } else {
      c->addWidget(nameStylePicker());
      c->addWidget(editorField(QStringLiteral("displayName"), name_, 1, kDisplayNameLimit));
      c->addWidget(editorField(QStringLiteral("pronouns"), pronouns_, 1, kPronounsLimit));
      c->addWidget(editorField(QStringLiteral("bio"), bio_, 4, kBioLimit));
      // Created empty; the refresh at the end of this method writes the first count.
      auto* counter = profileLabel(section, QString(), &KTypography::bodySmall, LabelTone::muted);
      counter->setAlignment(Qt::AlignRight);
      counter->setObjectName(QStringLiteral("profile-bio-counter"));
      counter_ = counter;
      c->addWidget(counter);
    }
    c->addStretch(1);
    stackView->addWidget(section);
    // Copied for the chip's handler, since index moves on with each section.
    const int at = index++;
    auto* chip = new KButton(titleKey, [self, stackView, at, id] {
      if (!self) return;
      // Remembered on the page so that a rebuild opens the same section again.
      self->editorSection_ = id;
      stackView->setCurrentIndex(at);
    }, KButton::Options{std::nullopt, id != editorSection_});
    chip->setObjectName(QStringLiteral("profile-section-") + id);
    chips->addWidget(chip);
    // The page has to be in the stack before it can be made current. If no id matches, the stack
    // stays on its first page, the avatar.
    if (id == editorSection_) stackView->setCurrentIndex(at);
  }
  chips->addStretch(1);
  sc->addLayout(chips);
  sc->addWidget(stackView, 1);
  columns->addWidget(sectionsSide, 1);
  auto* previewSide = new QWidget(body);
  previewSide->setFixedWidth(editorM.editorPreview);
  auto* pc = editorColumn(previewSide);
  pc->addWidget(profileLabel(previewSide, t(QStringLiteral("profilePreview")), &KTypography::titleSmall));
  auto* holder = new QWidget(previewSide);
  // The holder needs its layout now, because refreshEditorState adds the preview card to it.
  editorColumn(holder, 0);
  previewHolder_ = holder;
  pc->addWidget(holder);
  pc->addStretch(1);
  columns->addWidget(previewSide);
  scroll->setWidget(body);
  outer->addWidget(scroll, 1);

  // The bar sits outside the scroll area, so it stays in view however far the sections are
  // scrolled.
  auto* bar = new QWidget(editor);
  bar->setObjectName(QStringLiteral("profile-save-bar"));
  auto* br = new QHBoxLayout(bar);
  br->setContentsMargins(editorM.padding, editorM.gap, editorM.padding, editorM.gap);
  br->addWidget(profileLabel(bar, t(QStringLiteral("unsavedProfileChanges")), &KTypography::bodyMedium), 1);
  auto* resetButton = new KButton(QStringLiteral("resetChanges"), [self] {
    if (self) self->reset();
  }, KButton::Options{std::nullopt, true}, bar);
  resetButton->setObjectName(QStringLiteral("profile-reset"));
  resetButton_ = resetButton;
  br->addWidget(resetButton);
  auto* saveButton = new KButton(QStringLiteral("saveChanges"), [self] {
    if (self) detach(perform(self, [self] { return self->save(); }), "profile save");
  }, bar);
  saveButton->setObjectName(QStringLiteral("profile-save"));
  saveButton_ = saveButton;
  br->addWidget(saveButton);
  saveBar_ = bar;
  outer->addWidget(bar);
  // The editor is the context of these connections, so they end when it is destroyed and do not
  // pile up on the controllers with each rebuild.
  for (KTextController* c : {name_, bio_, pronouns_, accent_})
    connect(c, &KTextController::changed, editor, [self] {
      if (self) self->refreshEditorState();
    });
  refreshEditorState();
  return editor;
}

// Builds the form shown within the page itself. It has no preview, counter or save bar; instead
// each keystroke also redraws the page's own name and bio through redrawPresence. inlineSave_ is
// set before the closing refresh so that the button starts in the right state.
QWidget* ProfilePage::buildInlineEditor() {
  auto* form = new QWidget;
  form->setObjectName(QStringLiteral("profile-inline-editor"));
  auto* c = editorColumn(form);
  c->addWidget(nameStylePicker());
  QPointer<ProfilePage> self(this);
  // The names and bio above follow the fields as they are typed.
  for (KTextController* controller : {accent_, name_, pronouns_, bio_})
    connect(controller, &KTextController::changed, form, [self] {
      if (!self) return;
      self->refreshEditorState();
      self->redrawPresence();
    });
  c->addWidget(editorField(QStringLiteral("bannerColor"), accent_, 1, 7));
  c->addWidget(editorField(QStringLiteral("displayName"), name_, 1, kDisplayNameLimit));
  c->addWidget(editorField(QStringLiteral("pronouns"), pronouns_, 1, kPronounsLimit));
  c->addWidget(editorField(QStringLiteral("bio"), bio_, 3, kBioLimit));
  auto* row = new QHBoxLayout;
  row->setSpacing(editorM.gap);
  auto* avatar = new KButton(QStringLiteral("uploadAvatar"), [self] {
    if (self) detach(perform(self, [self] { return self->changePicture(false); }), "avatar");
  }, KButton::Options{std::nullopt, true});
  row->addWidget(avatar);
  auto* banner = new KButton(QStringLiteral("uploadBanner"), [self] {
    if (self) detach(perform(self, [self] { return self->changePicture(true); }), "banner");
  }, KButton::Options{std::nullopt, true});
  row->addWidget(banner);
  auto* save = new KButton(QStringLiteral("save"), [self] {
    if (self) detach(perform(self, [self] { return self->saveInline(); }, true), "profile save");
  });
  save->setObjectName(QStringLiteral("profile-inline-save"));
  inlineSave_ = save;
  row->addWidget(save);
  row->addStretch(1);
  c->addLayout(row);
  refreshEditorState();
  return form;
}

// Sends the draft and takes over the stored user as the new baseline. A second call while one is
// running does nothing, and neither does an invalid draft. An error is passed on to the caller
// after the buttons have been released.
QCoro::Task<void> ProfilePage::save() {
  if (saving_ || !valid()) co_return;
  QPointer<ProfilePage> self(this);
  // Raised before the first suspension, so a second click cannot start another request, and the
  // refresh disables both buttons.
  saving_ = true;
  refreshEditorState();
  // The body is fixed before the request starts; text typed during the wait is not part of it.
  const Json body = profileSaveBody(draft(), user_);
  std::optional<User> stored;
  try {
    QCoro::Task<std::optional<User>> saving = deps_.session.saveProfile(body);
    stored = co_await std::move(saving);
  } catch (...) {
    if (self) {
      // Without this the flag would stay up after a failure and block each further attempt.
      saving_ = false;
      refreshEditorState();
    }
    throw;
  }
  if (!self) co_return;
  saving_ = false;
  // The answer of another account was dropped by the session; this page
  // keeps what is typed.
  if (!stored) {
    refreshEditorState();
    co_return;
  }
  // Must come before reset, which fills the fields from user_.
  user_ = *stored;
  previewDecorations_.reset();
  reset();
}

// Puts the stored values back into the controllers and drops decorations that were only being
// tried. Used by the reset button and after a successful save. The rebuild is needed for the name
// style, whose highlight does not follow the controllers.
void ProfilePage::reset() {
  const ProfileDraft stored = ProfileDraft::of(user_);
  name_->setText(stored.name);
  bio_->setText(stored.bio);
  pronouns_->setText(stored.pronouns);
  accent_->setText(stored.accent);
  nameStyle_ = stored.nameStyle;
  previewDecorations_.reset();
  rebuild();
}

// Saves from the inline form. An error leaves through the coroutine before editing_ is touched, so
// the form stays open with what was typed; the same holds when no user comes back.
QCoro::Task<void> ProfilePage::saveInline() {
  QPointer<ProfilePage> self(this);
  const Json body = profileInlineSaveBody(draft(), user_);
  QCoro::Task<std::optional<User>> saving = deps_.session.saveProfile(body);
  const std::optional<User> stored = co_await std::move(saving);
  if (!self || !stored) co_return;
  user_ = *stored;
  editing_ = false;
  rebuild();
}

// Takes one picture through picking, checking, cropping and uploading, with a notice that follows
// the upload. The page may be destroyed during any of the waits, so self is tested before its
// members are used again. Cancelling the picker or the crop ends it silently; a file that does not
// pass throws an ApiError with a translated text.
QCoro::Task<void> ProfilePage::changePicture(bool banner) {
  QPointer<ProfilePage> self(this);
  // A copy, because the check below can fail after the page has gone and its error still needs a
  // translation.
  const auto t = deps_.texts.t;
  FilePicker* picker = deps_.filePicker ? deps_.filePicker : &DialogFilePicker::instance();
  QCoro::Task<QList<PickedFile>> picking = picker->pickFiles();
  const QList<PickedFile> files = co_await std::move(picking);
  if (files.isEmpty() || !self) co_return;
  // Only the first file counts, even if several were picked.
  const PickedFile file = files.first();
  // Refused before it is read: exactly 10 MiB passes.
  if (file.length > kProfileImageLimit)
    throw ApiError(QStringLiteral("profileImageSize"), t(QStringLiteral("profileImageSize")), 0);
  QByteArray bytes;
  if (file.bytes) {
    bytes = *file.bytes;
  } else {
    // Read away from the interface's thread, with the same size limit given to the reader as well.
    QCoro::Task<QByteArray> reading = readFileOffThread(file.path, kProfileImageLimit);
    bytes = co_await std::move(reading);
  }
  try {
    QCoro::Task<ProfileMedia> checking = ProfileMedia::prepare(bytes, banner);
    // The prepared result is not kept; this step only lets an unusable picture fail before the
    // crop view opens.
    co_await std::move(checking);
  } catch (const std::runtime_error& e) {
    // The exception's message is itself the key of a translated text and also becomes the code of
    // the error.
    const QString key = QString::fromStdString(e.what());
    throw ApiError(key, t(key), 0);
  }
  if (!self) co_return;
  QCoro::Task<std::optional<ProfileMedia>> cropping = cropProfileMedia(this, bytes, banner);
  const std::optional<ProfileMedia> media = co_await std::move(cropping);
  if (!media || !self) co_return;
  // Fetched while the page exists and used after the upload even if the page has gone, so the
  // clock has to outlive the page.
  Clock& clock = KivoraContext(this).clock();
  uploadNotice_ = t(QStringLiteral("uploadingProfileImage"));
  // A timer left from an earlier upload would otherwise replace this upload's notice with its own.
  if (reviewTimer_) clock.cancel(reviewTimer_);
  // If the upload takes longer than three seconds, the notice changes from uploading to being
  // reviewed. An earlier answer cancels this.
  reviewTimer_ = clock.singleShot(3000, [self, t] {
    if (!self) return;
    self->reviewTimer_ = 0;
    self->uploadNotice_ = t(QStringLiteral("profileImageReview"));
    self->rebuild();
  });
  // Kept apart from the member because a second upload may replace it. If this upload has timer 5
  // and a newer one 6, the end of this one cancels 5 and leaves 6 in reviewTimer_.
  const TimerId timer = reviewTimer_;
  rebuild();
  std::optional<Json> reply;
  try {
    QCoro::Task<std::optional<Json>> uploading =
        deps_.session.uploadProfileImage(banner, media->fileName, media->bytes);
    reply = co_await std::move(uploading);
  } catch (...) {
    // Cancelled before self is tested, since the timer must not run on even when the page is gone.
    clock.cancel(timer);
    if (self) {
      if (self->reviewTimer_ == timer) self->reviewTimer_ = 0;
      self->uploadNotice_.reset();
      self->rebuild();
    }
    throw;
  }
  clock.cancel(timer);
  if (!self) co_return;
  if (reviewTimer_ == timer) reviewTimer_ = 0;
  if (!reply) {
    // No reply means there is no result to report, so the uploading notice is taken away.
    uploadNotice_.reset();
    rebuild();
    co_return;
  }
  const UploadNotice notice = kivora::uploadNotice(*reply, deps_.texts.language ? deps_.texts.language() : QString());
  QString text = t(notice.key);
  // A reason from the service follows the translated text after a space; without one the text
  // stands alone.
  if (!notice.reason.isEmpty()) text += QLatin1Char(' ') + notice.reason;
  uploadNotice_ = text;
  // The page takes over the session's current user before rebuilding. The text controllers are
  // left alone, so unsaved typing is kept.
  if (deps_.session.user()) user_ = *deps_.session.user();
  rebuild();
}

}  // namespace kivora
