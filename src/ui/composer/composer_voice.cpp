// Voice notes from the composer's record control: a tap starts and a
// second tap sends, a held press records until it is let go, and a note
// stops by itself after 60 seconds. A recording belongs to the user,
// channel and session that started it: when any of them changes, or the
// window hides, it is thrown away, and nothing is sent after the change.
// The file lives in a folder of its own that only the user may read, and
// goes once the note is sent or thrown away.
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>

#include "data/api_error.h"
#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "model/permissions.h"
#include "platform/voice_note_recorder.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/composer/attachment_rules.h"
#include "ui/composer/composer.h"
#include "ui/composer/composer_metrics.h"
#include "ui/composer/voice_note_recorders.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/perform.h"

namespace kivora {

namespace {

// A local static exists from its first use on, so setting a factory does not depend on the order
// in which globals are initialised.
VoiceNoteRecorderFactory& voiceNoteFactory() {
  static VoiceNoteRecorderFactory factory;
  return factory;
}

// A press let go sooner than this is a tap; a longer one is hold to talk.
constexpr int kHoldMs = 500;
constexpr int kLongestNoteMs = 60000;

}  // namespace

// Hands back the factory that was set before, so a caller can restore it later.
VoiceNoteRecorderFactory setVoiceNoteRecorders(VoiceNoteRecorderFactory factory) {
  return std::exchange(voiceNoteFactory(), std::move(factory));
}

// Null when no factory is set; startRecording then ends without recording and without an error.
std::unique_ptr<VoiceNoteRecorder> makeVoiceNoteRecorder() {
  return voiceNoteFactory() ? voiceNoteFactory()() : nullptr;
}

// The icon's own tap handler is empty on purpose: the pressed signal and the event filter tell a
// tap from a hold, and a handler here would act a second time on release.
void Composer::buildRecordControl(QHBoxLayout* line) {
  record_ = new KIcon(
      lineIcon(KLineGlyph::microphone), QStringLiteral("recordVoice"), [] {}, row_);
  record_->setObjectName(QStringLiteral("record-voice"));
  record_->installEventFilter(this);
  line->addWidget(record_);
  connect(record_, &QAbstractButton::pressed, this, [this] { recordPressed(); });
  // The owner is checked on every change of the state.
  if (deps_.notifier) connect(deps_.notifier, SIGNAL(notified()), this, SLOT(stateNotified()));
  const ValueSignal<bool>& visible = deps_.desktop.windowVisible();
  connect(&visible, &ValueSignalBase::changed, this, [this, &visible] {
    if (!visible.value() && (recording_ || recordStarting_)) detach(cancelRecording(), "hidden window");
  });
}

// Watches releases only and passes the event on, so the button still handles it. `pressDown_`
// filters out releases with no press before them. A key release has no position and counts as
// inside the control.
bool Composer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == record_ && event->type() == QEvent::MouseButtonRelease) {
    auto* e = static_cast<QMouseEvent*>(event);
    if (e->button() == Qt::LeftButton && pressDown_) recordReleased(record_->rect().contains(e->position().toPoint()));
  } else if (watched == record_ && event->type() == QEvent::KeyRelease) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // A held key sends repeated releases while it auto-repeats; taking one of those for the real
    // release would end the hold early.
    if (!static_cast<QKeyEvent*>(event)->isAutoRepeat() && pressDown_ &&
        (key == Qt::Key_Space || key == Qt::Key_Return))
      recordReleased(true);
  }
  return QWidget::eventFilter(watched, event);
}

Composer::RecordOwner Composer::currentRecordOwner() const {
  const std::optional<User>& user = deps_.session.user();
  return RecordOwner{user ? user->id() : QString(), deps_.navigation.channelId(), deps_.api.accessToken()};
}

void Composer::stateNotified() { checkRecordingOwner(); }

void Composer::updateRecordControl() {
  if (!record_) return;
  record_->setIcon(lineIcon(recording_ ? KLineGlyph::broadcast : KLineGlyph::microphone));
  record_->setColor(recording_ ? std::optional<QColor>(KivoraTheme::of(this).colors.error)
                               : std::optional<QColor>(KivoraTheme::of(this).colors.onSurfaceVariant));
  const bool tappable =
      recording_ || (!sending_ && !uploading_ && !failedDraft_ && deps_.community.can(Permissions::kAttach));
  // Stays enabled during a hold even when a tap would not be allowed, because a disabled button
  // gets no mouse release and the hold would never end.
  record_->setEnabled(tappable || recordHeld_);
  // Refreshes only when the recording state flips, as this runs on every update of the controls.
  if (hintShowsRecording_ != recording_) {
    hintShowsRecording_ = recording_;
    refresh();
  }
}

