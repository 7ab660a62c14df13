#pragma once
// The lower half of one conversation: it edits one outgoing message at a
// time (text with completions, a reply target, uploaded attachments) and
// hands every send to the state as a draft map. A failed send stays as a
// failed draft to retry, copy, edit or delete; a direct message the other
// side refuses, and a draft the state did not send, are put back into the
// field. The composer belongs to the account, channel and drafts generation
// open when it was made, and every step that awaits checks them again after.
#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "model/records/message.h"
#include "platform/file_picker.h"
#include "state/navigation/location.h"
#include "ui/chat/chat_deps.h"
#include "ui/kit/menu_action.h"
#include "ui/composer/composer_rules.h"

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QTemporaryDir;
class QVBoxLayout;

namespace kivora {

class ComposerField;
struct ComposerLibraryDeps;
class VoiceNoteRecorder;
class KButton;
class KIcon;

class Composer final : public QWidget {
  Q_OBJECT
 public:
  Composer(ChatDeps deps, bool compact, bool narrow, QWidget* parent = nullptr);
  ~Composer() override;

  // The failed-draft banner: the conversation puts it above its notices.
  QWidget* failedBanner() const { return banner_; }
  ComposerField* field() const { return field_; }
  QWidget* replyBar() const { return replyBar_; }
  QWidget* suggestionList() const { return suggestionList_; }
  KIcon* sendControl() const { return sendControl_; }
  KButton* retryButton() const { return retry_; }
  KIcon* editIcon() const { return edit_; }
  KIcon* deleteIcon() const { return delete_; }
  KIcon* copyIcon() const { return copy_; }
  QLabel* bannerText() const { return bannerText_; }
  KIcon* attachControl() const { return attachControl_; }
  QWidget* chips() const { return chips_; }
  QWidget* optimizingLine() const { return optimizingLine_; }
  KButton* optimizingCancel() const { return optimizingCancel_; }
  QWidget* photoBanner() const { return photoBanner_; }
  QProgressBar* uploadProgress() const { return progress_; }

  const std::optional<Message>& replyTo() const { return replyTo_; }
  void setReplyTo(std::optional<Message> message);
  const QList<Json>& attachments() const { return attachments_; }
  const std::optional<Json>& failedDraft() const { return failedDraft_; }
  bool sending() const { return sending_; }
  bool uploading() const { return uploading_; }
  bool receiving() const { return receiving_; }
  bool pendingPhotos() const { return pendingPhotos_.has_value(); }
  const std::optional<QString>& optimizingName() const { return optimizingName_; }
  const std::optional<double>& optimizingProgress() const { return optimizingProgress_; }
  // No send, upload, pending photos or failed draft.
  bool idle() const;

  // Sends the field's text (or a photo caption) with the attachments and
  // the reply target; the composer is emptied at once.
  QCoro::Task<void> send(std::optional<QString> photoCaption = std::nullopt);
  // The one way a draft map reaches the state.
  QCoro::Task<void> submitDraft(Json draft);
  QList<Suggestion> suggestions() const;
  void useSuggestion(const QString& value);
  void useSuggestionOrAppend(const QString& text);

  // ---- files (composer_attachments.cpp) ----
  using FilesPicker = std::function<QCoro::Task<QList<PickedFile>>()>;
  // Takes files from `picker`: programs refused, photos through the photo
  // editor where photos are allowed, everything else uploaded one by one.
  QCoro::Task<void> receiveAttachments(FilesPicker picker);
  QCoro::Task<void> chooseFiles();
  // The clipboard's picture as "clipboard.png"; nothing without one.
  QCoro::Task<void> pasteImage();
  // Files dropped on the conversation (local files only).
  QCoro::Task<void> receiveDropped(QList<PickedFile> files);
  // Prepares and uploads one file; `photoHd` only for the photo editor's.
  QCoro::Task<void> upload(PickedFile file, std::optional<bool> photoHd = std::nullopt);
  // Uploads what is left of the pending photos, then sends them.
  QCoro::Task<void> retryPhotoMessage();
  bool isPublicPhotoChannel() const;
  void cancelCompression();

  // ---- the attachment menu (composer_menu.cpp) ----
  // Files at once when there is nothing else to offer; else a menu of
  // files, a poll, a decision and an announcement (as the channel allows).
  void openAttachmentMenu();
  // The actions that menu offers, in their order.
  std::vector<MenuAction> attachmentMenuActions();
  // The phone layout's form: a bottom sheet of those actions and the
  // voice-note row; a chosen row runs once the sheet has closed.
  QCoro::Task<void> openMobileAttachmentMenu();
  // The poll form anchored at the attach control.
  QCoro::Task<void> openPollEditor(bool decision);
  // The announcement editor anchored at the attach control.
  QCoro::Task<void> openAnnouncementEditor();

