#pragma once
// What asks for a channel's attention above its history: the banner of
// decisions waiting for the viewer's vote and the row of its announcements,
// asked again while decisions wait; the editor that posts an announcement;
// and the read receipt under an announcement message.
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "model/records/chat_attention.h"
#include "model/records/message.h"
#include "ui/chat/chat_deps.h"
#include "ui/chat/message_part.h"
#include "ui/chat/message_tile_layout.h"

class QLabel;

namespace kivora {

class KButton;
class KSwitch;
class PendingDecisionBanner;

struct AttentionStripMetrics {
  int gap = 4;
  QMargins rowPadding{12, 6, 8, 6};
  double icon = 18;
  int previewLines = 2;
  int panelPreviewLines = 3;
  int editorMinLines = 2;
  int editorMaxLines = 6;
  int editorMaxLength = 1900;
  int editorWidth = 340;
  int editorMinWidth = 200;
  int receiptGap = 8;
  double receiptHeight = 36;
};
inline constexpr AttentionStripMetrics kAttentionStripMetrics{};

// The text an announcement shows in the strip: its content without a
// leading "@everyone" and the spaces after it, every spoiler span "…"; in
// streamer mode outside servers the word "chatAnnouncement" (a key).
struct AnnouncementPreview {
  QString text;
  bool key = false;
};
AnnouncementPreview announcementPreview(const Message& message, bool streamer, bool guildChannel);

// Two records alike in every field: a reload that brought nothing new.
bool sameAttention(const ChatAttention& a, const ChatAttention& b);

class ChatAttentionStrip : public QWidget {
  Q_OBJECT
 public:
  ChatAttentionStrip(ChatDeps& deps, QString channelId, QWidget* parent = nullptr);
  ~ChatAttentionStrip() override;

  PendingDecisionBanner* banner() const { return banner_; }
  QWidget* announcementRow() const { return row_; }
  QLabel* announcementText() const { return preview_; }
  KButton* countButton() const { return count_; }
  // The running refresh timer's delay; none when no timer is armed.
  std::optional<qint64> armedDelayMs() const { return armedMs_; }
  // The announcements' panel, as the count button opens it.
  QCoro::Task<void> showAnnouncements();

 private:
  void rebuild();
  void refreshAtExpiry(const ChatAttention* record);
  void arm(qint64 ms);
  void cancelTimer();
  void fired();
  QString previewText(const Message& m) const;

  ChatDeps& deps_;
  QString channelId_;
  std::optional<ChatAttention> lastSeen_;
  bool seenOnce_ = false;
  std::optional<qint64> armedMs_;
  quint64 timer_ = 0;
  bool loading_ = false;
  PendingDecisionBanner* banner_ = nullptr;
  QWidget* row_ = nullptr;
  QLabel* preview_ = nullptr;
  KButton* count_ = nullptr;
  QString built_;
};

// The editor of a new announcement. `onSubmit` posts the body and fails
// when it was not posted; the editor then stays with the error, and the
// next try sends the same nonce.
class AnnouncementEditor : public QWidget {
  Q_OBJECT
 public:
  using Submit = std::function<QCoro::Task<void>(Json body)>;
  // `t`: the user's language (the editor is built before it is placed).
  AnnouncementEditor(Submit onSubmit, bool mentionEveryoneAllowed, std::function<void()> onDone = {},
                     std::function<QString(const QString&)> t = {}, QWidget* parent = nullptr);

  QPlainTextEdit* field() const { return field_; }
  KSwitch* pinSwitch() const { return pin_; }
  KSwitch* mentionSwitch() const { return mention_; }
  KButton* publishButton() const { return publish_; }
  QLabel* errorLabel() const { return error_; }
  bool submitting() const { return submitting_; }
  QCoro::Task<void> submit();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  void follow();
  QString nonce();

  Submit onSubmit_;
  bool mentionAllowed_;
  std::function<void()> onDone_;
  QPlainTextEdit* field_;
  QLabel* counter_;
  KSwitch* pin_;
  KSwitch* mention_ = nullptr;
  QLabel* error_;
  KButton* publish_;
  QString nonce_;
  bool submitting_ = false;
};

// Opens the editor for the open channel at `anchor`; a submission after the
// channel changed fails instead of posting elsewhere.
QCoro::Task<void> showAnnouncementEditor(QWidget* context, ChatDeps deps, QRectF anchor);

// The read count and the mark-read button under an announcement.
class AnnouncementReceipt : public QWidget {
  Q_OBJECT
 public:
  AnnouncementReceipt(Message message, const TileContext& context, QWidget* parent = nullptr);
  KButton* button() const { return button_; }
  QLabel* countLabel() const { return count_; }

 private:
  Message message_;
  QLabel* count_;
  KButton* button_;
};

class AnnouncementReceiptPart final : public MessagePart {
 public:
  QString name() const override { return QStringLiteral("announcement"); }
  bool applies(const Message& message, const TileContext& context) const override;
  double height(const Message& message, double width, const TileContext& context) const override;
  QWidget* create(const Message& message, const TileContext& context, QWidget* parent) const override;
};

}  // namespace kivora
