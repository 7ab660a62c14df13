#pragma once
// One open conversation: its history above the notices, the failure line
// and the composer. The history is this view's own virtualising list over
// the messages the state delivers (the channel's history, or the context
// window around a linked message): older pages load near its top, the
// "newer" and "latest" controls stand at its bottom inside a window, days
// are separated and one author's run grouped, messages that arrive while it
// is open enter with an animation, and a jump lands on its message. The
// chat page keys it by (user, drafts generation, channel): another of any
// of them makes a fresh conversation.
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "model/async/clock.h"
#include "model/records/message.h"
#include "ui/chat/arrival_tracker.h"
#include "ui/chat/chat_deps.h"
#include "ui/chat/conversation_selection.h"
#include "ui/chat/history_items.h"
#include "ui/chat/history_rules.h"
#include "ui/chat/history_view.h"
#include "ui/chat/message_tile_layout.h"

class QHBoxLayout;
class QLabel;
class QStackedLayout;

namespace kivora {

class DmPrivacyNotice;
class EmojiPictures;
class LinkPreviewCards;
class KButton;
class KIcon;
class ChannelWelcome;
class ChatTypingIndicator;
class SelectionToolbar;
class Composer;
class ComposerField;

class ChatConversation final : public QWidget, private HistorySource, private SelectableRows {
  Q_OBJECT
 public:
  // The link previews the history's messages asked for.
  LinkPreviewCards* linkPreviews() const { return previews_; }
  ChatConversation(ChatDeps deps, bool compact, bool narrow, QWidget* parent = nullptr);
  ~ChatConversation() override;

  HistoryView* history() const { return view_; }
  bool compact() const { return compact_; }
  bool narrow() const { return narrow_; }
  void setNarrow(bool narrow);

  // What the history lists now, oldest first.
  const QList<Message>& messages() const { return messages_; }
  // The history's row of a message, or -1.
  int rowOfMessage(const QString& id) const;
  // The phone layout in a channel with threads: a long press on a message
  // without text opens its actions.
  bool touchMode() const;
  // The application's mouse events: a press on a part widget of a row (a
  // picture, a player) starts the long press too; true when the part must
  // not see the release that ended one.
  bool partPressFilter(QObject* watched, QEvent* event);
  // The message of a row, or none (the welcome and "newer" rows).
  std::optional<qsizetype> positionOfRow(int row) const;
  MessageRow* messageRow(int row) const;
  bool loadingHistory() const { return loadingHistory_; }
  // The centred "historyLoading" / "historyUnavailable" block, the welcome
  // shown for a channel without messages, and which of them shows.
  QWidget* centredBlock() const { return block_; }
  ChannelWelcome* channelWelcome() const { return welcome_; }
  QLabel* failureLine() const { return failure_; }
  KButton* ageButton() const { return ageButton_; }
  DmPrivacyNotice* privacyNotice() const { return privacy_; }
  // The composer below the notices, and its text field.
  Composer* composerColumn() const { return composer_; }
  ComposerField* composer() const;
  ChatTypingIndicator* typingLine() const { return typing_; }
  PartKeeper* partKeeper() const { return keeper_; }
  bool dropHover() const { return dropFrame_ && !dropFrame_->isHidden(); }
  ConversationSelection& selection() { return selection_; }
  QWidget* hoverBar() const { return hoverBar_; }
  // The selected text, as copying would take it.
  QString selectionText() const { return selection_.text(); }
  int hoveredRow() const { return hovered_; }
  const std::optional<Message>& replyTo() const;
  // Starts a reply to `message` (none ends it), as its action does.
  void setReplyTo(std::optional<Message> message);
  // The steps the last jump took (estimated jumps and the landing).
  int lastJumpSteps() const { return lastJumpSteps_; }
  // Layouts made since the view was created, and those held now.
  int layoutsMade() const { return layoutsMade_; }
  int layoutsCached() const { return int(layouts_.size()); }
  // Rows built since the view was created.
  int rowsBuilt() const { return rowsBuilt_; }

  // Opens the message actions of a row, anchored at `anchor` (window
  // coordinates) or at the row.
  void openActions(int row, std::optional<QRectF> anchor = std::nullopt);
  // Reads the state again now instead of at the next turn of the loop.
  void refreshNow();
  // "historyLatest": the open channel again, leaving any context window.
  void showLatest();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  // HistorySource
  int itemCount() const override;
  std::unique_ptr<HistoryItem> buildItem(int index, double width, QWidget* viewport) override;
  // SelectableRows
  bool selectable(int row) const override;
  int textLength(int row) const override;
  QString textOf(int row, int from, int to) const override;

