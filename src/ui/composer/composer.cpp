/*
 * Builds the message entry column and carries a typed message to the messages area, and back again
 * when it is not accepted. Text changes save a session draft and rebuild the suggestions. A send
 * packs text, reply and attachments into one JSON draft, clears the inputs and passes the draft to
 * submitDraft, which can drop it as sent, merge it back into the field, or keep it as failedDraft_
 * behind the banner. The account, channel and draft generation taken at construction tie saved
 * text to one conversation. After a change of the sending, upload, photo or failure state,
 * updateControls must run to bring the buttons in step.
 */
#include "ui/composer/composer.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "data/api_error.h"
#include "model/async/detach.h"
#include "model/permissions.h"
#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/composer/composer_field.h"
#include "ui/composer/composer_metrics.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/perform.h"
#include "platform/voice_note_recorder.h"

namespace kivora {

namespace {

QString draftText(const Json& draft, const char* key) { return stringAt(draft, key); }

// A library draft is told by a non-null "library_id". Its content is not put back into the text
// field when the send is refused.
bool isLibraryDraft(const Json& draft) { return !kivora::field(draft, "library_id").is_null(); }

QStringList draftAttachmentIds(const Json& draft) {
  QStringList ids;
  for (const Json& id : kivora::field(draft, "attachment_ids")) ids << string(id);
  return ids;
}

// Keeps "absent" apart from "empty": a missing key, a null or a non-string gives no value, while
// "" stays an empty text. The "reply_to" null written by send therefore becomes no reply.
std::optional<QString> draftOptionalText(const Json& draft, const char* key) {
  const Json& value = kivora::field(draft, key);
  if (!value.is_string()) return std::nullopt;
  return string(value);
}

// Leaves the session draft of the composer's channel holding what the
// field will hold once the refused text is back: the refused text, then
// whatever was typed since.
void keepRefusedText(QPointer<MessagesArea> messages, const QString& account, const QString& channel, qint64 generation,
                     const QString& refused, const QString& current) {
  // The area is held by a guarded pointer because this runs after a wait, when it may be gone.
  // With no refused text there is nothing to add to the saved draft.
  if (!messages || refused.isEmpty()) return;
  messages->saveDraft(account, channel, restoredComposerText(refused, current), generation);
}

}  // namespace

Composer::Composer(ChatDeps deps, bool compact, bool narrow, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), compact_(compact), narrow_(narrow) {
  setObjectName(QStringLiteral("composer-column"));
  {
    const std::optional<User>& user = deps_.session.user();
    // These three values are the conversation the field's text belongs to. Saving uses them
    // instead of the current navigation, so text cannot land under a channel opened later.
    draftAccount_ = user ? user->id() : QString();
    draftChannel_ = deps_.navigation.channelId();
    draftGeneration_ = deps_.messages.drafts().generation();
  }
  const int side = int(sideMargin());

  banner_ = new QWidget(this);
  banner_->setObjectName(QStringLiteral("failed-draft"));
  {
    auto* line = new QHBoxLayout(banner_);
    const int pad = int(kComposerMetrics.bannerPadding);
    line->setContentsMargins(side, pad, side, pad);
    auto* glyph = new KIcon(lineIcon(KLineGlyph::info), QString(), nullptr, banner_);
    // The icon is decoration without an action, so it is kept out of the keyboard's focus order.
    glyph->setFocusPolicy(Qt::NoFocus);
    line->addWidget(glyph);
    bannerText_ = new QLabel(banner_);
    bannerText_->setObjectName(QStringLiteral("failed-draft-text"));
    bannerText_->setWordWrap(true);
    setThemedTextColor(bannerText_, [](const KivoraTheme& t) { return t.colors.error; });
    line->addWidget(bannerText_, 1);
    retry_ = new KButton(
        QStringLiteral("retry"), [this] { retryFailed(); }, KButton::Options{std::nullopt, true}, banner_);
    retry_->setObjectName(QStringLiteral("failed-draft-retry"));
    line->addWidget(retry_);
    copy_ = new KIcon(
        lineIcon(KLineGlyph::copy), QStringLiteral("copy"),
        [this] {
          if (failedDraft_) QApplication::clipboard()->setText(draftText(*failedDraft_, "content"));
        },
        banner_);
    copy_->setObjectName(QStringLiteral("failed-draft-copy"));
    line->addWidget(copy_);
    edit_ = new KIcon(
        lineIcon(KLineGlyph::edit), QStringLiteral("edit"), [this] { editFailed(); }, banner_);
    edit_->setObjectName(QStringLiteral("failed-draft-edit"));
    line->addWidget(edit_);
    delete_ = new KIcon(
        lineIcon(KLineGlyph::trash), QStringLiteral("delete"),
        [this] {
          // Dropping the failed draft can make idle() true again, so the controls are updated
          // along with the banner to make sending possible.
          failedDraft_.reset();
          updateBanner();
          updateControls();
        },
        banner_);
    delete_->setObjectName(QStringLiteral("failed-draft-delete"));
    line->addWidget(delete_);
  }
  banner_->hide();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  replyBar_ = new QWidget(this);
  replyBar_->setObjectName(QStringLiteral("reply-bar"));
  {
    auto* line = new QHBoxLayout(replyBar_);
    line->setContentsMargins(side, 2, side, 2);
    auto* glyph = new KIcon(lineIcon(KLineGlyph::forward), QString(), nullptr, replyBar_);
    glyph->setFocusPolicy(Qt::NoFocus);
    line->addWidget(glyph);
    replyLabel_ = new QLabel(replyBar_);
    // The label shows another user's name; plain text keeps markup in that name from being
    // rendered.
    replyLabel_->setTextFormat(Qt::PlainText);
    line->addWidget(replyLabel_, 1);
    auto* cancel = new KIcon(
        lineIcon(KLineGlyph::close), QStringLiteral("cancel"), [this] { setReplyTo(std::nullopt); }, replyBar_);
    cancel->setObjectName(QStringLiteral("reply-cancel"));
    line->addWidget(cancel);
  }
  replyBar_->hide();
  column->addWidget(replyBar_);

  suggestionList_ = new QWidget(this);
  suggestionList_->setObjectName(QStringLiteral("composer-suggestions"));
  suggestionRows_ = new QVBoxLayout(suggestionList_);
  suggestionRows_->setContentsMargins(side, 0, side, 0);
  suggestionRows_->setSpacing(0);
  suggestionList_->hide();
  column->addWidget(suggestionList_);

  buildIntakeViews(column, side);

  row_ = new QWidget(this);
  row_->setObjectName(QStringLiteral("composer-row"));
  auto* line = new QHBoxLayout(row_);
  line->setContentsMargins(side, int(kComposerMetrics.rowTop), side, int(kComposerMetrics.rowBottom));
  line->setSpacing(int(kComposerMetrics.rowSpacing));
  // Created without a press action, as is the send icon below; the refresh that ends the
  // constructor runs updateControls, which sets both.
  attachControl_ = new KIcon(lineIcon(KLineGlyph::addCircle), QStringLiteral("attach"), nullptr, row_);
  attachControl_->setObjectName(QStringLiteral("composer-add"));
  line->addWidget(attachControl_);
  field_ = new ComposerField(row_);
  line->addWidget(field_, 1);
  buildLibraryControls(line);
  buildRecordControl(line);
  sendControl_ = new KIcon(lineIcon(KLineGlyph::send), QStringLiteral("send"), nullptr, row_);
  sendControl_->setObjectName(QStringLiteral("composer-send"));
  line->addWidget(sendControl_);
  column->addWidget(row_);

  // The saved draft is loaded before textChanged is connected, so loading it does not save it
  // again. The suggestions for it come from the refresh at the end.
  field_->setText(deps_.messages.drafts().read(draftAccount_, draftChannel_));
  connect(field_, &QPlainTextEdit::textChanged, this, [this] {
    saveTextDraft();
    rebuildSuggestions();
  });
  // Typing is reported from this signal and not from textChanged, which also fires when the
  // program sets the text, as in a restored draft or a chosen suggestion.
  connect(field_, &ComposerField::edited, this, [this] { userEdited(); });
  connect(field_, &ComposerField::sendRequested, this, [this] { runSend(); });
  // The text on the clipboard is pasted by the field as usual; a picture
  // beside it becomes an attachment.
  connect(field_, &ComposerField::pasteRequested, this,
          [this] { runPerform([](Composer& c) { return c.pasteImage(); }, "paste image"); });

  refresh();
}

Composer::~Composer() {
  // A recording never outlives its conversation.
  ++recordSession_;
  // The timers are registered with the context's clock, so they are cancelled there by id before
  // the recorder is released; an id of zero means none is pending.
  recordWanted_ = false;
  Clock& clock = KivoraContext(this).clock();
  if (recordTimer_) clock.cancel(recordTimer_);
  if (holdTimer_) clock.cancel(holdTimer_);
  if (recorder_) recorder_->release();
}

double Composer::sideMargin() const {
  return compact_ || narrow_ ? kComposerMetrics.tightSideMargin : kComposerMetrics.sideMargin;
}

// Applies the new width without a full refresh. The top and bottom margins are read back and kept,
// since they differ between rows. Each widget in the list must already have a layout, because it
// is used unchecked.
void Composer::setNarrow(bool narrow) {
  if (narrow_ == narrow) return;
  narrow_ = narrow;
  const bool wide = desktopPopovers(this) && !compact_ && !narrow_;
  if (gif_) gif_->setVisible(wide);
  if (sticker_) sticker_->setVisible(wide);
  const int side = int(sideMargin());
  for (QWidget* w : {banner_, replyBar_, suggestionList_, row_, chips_, optimizingLine_, photoBanner_}) {
    const QMargins m = w->layout()->contentsMargins();
    w->layout()->setContentsMargins(side, m.top(), side, m.bottom());
  }
}

// The gate for a new send. A failed draft closes it too, so the user has to retry, edit or delete
// that message first, and failedDraft_ never has to hold two.
bool Composer::idle() const { return !sending_ && !uploading_ && !pendingPhotos_ && !failedDraft_; }

bool Composer::dmClosed() const {
  const std::optional<Channel> channel = deps_.navigation.channel();
  return channel && channel->dmSendCode().has_value();
}

ChatComposerScope Composer::scope() const { return deps_.navigation.chatComposerScope(); }

// True only while account, channel, draft generation and navigation scope are all unchanged.
// submitDraft uses it for drafts with "expected_user_id", before sending and again after the wait.
bool Composer::sameComposer(const ChatComposerScope& scope) const {
  const std::optional<User>& user = deps_.session.user();
  if ((user ? user->id() : QString()) != draftAccount_) return false;
  if (deps_.navigation.channelId() != draftChannel_) return false;
  if (deps_.messages.drafts().generation() != draftGeneration_) return false;
  return deps_.navigation.chatComposerScope() == scope;
}

void Composer::saveTextDraft() {
  const std::optional<User>& user = deps_.session.user();
  // When the session has ended or moved to another account, the text is not saved, so one person's
  // words do not end up in a draft written during another's session.
  if (!user || user->id() != draftAccount_) return;
  deps_.messages.saveDraft(draftAccount_, draftChannel_, field_->text(), draftGeneration_);
}

void Composer::userEdited() { deps_.community.typing(); }

// Passing no message cancels the reply and hides the bar; the old label text stays but is not
// visible. Focus returns to the field in both cases.
void Composer::setReplyTo(std::optional<Message> message) {
  replyTo_ = std::move(message);
  replyBar_->setVisible(replyTo_.has_value());
  if (replyTo_)
    replyLabel_->setText(deps_.texts.t(QStringLiteral("replyingTo")) + QLatin1Char(' ') + replyTo_->author().name());
  field_->setFocus();
}

QList<Suggestion> Composer::suggestions() const {
  const std::optional<Guild> guild = deps_.navigation.guild();
  static const std::vector<Json> none;
  const QList<Channel> channels = guild ? guild->channels() : QList<Channel>();
  return composerSuggestions(field_->text(), guild ? deps_.community.members() : none, channels);
}

// Runs on each text change, so an unchanged list returns early and keeps its tiles. A closed
// direct message counts as having no suggestions, which also clears tiles shown before it closed.
void Composer::rebuildSuggestions() {
  const QList<Suggestion> next = dmClosed() ? QList<Suggestion>() : suggestions();
  if (next == shownSuggestions_) return;
  shownSuggestions_ = next;
  // takeAt hands over the layout item but does not delete the widget it refers to, so both are
  // deleted here; otherwise the old tiles would stay as children of the list.
  while (QLayoutItem* item = suggestionRows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const Suggestion& s : shownSuggestions_) {
    auto* tile = new QPushButton(s.label, suggestionList_);
    tile->setObjectName(QStringLiteral("composer-suggestion"));
    tile->setFlat(true);
    // Without focus of its own, a tile can be clicked while the caret stays in the field.
    tile->setFocusPolicy(Qt::NoFocus);
    tile->setFixedHeight(int(kComposerMetrics.suggestionHeight));
    tile->setStyleSheet(QStringLiteral("text-align: left; padding: 0 8px;"));
    const QString value = s.value;
    connect(tile, &QPushButton::clicked, this, [this, value] { useSuggestion(value); });
    suggestionRows_->addWidget(tile);
  }
  suggestionList_->setVisible(!shownSuggestions_.isEmpty());
}

void Composer::useSuggestion(const QString& value) {
  field_->setText(applySuggestion(field_->text(), value));
  field_->setFocus();
}

// Adds to the text and replaces nothing, unlike useSuggestion: "see" with "this" becomes "see
// this". Setting the text also saves the draft and rebuilds the suggestions through textChanged.
void Composer::useSuggestionOrAppend(const QString& text) {
  field_->setText(field_->text() + QLatin1Char(' ') + text);
  field_->setFocus();
}

// Brings everything that depends on the channel, guild or layout up to date. It is also the way a
// refused direct message gets its row hidden, as dmClosed() is read anew here.
void Composer::refresh() {
  const bool closed = dmClosed();
  row_->setVisible(!closed);
  const std::optional<Channel> channel = deps_.navigation.channel();
  const QString hint = desktopPopovers(this)
                           ? deps_.texts.t(QStringLiteral("composer"))
                           : deps_.texts.t(QStringLiteral("channelComposer"))
                                 .replace(QStringLiteral("{channel}"), channel ? channel->name() : QString());
  field_->setPlaceholderText(recording_ ? deps_.texts.t(QStringLiteral("recording")) : hint);
  field_->setMaxLines(desktopPopovers(this) ? ComposerField::kMaxLines : ComposerField::kMaxLines);
  // GIF and stickers only on the desktop layout of a full conversation.
  const bool wide = desktopPopovers(this) && !compact_ && !narrow_;
  if (gif_) gif_->setVisible(wide);
  if (sticker_) sticker_->setVisible(wide);
  rebuildSuggestions();
  updateBanner();
  updateControls();
}

void Composer::updateBanner() {
  banner_->setVisible(failedDraft_.has_value());
  if (!failedDraft_) return;
  // A message refused for its link offers no retry, because a retry sends the same content again;
  // the text can be edited instead unless it is a library draft. Other errors, including those
  // without a code, use the general text.
  const bool linkForbidden = draftText(*failedDraft_, "_error_code") == QLatin1String("link_forbidden");
  bannerText_->setText(
      deps_.texts.t(linkForbidden ? QStringLiteral("messageLinkForbidden") : QStringLiteral("messageNotSent")));
  retry_->setVisible(!linkForbidden && !dmClosed());
  edit_->setVisible(!isLibraryDraft(*failedDraft_));
  delete_->setVisible(!linkForbidden);
}

// Turns the current state into press actions; an empty function leaves a control without one. Send
// needs the whole of idle(), attaching only stops during an upload, and the banner's buttons only
// stop during a send.
void Composer::updateControls() {
  field_->setEnabled(deps_.community.can(Permissions::kSend));
  field_->setReadOnly(pendingPhotos_.has_value());
  attachControl_->setOnPressed(uploading_ ? std::function<void()>()
                                          : std::function<void()>([this] { openAttachmentMenu(); }));
  updateIntake();
  updateRecordControl();
  sendControl_->setOnPressed(idle() ? std::function<void()>([this] { runSend(); }) : std::function<void()>());
  retry_->setOnPressed(sending_ ? std::function<void()>() : std::function<void()>([this] { retryFailed(); }));
  edit_->setOnPressed(sending_ ? std::function<void()>() : std::function<void()>([this] { editFailed(); }));
}

void Composer::runSend() {
  QPointer<Composer> self(this);
  // The pointer is tested when the step runs, so a composer destroyed before then yields a task
  // that is already finished. The lambda only returns a task and is no coroutine itself, so no
  // suspended frame depends on its captures.
  KAction step = [self]() -> QCoro::Task<void> {
    if (!self) return []() -> QCoro::Task<void> { co_return; }();
    return self->send();
  };
  detach(perform(this, std::move(step)), "send");
}

void Composer::retryFailed() {
  if (!failedDraft_ || sending_) return;
  QPointer<Composer> self(this);
  // The copy keeps its "nonce", so a retry repeats the request under the same one instead of
  // looking like a new message. failedDraft_ itself stays until the send succeeds or its text is
  // put back.
  const Json draft = *failedDraft_;
  KAction step = [self, draft]() -> QCoro::Task<void> {
    if (!self) return []() -> QCoro::Task<void> { co_return; }();
    return self->submitDraft(draft);
  };
  detach(perform(this, std::move(step)), "retry");
}

void Composer::editFailed() {
  if (!failedDraft_ || sending_) return;
  // Copied before the reset, which destroys the stored draft. Unlike putBack, this replaces
  // whatever is in the field with the failed text, while the attachments are added to those
  // already there.
  const Json draft = *failedDraft_;
  failedDraft_.reset();
  field_->setText(draftText(draft, "content"));
  for (const Json& a : kivora::field(draft, "_attachments")) attachments_.append(a);
  rebuildChips();
  const Json& reply = kivora::field(draft, "_reply");
  if (reply.is_object()) setReplyTo(Message(reply));
  updateBanner();
  updateControls();
  field_->setFocus();
}

// Undoes send after a refusal. Text typed during the wait is kept and merged with the refused
// text, and attachments are appended. A "_reply" of null clears the current reply, while a draft
// without that key leaves it alone.
void Composer::putBack(const Json& draft) {
  const QString content = draftText(draft, "content");
  if (!content.isEmpty()) field_->setText(restoredComposerText(content, field_->text()));
  for (const Json& a : kivora::field(draft, "_attachments")) attachments_.append(a);
  rebuildChips();
  const Json& reply = kivora::field(draft, "_reply");
  if (draft.contains("_reply")) setReplyTo(reply.is_object() ? std::optional<Message>(Message(reply)) : std::nullopt);
  failedDraft_.reset();
  updateBanner();
  updateControls();
}

QCoro::Task<void> Composer::send(std::optional<QString> photoCaption) {
  if (!idle()) co_return;
  const QString text = photoCaption ? *photoCaption : field_->text();
  // Trimming serves this test only; the content is sent with its spaces. Attachments alone are
  // enough for a message.
  if (text.trimmed().isEmpty() && attachments_.isEmpty()) co_return;
  const std::optional<User>& user = deps_.session.user();
  Json draft = Json::object();
  draft["content"] = text.toStdString();
  draft["reply_to"] = replyTo_ ? Json(replyTo_->id().toStdString()) : Json(nullptr);
  Json ids = Json::array();
  // The ids go to the service, while the full copies stay in the draft so that the chips can be
  // rebuilt after attachments_ is cleared below.
  Json copies = Json::array();
  for (const Json& a : attachments_) {
    ids.push_back(kivora::field(a, "id").is_string() ? kivora::field(a, "id") : Json(stringAt(a, "id").toStdString()));
    copies.push_back(a);
  }
  draft["attachment_ids"] = std::move(ids);
  draft["_attachments"] = std::move(copies);
  draft["_reply"] = replyTo_ ? replyTo_->json() : Json(nullptr);
  draft["nonce"] = messageNonce(user ? user->id() : QString(), deps_.messages.nonceMicros()).toStdString();
  // This key does two jobs: it names the account the request expects, and its presence tells
  // submitDraft that the draft came from the photo editor and needs the scope checks.
  if (photoCaption) draft["expected_user_id"] = draftAccount_.toStdString();
  // Emptying the field also drops the session draft.
  field_->setText(QString());
  replyTo_.reset();
  replyBar_->hide();
  attachments_.clear();
  rebuildChips();
  QCoro::Task<void> submitting = submitDraft(std::move(draft));
  co_await std::move(submitting);
}

// The draft is taken by value so the coroutine owns it through the wait. After the wait the
// composer may be destroyed, so from there on members are reached through `self` and the rest
// through the local copies.
QCoro::Task<void> Composer::submitDraft(Json draft) {
  if (sending_) co_return;
  QPointer<Composer> self(this);
  const ChatComposerScope scope = this->scope();
  const bool fromEditor = draft.contains("expected_user_id");
  // The scope was taken just above, so what this really tests is account, channel and draft
  // generation. It returns before sending_ is set, leaving no state to undo.
  if (fromEditor && !sameComposer(scope)) co_return;
  sending_ = true;
  updateControls();
  updateBanner();

  // What the refusal paths need after the view may have gone.
  QPointer<MessagesArea> messages(&deps_.messages);
  const QString account = draftAccount_;
  const QString channel = draftChannel_;
  const qint64 generation = draftGeneration_;
  const QString content = draftText(draft, "content");

  MessageDraft request;
  request.attachments = draftAttachmentIds(draft);
  request.expectedUserId = draftOptionalText(draft, "expected_user_id");
  request.libraryId = draftOptionalText(draft, "library_id");
  request.libraryKind = draftOptionalText(draft, "type");
  request.nonce = draftOptionalText(draft, "nonce");
  const std::optional<QString> replyTo = draftOptionalText(draft, "reply_to");

  // The exception is stored rather than handled in the catch block, so the view's state can be put
  // right first and the error rethrown at the very end.
  std::exception_ptr failure;
  SendOutcome outcome;
  try {
    QCoro::Task<SendOutcome> sending = deps_.messages.submitMessage(content, replyTo, request);
    outcome = co_await std::move(sending);
  } catch (...) {
    failure = std::current_exception();
  }

  const bool mounted = self;
  // An ordinary draft only needs the composer to exist; one from the photo editor also needs the
  // conversation to be the same as before the wait.
  const bool inScope = mounted && (!fromEditor || self->sameComposer(scope));
  if (!failure) {
    if (outcome.sent) {
      // Clearing failedDraft_ matters for a retry, where the banner's draft is the one that has
      // just been sent.
      if (inScope) {
        self->failedDraft_.reset();
        emit self->sent();
        self->field_->setFocus();
      }
    } else if (!isLibraryDraft(draft) && (!fromEditor || inScope)) {
      // Nothing left: the permission went or the channel closed on the way.
      // The words come back rather than vanish with the cleared field.
      keepRefusedText(
          messages, account, channel, generation, content,
          mounted ? self->field_->text() : (messages ? messages->drafts().read(account, channel) : QString()));
      // The field is touched only if the draft generation is unchanged; after a change the refused
      // text belongs to an earlier state of the drafts.
      if (mounted && messages && messages->drafts().generation() == generation) self->putBack(draft);
    }
    // putBack has already updated the controls, but with sending_ still true, so they must be
    // updated again after the flag falls or sending would stay off.
    if (self) {
      self->sending_ = false;
      self->updateControls();
      self->updateBanner();
    }
    co_return;
  }

  // A photo draft whose conversation has changed ends quietly: no banner, no restored text and no
  // rethrow, because the view now shows something else.
  if (fromEditor && !inScope) {
    if (self) {
      self->sending_ = false;
      self->updateControls();
    }
    co_return;
  }
  const std::optional<ApiError> refusal = apiErrorIn(failure);
  // A direct message refusal gives the words back instead of raising the banner, and the full
  // refresh lets the row disappear if the channel is now closed. The error is treated as handled
  // and is not rethrown.
  if (refusal && isDmRefusalCode(refusal->code())) {
    if (!isLibraryDraft(draft)) {
      keepRefusedText(
          messages, account, channel, generation, content,
          mounted ? self->field_->text() : (messages ? messages->drafts().read(account, channel) : QString()));
      if (mounted && messages && messages->drafts().generation() == generation) self->putBack(draft);
    }
    if (self) {
      self->sending_ = false;
      self->refresh();
    }
    co_return;
  }
  // Any other failure keeps the whole draft for the banner, with the service's code or null when
  // it was no API error. Text typed meanwhile stays in the field, and the error still goes on to
  // the caller.
  if (self) {
    Json failed = draft;
    failed["_error_code"] = refusal ? Json(refusal->code().toStdString()) : Json(nullptr);
    self->failedDraft_ = std::move(failed);
    self->sending_ = false;
    self->updateBanner();
    self->updateControls();
  }
  std::rethrow_exception(failure);
}

}  // namespace kivora
