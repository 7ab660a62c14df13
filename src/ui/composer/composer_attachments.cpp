// The composer's files: chosen in the system's chooser, pasted from the
// clipboard or dropped on the conversation. Programs are refused, photos go
// through the photo editor where everyone may see them (and nowhere else),
// every other file is prepared and uploaded one after another, and each
// upload becomes a chip the next send refers to by id. Every await is
// followed by the composer's scope check, so a file picked for one account
// or channel never reaches another.
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "data/api_error.h"
#include "data/http_api.h"
#include "data/media_compression.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "model/permissions.h"
#include "model/records/attachment_sharing_policy.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/composer/attachment_rules.h"
#include "ui/composer/composer.h"
#include "ui/composer/composer_field.h"
#include "ui/composer/composer_metrics.h"
#include "ui/composer/photo_editor_hand_off.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/dialog_file_picker.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/perform.h"

namespace kivora {

namespace {

// This limit counts the chips already there, the other picked files and the photos together;
// receiveAttachments uses it to work out how many photos the editor may return.
constexpr int kMaxAttachments = 10;

QString attachmentId(const Json& attachment) { return stringAt(attachment, "id"); }

}  // namespace

QString Composer::text(const char* key) const { return deps_.texts.t(QString::fromLatin1(key)); }

// Runs a step from a button press, where nobody can await it: perform gets the action, and detach
// lets the task run on its own under the name in `what`.
void Composer::runPerform(std::function<QCoro::Task<void>(Composer&)> step, const char* what) {
  QPointer<Composer> self(this);
  KAction action = [self, step]() -> QCoro::Task<void> {
    // The composer may be gone by the time the action is called. The action must still return a
    // task, so it returns one that ends at once.
    if (!self) return []() -> QCoro::Task<void> { co_return; }();
    return step(*self);
  };
  detach(perform(this, std::move(action)), what);
}

// Builds four rows and leaves them hidden: chips, preparation line, photo banner and progress bar.
// rebuildChips fills and shows the first; updateIntake decides on the other three.
void Composer::buildIntakeViews(QVBoxLayout* column, int side) {
  chips_ = new QWidget(this);
  chips_->setObjectName(QStringLiteral("composer-chips"));
  auto* chipRow = new QHBoxLayout(chips_);
  chipRow->setContentsMargins(side, 2, side, 2);
  chipRow->setSpacing(int(kComposerMetrics.chipSpacing));
  // The stretch keeps the chips to the left and has to stay the last item, because rebuildChips
  // clears the row down to exactly one item and takes that one to be the stretch.
  chipRow->addStretch(1);
  chips_->hide();
  column->addWidget(chips_);

  optimizingLine_ = new QWidget(this);
  optimizingLine_->setObjectName(QStringLiteral("composer-optimizing"));
  {
    auto* line = new QHBoxLayout(optimizingLine_);
    line->setContentsMargins(side, 2, side, 2);
    optimizingText_ = new QLabel(optimizingLine_);
    // The line contains a file name, so plain text keeps markup in that name from being rendered.
    optimizingText_->setTextFormat(Qt::PlainText);
    setThemedTextColor(optimizingText_, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
    line->addWidget(optimizingText_, 1);
    // This handler is only the starting one; updateIntake replaces it each time, depending on
    // whether there is a preparation to cancel.
    optimizingCancel_ = new KButton(
        QStringLiteral("cancel"), [this] { cancelCompression(); }, KButton::Options{std::nullopt, true},
        optimizingLine_);
    optimizingCancel_->setObjectName(QStringLiteral("composer-optimizing-cancel"));
    line->addWidget(optimizingCancel_);
  }
  optimizingLine_->hide();
  column->addWidget(optimizingLine_);

  photoBanner_ = new QWidget(this);
  photoBanner_->setObjectName(QStringLiteral("composer-photo-banner"));
  {
    auto* line = new QHBoxLayout(photoBanner_);
    line->setContentsMargins(side, 2, side, 2);
    auto* label = new QLabel(text("photoEditorUploadFailed"), photoBanner_);
    label->setWordWrap(true);
    setThemedTextColor(label, [](const KivoraTheme& t) { return t.colors.error; });
    line->addWidget(label, 1);
    auto* retry = new KButton(
        QStringLiteral("retry"),
        [this] { runPerform([](Composer& c) { return c.retryPhotoMessage(); }, "photo retry"); }, photoBanner_);
    retry->setObjectName(QStringLiteral("composer-photo-retry"));
    line->addWidget(retry);
    auto* cancel = new KButton(
        QStringLiteral("cancel"),
        [this] {
          // What was uploaded so far stays as chips.
          pendingPhotos_.reset();
          updateControls();
        },
        KButton::Options{std::nullopt, true}, photoBanner_);
    cancel->setObjectName(QStringLiteral("composer-photo-cancel"));
    line->addWidget(cancel);
  }
  photoBanner_->hide();
  column->addWidget(photoBanner_);

  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("composer-upload-progress"));
  progress_->setTextVisible(false);
  progress_->setFixedHeight(int(kComposerMetrics.progressHeight));
  progress_->setRange(0, 100);
  progress_->hide();
  column->addWidget(progress_);
}

// Throws away the chip widgets and builds them again from attachments_, so whoever changes that
// list or pendingPhotos_ has to call this for the row to follow.
void Composer::rebuildChips() {
  // The cast relies on buildIntakeViews having given chips_ a QHBoxLayout; a change of layout
  // there has to be made here too.
  auto* row = static_cast<QHBoxLayout*>(chips_->layout());
  while (row->count() > 1) {
    QLayoutItem* item = row->takeAt(0);
    if (QWidget* w = item->widget()) {
      // The old chip is hidden at once because deleteLater leaves it alive until the event loop
      // runs. It can't be deleted directly: this method also runs from the press handler of a
      // chip's own delete control.
      w->hide();
      w->deleteLater();
    }
    // takeAt hands over the layout item but not its widget, so the item is deleted separately.
    delete item;
  }
  for (qsizetype i = 0; i < attachments_.size(); ++i) {
    const Json& a = attachments_[i];
    auto* chip = new QWidget(chips_);
    chip->setObjectName(QStringLiteral("composer-chip"));
    // The selector names the chip itself, which keeps the background and radius off the label and
    // icons inside it.
    setThemedStyleSheet(chip, [](const KivoraTheme& t) {
      return QStringLiteral("#composer-chip { background: %1; border-radius: %2px; }")
          .arg(t.colors.surfaceContainerHigh.name())
          .arg(int(kComposerMetrics.chipRadius));
    });
    chip->setAttribute(Qt::WA_StyledBackground, true);
    auto* line = new QHBoxLayout(chip);
    line->setContentsMargins(6, 2, 2, 2);
    line->setSpacing(4);
    auto* glyph = new KIcon(lineIcon(KLineGlyph::attach), QString(), nullptr, chip);
    glyph->setFocusPolicy(Qt::NoFocus);
    line->addWidget(glyph);
    auto* name = new QLabel(stringAt(a, "filename"), chip);
    name->setObjectName(QStringLiteral("composer-chip-name"));
    name->setTextFormat(Qt::PlainText);
    line->addWidget(name);
    // Chips have no delete control while photos are pending, because retryPhotoMessage recognises
    // a finished upload by attachments_ having grown. With two chips, deleting one during an
    // upload would leave two afterwards, and the upload would look failed.
    if (!pendingPhotos_) {
      // The handler keeps the id and not the index, since indexes shift when an earlier attachment
      // is removed.
      const QString id = attachmentId(a);
      auto* remove = new KIcon(
          lineIcon(KLineGlyph::close), QStringLiteral("delete"),
          [this, id] {
            // Only the chip goes; nothing is sent to the service.
            for (qsizetype j = 0; j < attachments_.size(); ++j)
              if (attachmentId(attachments_[j]) == id) {
                attachments_.removeAt(j);
                break;
              }
            rebuildChips();
          },
          chip);
      remove->setObjectName(QStringLiteral("composer-chip-delete"));
      line->addWidget(remove);
    }
    // Inserting at i places the chip before the stretch: with two attachments the row ends up as
    // chip 0, chip 1, stretch.
    row->insertWidget(int(i), chip);
  }
  chips_->setVisible(!attachments_.isEmpty());
}

// Derives the visible state of the preparation line, photo banner and progress bar from the fields
// alone, so it can be called after any change to them.
void Composer::updateIntake() {
  if (!optimizingLine_) return;
  optimizingLine_->setVisible(optimizingName_.has_value());
  if (optimizingName_) {
    QString line = text("optimizingMedia") + QLatin1Char(' ') + *optimizingName_;
    // Progress is a fraction of one: 0.427 is shown as 43%.
    if (optimizingProgress_)
      line += QLatin1Char(' ') + QString::number(qRound(*optimizingProgress_ * 100)) + QLatin1Char('%');
    optimizingText_->setText(line);
  }
  // An empty function takes the action off the button once upload has dropped the cancel flag, as
  // the request itself can't be stopped.
  optimizingCancel_->setOnPressed(compressionCancel_ ? std::function<void()>([this] { cancelCompression(); })
                                                     : std::function<void()>());
  // The banner waits until no upload runs, so pending photos show it only after an attempt has
  // stopped, not between the start and end of one file.
  photoBanner_->setVisible(pendingPhotos_.has_value() && !uploading_);
  progress_->setVisible(uploading_);
  // A fixed bar is used when a real fraction is known, or when animations are off, where it stands
  // at 0 if there is no fraction.
  const bool determinate =
      KMotion::animationsDisabled(this) || (optimizingName_.has_value() && optimizingProgress_.has_value());
  if (determinate) {
    progress_->setRange(0, 100);
    progress_->setValue(qRound(optimizingProgress_.value_or(0) * 100));
  } else {
    // A range of 0 to 0 puts QProgressBar into its moving busy form.
    progress_->setRange(0, 0);
  }
}

// Only sets the flag. upload looks at it after reading and again after compressing, so a step
// already running finishes first and its result is then dropped.
void Composer::cancelCompression() {
  if (compressionCancel_) *compressionCancel_ = true;
}

bool Composer::isPublicPhotoChannel() const {
  // The namespace is required: inside the class the plain name finds this member, which takes no
  // arguments and hides the free function.
  return kivora::isPublicPhotoChannel(deps_.navigation.channel(), deps_.navigation.guild());
}

// Decides whether a file goes to the photo editor or is uploaded as an ordinary file. A moving
// WebP counts as ordinary; a WebP shorter than the header length counts as editable without being
// read.
bool Composer::editablePhoto(const PickedFile& file) const {
  if (!podeEditarFoto(file.name, file.mimeType)) return false;
  if (!isWebpFile(file.name, file.mimeType)) return true;
  if (file.length < kWebpHeaderBytes) return true;
  // Enough of the file to tell a moving picture from a still one.
  const QByteArray head = file.bytes ? file.bytes->left(kWebpHeaderBytes) : readFileHead(file.path, kWebpHeaderBytes);
  return !webpAnimated(head);
}

QCoro::Task<void> Composer::chooseFiles() {
  FilePicker* picker = deps_.filePicker ? deps_.filePicker : &DialogFilePicker::instance();
  FilesPicker pick = [picker]() { return picker->pickFiles(); };
  QCoro::Task<void> receiving = receiveAttachments(std::move(pick));
  co_await std::move(receiving);
}

// Wraps the clipboard as a picker, so a pasted picture passes the same checks as chosen files. An
// empty clipboard gives an empty list, which ends receiveAttachments quietly.
QCoro::Task<void> Composer::pasteImage() {
  QPointer<DesktopArea> desktop(&deps_.desktop);
  FilesPicker pick = [desktop]() -> QCoro::Task<QList<PickedFile>> {
    // The inner coroutine takes the pointer as a parameter because parameters are copied into the
    // coroutine's frame, while a lambda's captures live in the lambda object and may be gone when
    // the coroutine resumes.
    return [](QPointer<DesktopArea> d) -> QCoro::Task<QList<PickedFile>> {
      QList<PickedFile> files;
      if (!d) co_return files;
      QCoro::Task<QByteArray> reading = d->clipboardPng();
      const QByteArray png = co_await std::move(reading);
      if (png.isEmpty()) co_return files;
      PickedFile file;
      file.name = QStringLiteral("clipboard.png");
      file.mimeType = QStringLiteral("image/png");
      file.length = png.size();
      file.bytes = png;
      files.append(std::move(file));
      co_return files;
    }(desktop);
  };
  QCoro::Task<void> receiving = receiveAttachments(std::move(pick));
  co_await std::move(receiving);
}

QCoro::Task<void> Composer::receiveDropped(QList<PickedFile> files) {
  FilesPicker pick = [files]() -> QCoro::Task<QList<PickedFile>> {
    // The list is passed as a parameter for the same reason as in pasteImage: the coroutine must
    // not depend on the lambda's captures.
    return [](QList<PickedFile> f) -> QCoro::Task<QList<PickedFile>> { co_return f; }(files);
  };
  QCoro::Task<void> receiving = receiveAttachments(std::move(pick));
  co_await std::move(receiving);
}

// The common path for chosen, pasted and dropped files. It refuses programs, splits off editable
// photos, and then either gathers everything into one pending photo message or uploads the other
// files as chips and reports at the end why the photos were refused.
QCoro::Task<void> Composer::receiveAttachments(FilesPicker picker) {
  if (receiving_ || uploading_ || sending_ || pendingPhotos_) co_return;
  QPointer<Composer> self(this);
  // Taken before the picker opens, so the later checks compare with the account and channel in
  // which the user started choosing.
  const ChatComposerScope scope = this->scope();
  if (!sameComposer(scope)) co_return;
  receiving_ = true;
  // Clears the flag on each way out, including exceptions. The pointer is guarded because the
  // composer can be destroyed during an await. The flag stays set through the uploads started here
  // too.
  struct Clear {
    QPointer<Composer> c;
    ~Clear() {
      if (c) c->receiving_ = false;
    }
  } clear{self};

  QCoro::Task<QList<PickedFile>> picking = picker();
  const QList<PickedFile> picked = co_await std::move(picking);
  if (!self || !self->sameComposer(scope) || picked.isEmpty()) co_return;

  QList<PickedFile> photos;
  QList<PickedFile> others;
  // The whole batch is checked before anything is uploaded, so one program among five files
  // refuses all five. The path is checked besides the name because the two can differ.
  for (const PickedFile& file : picked)
    if (executableAttachmentName(file.name) || (!file.path.isEmpty() && executableAttachmentName(file.path)))
      throw ApiErrorDisplay(text("executableBlocked"));
  for (const PickedFile& file : picked) (editablePhoto(file) ? photos : others).append(file);

  // A refusal of the photos is kept and not thrown here, so that the other files are still
  // uploaded. With one photo and two other files in a private channel, both files become chips
  // first and the message follows.
  std::optional<QString> refusal;
  bool editorAllowed = false;
  Json policyReply;
  if (!photos.isEmpty()) {
    // The channel and permissions are checked locally first; the service is asked only when both
    // allow the editor.
    if (!isPublicPhotoChannel()) {
      refusal = QStringLiteral("photoEditorPrivate");
    } else if (!(deps_.community.can(Permissions::kSend) && deps_.community.can(Permissions::kAttach))) {
      refusal = QStringLiteral("noPermission");
    } else {
      if (sending_ || uploading_ || failedDraft_) co_return;
      const QueryMap query = {{QStringLiteral("channel_id"), deps_.navigation.channelId()}};
      QCoro::Task<Json> asking =
          deps_.api.request(QStringLiteral("GET"), QStringLiteral("/attachments/policy"), std::nullopt, query);
      policyReply = co_await std::move(asking);
      if (!self) co_return;
      switch (photoEditorAnswer(policyReply)) {
        case PhotoEditorAnswer::allowed:
          editorAllowed = true;
          break;
        case PhotoEditorAnswer::refused:
          refusal = QStringLiteral("photoEditorPrivate");
          break;
        case PhotoEditorAnswer::unavailable:
          refusal = QStringLiteral("photoEditorUnavailable");
          break;
      }
    }
  }
  // The policy request was an await, so the scope and the busy flags may have changed since the
  // checks above.
  if (!self || !self->sameComposer(scope) || self->sending_ || self->uploading_) co_return;

  if (editorAllowed) {
    if (failedDraft_) co_return;
    const AttachmentSharingPolicy policy = AttachmentSharingPolicy::fromJson(policyReply);
    // With 3 chips and 2 other files the room is 10 - 3 - 2 = 5, so 6 photos are refused. The
    // result can be zero or negative, and then any photo is too many.
    const int room = kMaxAttachments - int(attachments_.size()) - int(others.size());
    if (photos.size() > room) throw ApiErrorDisplay(text("photoEditorTooMany"));
    // The text, reply and chips are noted before the editor opens. If any of them differs when it
    // closes, the edited photos are dropped, because the message they were meant for has changed.
    const QString textBefore = field_->text();
    const std::optional<Message> replyBefore = replyTo_;
    const QList<Json> attachmentsBefore = attachments_;
    PhotoEditorHandOff* editor = deps_.photoEditor ? deps_.photoEditor : &PhotoReviewHandOff::instance();
    PhotoEditorRequest request{photos, textBefore, policy.byteLimit, 4000, room};
    QCoro::Task<std::optional<PhotoEditorResult>> editing = editor->abrirEditorDeFotos(this, std::move(request));
    const std::optional<PhotoEditorResult> edited = co_await std::move(editing);
    if (!self || !edited || !self->sameComposer(scope)) co_return;
    // Replies are compared by message id; two missing replies count as equal.
    const auto sameReply = [&](const std::optional<Message>& a, const std::optional<Message>& b) {
      return a.has_value() == b.has_value() && (!a || a->id() == b->id());
    };
    if (self->field_->text() != textBefore || !sameReply(self->replyTo_, replyBefore) ||
        self->attachments_ != attachmentsBefore || self->sending_ || self->uploading_ || self->failedDraft_)
      co_return;
    // The channel may have stopped being public while the editor was open, so this is asked again
    // before the photos are queued.
    if (!self->isPublicPhotoChannel()) throw ApiErrorDisplay(text("photoEditorPrivate"));
    PhotoMessage message;
    message.scope = scope;
    message.text = textBefore;
    message.caption = edited->caption;
    message.replyTo = replyBefore;
    // Edited photos go first with their hd choice. The other files follow with no choice, which
    // makes upload treat them as ordinary files that may be compressed.
    for (const EditedPhoto& p : edited->photos) message.items.append({p.file, p.hd});
    for (const PickedFile& f : others) message.items.append({f, std::nullopt});
    // A new number for each message lets retryPhotoMessage notice, after an await, that the
    // pending message is no longer the one it started with.
    message.serial = ++self->photoSerial_;
    self->pendingPhotos_ = std::move(message);
    self->updateControls();
    // The first attempt and a later press of retry take the same path; if an upload fails,
    // pendingPhotos_ remains for the banner.
    QCoro::Task<void> sending = self->retryPhotoMessage();
    co_await std::move(sending);
    co_return;
  }

  // Editable photos are never uploaded outside the photo editor.
  for (const PickedFile& file : others) {
    // Checked before each file, so changing channel after the first of three files leaves the
    // other two unsent. An exception from upload also ends the loop, and the chips made so far
    // remain.
    if (!self || !self->sameComposer(scope)) co_return;
    QCoro::Task<void> uploading = self->upload(file);
    co_await std::move(uploading);
  }
  if (refusal && self && self->sameComposer(scope)) throw ApiErrorDisplay(self->text(refusal->toLatin1().constData()));
}

// Takes one file through policy, size check, reading, compression and request, and adds a chip on
// success. A quiet return adds no chip, and retryPhotoMessage depends on that. A set `photoHd`
// marks a photo from the editor, which skips compression and has stricter channel and permission
// checks.
QCoro::Task<void> Composer::upload(PickedFile file, std::optional<bool> photoHd) {
  if (deps_.navigation.channelId().isEmpty() || uploading_ || !sameComposer(scope())) co_return;
  // Repeated here because files also arrive from the photo editor, after the check in
  // receiveAttachments.
  if (executableAttachmentName(file.name)) throw ApiErrorDisplay(text("executableBlocked"));
  if (!deps_.community.can(Permissions::kAttach)) throw ApiErrorDisplay(text("noPermission"));
  if (photoHd && !isPublicPhotoChannel()) throw ApiErrorDisplay(text("photoEditorPrivate"));
  QPointer<Composer> self(this);
  const std::optional<User>& user = deps_.session.user();
  // The user id and channel id are copied before the first await, so the request names the user
  // and channel the upload began with, whatever is open later.
  const QString userId = user ? user->id() : QString();
  const ChatComposerScope scope = this->scope();
  const QString channelId = deps_.navigation.channelId();

  QCoro::Task<Json> asking = deps_.api.request(QStringLiteral("GET"), QStringLiteral("/attachments/policy"));
  const Json reply = co_await std::move(asking);
  if (!self || !self->sameComposer(scope)) co_return;
  const AttachmentSharingPolicy policy = AttachmentSharingPolicy::fromJson(reply);
  // Bytes in memory give the true size; the stated length counts only for a file still on disk.
  const qint64 length = file.bytes ? qint64(file.bytes->size()) : file.length;
  const QString sizeMessage = attachmentSizeMessage(text("attach"), policy.byteLimit);

  // Refused before a byte is read: empty, or larger than the limit unless a
  // real compressor can bring an image down (a GIF it cannot).
  if (length < 1) throw ApiErrorDisplay(sizeMessage);
  // An edited photo over the limit is refused at once, since it won't be compressed. Another image
  // may pass here while too large and is measured again after compression.
  if (length > policy.byteLimit &&
      !(!photoHd && oversizedFileMayShrink(file.name, length, policy.byteLimit, deps_.api.mediaCompressorShrinks())))
    throw ApiErrorDisplay(sizeMessage);

  showKToast(
      this,
      policy.retentionDays
          ? text("attachmentExpiryNotice").replace(QStringLiteral("{days}"), QString::number(*policy.retentionDays))
          : text("sharingLegacyNotice"));

  // The flag is shared: the cancel button reaches it through compressionCancel_, while this
  // coroutine keeps its own copy that stays valid after that field is reset or the composer is
  // gone.
  auto cancel = std::make_shared<bool>(false);
  uploading_ = true;
  compressionCancel_ = cancel;
  optimizingName_ = file.name;
  optimizingProgress_.reset();
  updateControls();

  // Undoes the busy state on return, cancel and exception alike. With uploading_ false again,
  // updateIntake can show the photo banner for whatever is still pending.
  struct Clear {
    QPointer<Composer> c;
    ~Clear() {
      if (!c) return;
      c->uploading_ = false;
      c->compressionCancel_.reset();
      c->optimizingName_.reset();
      c->optimizingProgress_.reset();
      c->updateControls();
    }
  } clear{self};

  try {
    QByteArray bytes;
    QString name = file.name;
    if (file.bytes) {
      bytes = *file.bytes;
    } else {
      // Read with room for what a compressor may bring under the limit.
      QCoro::Task<QByteArray> reading = readFileOffThread(file.path, 4 * policy.byteLimit);
      // With a limit of 10 MB the reader is given 40 MB as its bound.
      bytes = co_await std::move(reading);
    }
    if (!self || *cancel) co_return;
    if (!photoHd && compressibleImage(name)) {
      // The function is held in a local so that it lives until the compression it started has
      // finished.
      MediaCompressor compress = self->deps_.api.mediaCompressor();
      CompressMediaRequest request{std::move(bytes), name, QStringLiteral("attachment")};
      QCoro::Task<CompressedMedia> compressing = compress(std::move(request));
      CompressedMedia out = co_await std::move(compressing);
      if (!self || *cancel) co_return;
      bytes = std::move(out.bytes);
      // The compressor may return another file name; that name is used for both the request and
      // the chip.
      name = std::move(out.fileName);
    }
    // This is the check on the real bytes: compression may not have been enough, and a file on
    // disk may differ from the length noted when it was picked.
    if (bytes.size() < 1 || bytes.size() > policy.byteLimit) throw ApiErrorDisplay(sizeMessage);

    // The upload itself cannot be cancelled.
    self->optimizingName_.reset();
    self->compressionCancel_.reset();
    self->updateIntake();
    // The last scope check before the bytes leave; reading and compressing may have taken long
    // enough for the user to move on.
    if (!self->sameComposer(scope)) co_return;
    // Permissions are read again for the same reason. An edited photo also needs the right to
    // send, because it is uploaded to be sent straight away.
    if (!self->deps_.community.can(Permissions::kAttach) || (photoHd && !self->deps_.community.can(Permissions::kSend)))
      throw ApiErrorDisplay(self->text("noPermission"));
    if (photoHd && !self->isPublicPhotoChannel()) throw ApiErrorDisplay(self->text("photoEditorPrivate"));

    Json fields = {{"expected_user_id", userId.toStdString()}};
    if (photoHd) fields["photo_editor"] = *photoHd ? "hd" : "standard";
    QCoro::Task<Json> sending =
        self->deps_.api.upload(apiPath({QStringLiteral("channels"), channelId, QStringLiteral("attachments")}), name,
                               std::move(bytes), std::move(fields));
    Json uploaded = co_await std::move(sending);
    // If the user moved on during the request, the reply is dropped and no chip appears in the
    // other conversation.
    if (!self || !self->sameComposer(scope)) co_return;
    // For an edited photo, a rejected reply or one without an id counts as a failure. The
    // exception leaves the photo in pendingPhotos_, so it can be tried again.
    if (photoHd && (stringAt(uploaded, "moderation") == QLatin1String("rejected") || attachmentId(uploaded).isEmpty()))
      throw ApiErrorDisplay(self->text("photoEditorUploadFailed"));
    self->attachments_.append(attachmentChip(std::move(uploaded), name));
    self->rebuildChips();
  } catch (const ApiError& e) {
    // The service can refuse the photo even though the local check passed. Its code becomes the
    // composer's own message, or nothing if the user has moved on; other errors go to the caller
    // unchanged.
    if (photoHd && e.code() == QLatin1String("photo_editor_private")) {
      if (self && self->sameComposer(scope)) throw ApiErrorDisplay(self->text("photoEditorPrivate"));
      co_return;
    }
    throw;
  }
}

// Uploads the pending items in order and then sends them as one message. An item leaves the list
// only after its upload succeeded: if the second of three fails, the first stays as a chip and a
// retry begins with the second.
QCoro::Task<void> Composer::retryPhotoMessage() {
  if (!pendingPhotos_ || uploading_ || sending_) co_return;
  QPointer<Composer> self(this);
  // Photos queued for another scope are discarded, not uploaded here.
  if (!sameComposer(pendingPhotos_->scope)) {
    pendingPhotos_.reset();
    updateControls();
    co_return;
  }
  const quint64 serial = pendingPhotos_->serial;
  const ChatComposerScope scope = pendingPhotos_->scope;
  while (self && self->pendingPhotos_ && !self->pendingPhotos_->items.isEmpty()) {
    const qsizetype before = self->attachments_.size();
    // The item is copied, because the cancel button can reset pendingPhotos_ while the upload is
    // awaited.
    const auto [file, hd] = self->pendingPhotos_->items.first();
    QCoro::Task<void> uploading = self->upload(file, hd);
    co_await std::move(uploading);
    // An unchanged number of chips means upload returned without a result, for example after a
    // cancel. A different serial means another photo message has taken this one's place.
    if (!self || !self->sameComposer(scope) || !self->pendingPhotos_ || self->pendingPhotos_->serial != serial ||
        self->attachments_.size() <= before) {
      if (self) self->updateControls();
      co_return;
    }
    self->pendingPhotos_->items.removeFirst();
  }
  if (!self || !self->pendingPhotos_) co_return;
  // Copied out before the reset, because the text, reply and caption are still needed below.
  const PhotoMessage message = *self->pendingPhotos_;
  self->pendingPhotos_.reset();
  // Rebuilt after pendingPhotos_ is cleared, so the chips get their delete controls back in case
  // the send below doesn't happen.
  self->rebuildChips();
  self->updateControls();
  const bool sameReply = self->replyTo_.has_value() == message.replyTo.has_value() &&
                         (!message.replyTo || self->replyTo_->id() == message.replyTo->id());
  // If the user changed the text or the reply during the uploads, nothing is sent by itself; the
  // uploaded files stay as chips for the next send.
  if (self->field_->text() != message.text || !sameReply) co_return;
  if (!(self->deps_.community.can(Permissions::kSend) && self->deps_.community.can(Permissions::kAttach)))
    throw ApiErrorDisplay(self->text("noPermission"));
  QCoro::Task<void> sending = self->send(message.caption);
  co_await std::move(sending);
}

}  // namespace kivora