  // A layout belongs to one record (its shared map, by identity), width,
  // theme and language, and the row's own look.
  struct LayoutKey {
    const Json* identity = nullptr;
    int width = 0;
    int flags = 0;
    const void* theme = nullptr;
    QString language;
    bool operator==(const LayoutKey&) const = default;
  };
  friend size_t qHash(const LayoutKey& key, size_t seed) noexcept {
    return qHashMulti(seed, quintptr(key.identity), key.width, key.flags, quintptr(key.theme), key.language);
  }

  void scheduleRefresh();
  void refresh();
  void rebuildContext();
  void updateHistory();
  void updateChrome();
  void revealMessage(QString id, int attempt);
  void jumpToNewest();
  void alignWithComposer();
  void loadOlder();
  void loadNewer();
  // Asks for an older page when the top of the history shows without a
  // scroll that would have asked.
  void pageWhileTopShows();
  TileOptions optionsFor(qsizetype position) const;
  std::shared_ptr<MessageTileLayout> layoutFor(qsizetype position, double width);
  void trimLayouts();
  double sideMargin() const;
  bool browsing() const { return browsing_; }
  // Pointer handling over the history's viewport.
  void hover(QPointF at);
  void startMediaPress(QPointF at);

  void tap(QPointF at);
  void secondary(QPointF at, QPointF windowPosition);
  void placeHoverBar();
  void copySelection();
  ConversationSelection::Point selectionPoint(QPointF at) const;
  // The phone layout's selection: a long press on text selects the word
  // under it, and the toolbar over a selection offers copying, selecting
  // everything and the pressed message's actions.
  void selectWordAt(QPointF at);
  void selectAllText();
  void showSelectionToolbar(const QString& pressedId);
  void hideSelectionToolbar();

  ChatDeps deps_;
  bool compact_;
  bool narrow_;
  HistoryView* view_;
  QStackedLayout* stack_;
  QWidget* block_;
  QLabel* blockText_;
  KButton* blockLatest_;
  ChannelWelcome* welcome_ = nullptr;
  QWidget* welcomeHolder_;
  DmPrivacyNotice* privacy_;
  KButton* ageButton_;
  QHBoxLayout* ageRow_;
  QLabel* failure_;
  Composer* composer_ = nullptr;
  ChatTypingIndicator* typing_ = nullptr;
  // The border shown while files are dragged over the conversation.
  QWidget* dropFrame_ = nullptr;
  QWidget* hoverBar_;
  KIcon* hoverThread_;
  KIcon* hoverReply_;
  EmojiPictures* emoji_ = nullptr;
  LinkPreviewCards* previews_ = nullptr;
  PartKeeper* keeper_ = nullptr;

  QList<Message> messages_;
  bool browsing_ = false;
  bool hasNewer_ = false;
  bool loadingContext_ = false;
  HistoryReadMark readMark_;
  std::optional<QString> channelId_;
  bool loadingHistory_ = false;
  std::optional<QString> revealedJump_;
  int jumpSteps_ = 0;
  int lastJumpSteps_ = 0;
  ArrivalTracker arrivals_;
  QSet<QString> revealed_;
  TileContext context_;
  std::vector<Json> membersCopy_;
  QHash<LayoutKey, std::shared_ptr<MessageTileLayout>> layouts_;
  std::list<LayoutKey> layoutOrder_;
  int layoutsMade_ = 0;
  int rowsBuilt_ = 0;
  RowPaintSource rowPaint_;
  ConversationSelection selection_;
  int hovered_ = -1;
  // Press tracking for taps and drags.
  QPointF pressAt_;
  bool pressed_ = false;
  bool dragging_ = false;
  // A touch layout's long press on a message without text opens its
  // actions; the press then is no tap.
  ScopedTimer mediaPress_;
  SelectionToolbar* selectionBar_ = nullptr;
  QString selectionPressed_;
  QObject* partPresses_ = nullptr;
  bool longPressed_ = false;
  bool refreshQueued_ = false;
  QString historyKey_;
  QString viewKey_;
  bool firstFrameDone_ = false;
  QString autoPagedFrom_;
};

}  // namespace kivora