  // ---- the media library (composer_library_items.cpp) ----
  // Opens the library on `initial` ("emojis", "gifs", "stickers") and acts
  // on the choice: an emoji goes into the text, an outside GIF becomes an
  // attachment, any other item is sent.
  QCoro::Task<void> openLibrary(QString initial = QStringLiteral("emojis"));
  // What the media library opened now gets: the channel's server, whose
  // playback its sounds are, and the check that the opening still holds.
  ComposerLibraryDeps libraryDeps();
  KIcon* libraryControl() const { return library_; }
  KIcon* gifControl() const { return gif_; }
  KIcon* stickerControl() const { return sticker_; }

  // ---- voice notes (composer_voice.cpp) ----
  KIcon* recordControl() const { return record_; }
  bool recording() const { return recording_; }
  bool recordStarting() const { return recordStarting_; }
  bool recordWanted() const { return recordWanted_; }
  // The file of the running recording (in a folder of its own that only
  // the user may read); empty when none.
  QString recordingPath() const { return recordPath_; }
  QCoro::Task<void> toggleRecording();
  QCoro::Task<void> startRecording();
  // Sends the note unless `discard`, or unless the user, the channel or the
  // session changed or a cancel came on the way.
  QCoro::Task<void> stopRecording(bool discard = false);
  QCoro::Task<void> cancelRecording();
  // Throws the recording away when its owner is no longer the one open.
  void checkRecordingOwner();
  // The record control's gestures: a press held 500 ms records until it
  // is let go (inside: sent; outside: thrown away); a shorter press taps.
  void recordPressed();
  void recordReleased(bool inside);

  ChatComposerScope scope() const;
  bool sameComposer(const ChatComposerScope& scope) const;
  // Reads the state again: permissions, the direct message's send code,
  // the failure and the hint.
  void refresh();
  void setNarrow(bool narrow);
  // The room at each side of the composer's rows; the lines the
  // conversation puts above them take the same.
  double sideMargin() const;

 signals:
  // A draft went out: the history shows its newest message.
  void sent();

 private Q_SLOTS:
  void stateNotified();

 private:
  void saveTextDraft();
  void userEdited();
  void rebuildSuggestions();
  void updateBanner();
  void updateControls();
  void putBack(const Json& draft);
  void runSend();
  void retryFailed();
  void editFailed();
  bool dmClosed() const;
  void buildIntakeViews(QVBoxLayout* column, int side);
  void rebuildChips();
  void updateIntake();
  void runPerform(std::function<QCoro::Task<void>(Composer&)> step, const char* what);
  bool editablePhoto(const PickedFile& file) const;
  struct RecordOwner {
    QString user;
    QString channel;
    std::optional<QString> token;
    bool operator==(const RecordOwner&) const = default;
  };
  RecordOwner currentRecordOwner() const;
  void buildRecordControl(QHBoxLayout* line);
  void buildLibraryControls(QHBoxLayout* line);
  void updateRecordControl();
  bool eventFilter(QObject* watched, QEvent* event) override;
  QString text(const char* key) const;

  struct PhotoMessage {
    ChatComposerScope scope;
    QString text;
    QString caption;
    std::optional<Message> replyTo;
    QList<std::pair<PickedFile, std::optional<bool>>> items;
    quint64 serial = 0;
  };

  ChatDeps deps_;
  bool compact_;
  bool narrow_;
  // Whose composer this is, noted once at creation.
  QString draftAccount_;
  QString draftChannel_;
  qint64 draftGeneration_ = 0;

  QWidget* banner_;
  QLabel* bannerText_;
  KButton* retry_;
  KIcon* copy_;
  KIcon* edit_;
  KIcon* delete_;
  QWidget* replyBar_;
  QLabel* replyLabel_;
  QWidget* suggestionList_;
  QVBoxLayout* suggestionRows_;
  QList<Suggestion> shownSuggestions_;
  QWidget* row_;
  KIcon* attachControl_;
  ComposerField* field_;
  KIcon* sendControl_;
  QWidget* chips_;
  QWidget* optimizingLine_;
  QLabel* optimizingText_;
  KButton* optimizingCancel_;
  QWidget* photoBanner_;
  QProgressBar* progress_;

  std::optional<Message> replyTo_;
  QList<Json> attachments_;
  std::optional<Json> failedDraft_;
  bool sending_ = false;
  bool uploading_ = false;
  bool receiving_ = false;
  std::optional<PhotoMessage> pendingPhotos_;
  quint64 photoSerial_ = 0;
  std::optional<QString> optimizingName_;
  std::optional<double> optimizingProgress_;
  // Set to true by the cancel button; the running preparation checks it.
  std::shared_ptr<bool> compressionCancel_;

  KIcon* record_ = nullptr;
  KIcon* gif_ = nullptr;
  KIcon* sticker_ = nullptr;
  KIcon* library_ = nullptr;
  bool recording_ = false;
  bool recordStarting_ = false;
  bool recordWanted_ = false;
  bool recordHeld_ = false;
  quint64 recordTimer_ = 0;
  quint64 holdTimer_ = 0;
  bool pressDown_ = false;
  bool hintShowsRecording_ = false;
  int recordSession_ = 0;
  RecordOwner recordOwner_;
  std::unique_ptr<VoiceNoteRecorder> recorder_;
  std::unique_ptr<QTemporaryDir> recordFolder_;
  QString recordPath_;
};

}  // namespace kivora