// Starts the hold timer. A non-zero `holdTimer_` means that it is not yet decided whether the
// press is a tap or a hold.
void Composer::recordPressed() {
  pressDown_ = true;
  Clock& clock = KivoraContext(this).clock();
  if (holdTimer_) clock.cancel(holdTimer_);
  QPointer<Composer> self(this);
  holdTimer_ = clock.singleShot(kHoldMs, [self] {
    if (!self) return;
    // Cleared before anything else, since recordReleased reads a non-zero timer as a tap.
    self->holdTimer_ = 0;
    if (!self->pressDown_) return;
    // Held: hold to talk.
    self->recordHeld_ = true;
    self->recordWanted_ = true;
    self->runPerform([](Composer& c) { return c.startRecording(); }, "start recording");
    self->updateControls();
  });
}

// Ends a tap or a hold. A tap toggles the recording if let go inside the control; a hold stops it,
// and letting go outside throws the note away.
void Composer::recordReleased(bool inside) {
  pressDown_ = false;
  Clock& clock = KivoraContext(this).clock();
  if (holdTimer_) {
    // Let go before the hold: a tap.
    clock.cancel(holdTimer_);
    holdTimer_ = 0;
    const bool tappable =
        recording_ || (!sending_ && !uploading_ && !failedDraft_ && deps_.community.can(Permissions::kAttach));
    if (tappable && inside) runPerform([](Composer& c) { return c.toggleRecording(); }, "toggle recording");
    updateControls();
    return;
  }
  // The hold may already have been ended by cancelRecording, which clears this flag; the release
  // then has nothing left to stop.
  if (!recordHeld_) return;
  recordHeld_ = false;
  // Matters when the microphone is still starting: stopRecording returns at once then, and
  // startRecording finds the wish withdrawn after its wait and cleans up.
  recordWanted_ = false;
  const bool discard = !inside;
  runPerform([discard](Composer& c) { return c.stopRecording(discard); }, "stop recording");
  updateControls();
}

QCoro::Task<void> Composer::toggleRecording() {
  // Idle gives true, while recording or starting gives false. A second tap during the start thus
  // withdraws the wish, and the startRecording call below returns at once because
  // `recordStarting_` is set.
  recordWanted_ = recording_ ? false : !recordStarting_;
  if (recording_) {
    QCoro::Task<void> stopping = stopRecording();
    co_await std::move(stopping);
  } else {
    QCoro::Task<void> starting = startRecording();
    co_await std::move(starting);
  }
}

// Asks for permission, makes the folder, then starts the recorder. Each wait may see the composer
// destroyed, the wish withdrawn or the owner changed, so these are checked again before the next
// step. `recording_` becomes true only after the last check.
QCoro::Task<void> Composer::startRecording() {
  if (recording_ || recordStarting_ || !recordWanted_ || sending_ || uploading_ || pendingPhotos_ || failedDraft_)
    co_return;
  if (!deps_.community.can(Permissions::kAttach) || !deps_.community.can(Permissions::kSend)) co_return;
  QPointer<Composer> self(this);
  // Set together with the owner before the first wait, so a second call returns early and
  // checkRecordingOwner can already cancel a start in progress.
  recordStarting_ = true;
  recordOwner_ = currentRecordOwner();
  updateControls();
  std::exception_ptr failure;
  try {
    if (!recorder_) recorder_ = makeVoiceNoteRecorder();
    QPointer<VoiceNoteRecorder> recorder(recorder_.get());
    if (recorder) {
      QCoro::Task<bool> asking = recorder->hasPermission();
      const bool granted = co_await std::move(asking);
      if (self && recorder && granted && self->recordWanted_) {
        // A folder only the user may read, removed with the note.
        auto folder = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("kivora-voice-XXXXXX")));
        const QString path = folder->isValid() ? folder->filePath(QStringLiteral("kivora-voice-") +
                                                                  QString::number(KivoraContext(self).clock().nowMs()) +
                                                                  QStringLiteral(".wav"))
                                               : QString();
        if (path.isEmpty()) throw ApiErrorDisplay(self->text("error"));
        // The user may have switched channel or account while the permission question was open;
        // the microphone is not started then.
        if (self->recordWanted_ && self->currentRecordOwner() == self->recordOwner_) {
          self->recordFolder_ = std::move(folder);
          self->recordPath_ = path;
          QCoro::Task<void> starting = recorder->start(VoiceNoteFormat{}, path);
          co_await std::move(starting);
          if (self && self->recordWanted_ && self->currentRecordOwner() == self->recordOwner_) {
            self->recording_ = true;
            self->recordStarting_ = false;
            QPointer<Composer> guard(self);
            // Stops and sends the note at the time limit, as a tap would. stopRecording cancels
            // this timer when the note ends earlier.
            self->recordTimer_ = KivoraContext(self).clock().singleShot(kLongestNoteMs, [guard] {
              if (!guard) return;
              guard->recordTimer_ = 0;
              guard->runPerform([](Composer& c) { return c.stopRecording(); }, "longest voice note");
            });
            self->updateControls();
            co_return;
          }
          // The wish or the owner went while the microphone started.
          if (recorder) {
            // The recorder is already running here, so it has to be stopped and its file removed,
            // although no note ever counted as started.
            QCoro::Task<std::optional<QString>> stopping = recorder->stop();
            const std::optional<QString> written = co_await std::move(stopping);
            if (written) QFile::remove(*written);
          }
          if (self) {
            self->recordFolder_.reset();
            self->recordPath_.clear();
          }
        }
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Shared end of every path but the successful one: permission refused, no recorder, a change
  // during a wait, or an exception. The state is reset before the failure is passed on, so the
  // control can be used again.
  if (self) {
    self->recordStarting_ = false;
    if (!self->recording_) {
      self->recordFolder_.reset();
      self->recordPath_.clear();
    }
    self->updateControls();
  }
  if (failure) std::rethrow_exception(failure);
}

// Ends the recording and, unless it is discarded, reads the file, uploads it and submits a draft
// with the attachment. The file and folder are removed in either case, and a failure is passed on
// only after that.
QCoro::Task<void> Composer::stopRecording(bool discard) {
  if (!recording_) co_return;
  QPointer<Composer> self(this);
  // cancelRecording raises the counter. If it comes while this stop is waiting, its own
  // stopRecording call returns at once, but the number no longer matches and this note is not
  // sent.
  const int session = recordSession_;
  Clock& clock = KivoraContext(this).clock();
  if (recordTimer_) clock.cancel(recordTimer_);
  recordTimer_ = 0;
  // Both flags change before the first wait: a second stop, say from the time limit just after a
  // tap, returns early, and a new recording cannot start during the upload.
  recording_ = false;
  uploading_ = true;
  updateControls();
  const RecordOwner owner = recordOwner_;
  // The folder goes with this stop, whatever happens to the view.
  std::unique_ptr<QTemporaryDir> folder = std::move(recordFolder_);
  recordPath_.clear();
  QPointer<VoiceNoteRecorder> recorder(recorder_.get());
  // The strict check, used until the upload starts: same session counter, user, channel and token.
  // stillOwned below leaves out the token.
  auto current = [&self, session, owner] {
    return self && self->recordSession_ == session && self->currentRecordOwner() == owner;
  };
  auto stillOwned = [&self, session, owner] {
    if (!self || self->recordSession_ != session) return false;
    const RecordOwner now = self->currentRecordOwner();
    return now.user == owner.user && now.channel == owner.channel;
  };
  std::optional<QString> path;
  std::exception_ptr failure;
  try {
    if (recorder) {
      QCoro::Task<std::optional<QString>> stopping = recorder->stop();
      path = co_await std::move(stopping);
    }
    // The recorder is stopped even for a discarded note, since that yields the path to remove;
    // only reading and sending are skipped.
    if (path && self && !discard && current()) {
      QFile file(*path);
      if (!file.open(QIODevice::ReadOnly)) throw ApiErrorDisplay(self->text("error"));
      QByteArray bytes = file.readAll();
      file.close();
      if (current()) {
        const QString at = apiPath({QStringLiteral("channels"), owner.channel, QStringLiteral("attachments")});
        QCoro::Task<Json> uploading = self->deps_.api.upload(at, QStringLiteral("kivora-voice.wav"), std::move(bytes),
                                                             Json{{"expected_user_id", owner.user.toStdString()}});
        Json uploaded = co_await std::move(uploading);
        // An access token that lapsed is renewed by the upload itself, so
        // after it only the same user and channel are asked for: a note is
        // not lost to its own session's renewal, and another account or a
        // signed-out window still gets nothing.
        if (stillOwned()) {
          const Json chip = attachmentChip(std::move(uploaded), QStringLiteral("kivora-voice.wav"));
          Json draft = Json::object();
          draft["content"] = "";
          draft["attachment_ids"] = Json::array({chip.contains("id") ? chip["id"] : Json("")});
          draft["_attachments"] = Json::array({chip});
          // Uses the user who made the recording, taken from `owner`, not whoever is signed in
          // now.
          draft["nonce"] = messageNonce(owner.user, self->deps_.messages.nonceMicros()).toStdString();
          QCoro::Task<void> submitting = self->submitDraft(std::move(draft));
          co_await std::move(submitting);
        }
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Runs after success, discard and failure alike, and needs nothing of the composer, so no
  // recording stays behind when the view is gone.
  if (path) QFile::remove(*path);
  folder.reset();
  if (self) {
    self->uploading_ = false;
    self->updateControls();
  }
  if (failure) std::rethrow_exception(failure);
}

// Throws the note away at any stage. A running recording is stopped with discard, a start in
// progress sees `recordWanted_` false, and a stop that is already uploading sees the changed
// session number.
QCoro::Task<void> Composer::cancelRecording() {
  ++recordSession_;
  recordWanted_ = false;
  recordHeld_ = false;
  QCoro::Task<void> stopping = stopRecording(true);
  co_await std::move(stopping);
}

// Acts only while recording or starting. Once stopRecording has taken over, its own checks decide
// whether the note may still be sent.
void Composer::checkRecordingOwner() {
  if (!(recording_ || recordStarting_)) return;
  if (currentRecordOwner() != recordOwner_) detach(cancelRecording(), "recording owner changed");
}

}  // namespace kivora
