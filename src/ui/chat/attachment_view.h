#pragma once
// One attachment of a message, after deciding whether it may be shown at
// all: a file that is gone reads as one line, a file hidden for safety as a
// notice, a file under review only to its uploader, a refused one not at
// all. What remains shows by kind: a picture (blurred by the viewer's
// filter until tapped, then opened large), a voice note or sound, a video,
// or a file chip that opens the file's preview or saves it. Each shown
// attachment has a context menu to copy its address or save it.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "model/json.h"
#include "ui/chat/attachment_rules.h"
#include "ui/chat/chat_audio.h"
#include "ui/chat/message_part.h"
#include "ui/chat/part_keeper.h"
#include "ui/kit/image_rules.h"
#include "ui/kit/menu_action.h"

namespace kivora {

class ChatInlineVideo;
class Clock;
class ContextRegion;
class HttpApi;
class KIcon;
class SensitivePicture;

// What an attachment reads of the signed-in state, taken when its message's
// tile is built.
struct AttachmentEnvironment {
  std::function<QString(const QString&)> t;
  QString filter = QStringLiteral("blur_strangers");
  std::vector<Json> relationships;
  QDateTime now;
  ImageSources sources;
  QPointer<HttpApi> api;
  MessagePlayers* players = nullptr;
  Clock* clock = nullptr;
  ChatAudioOwner owner;
  // Where the viewer's choices on the message's parts outlive the views,
  // and the message they belong to.
  QPointer<PartKeeper> keeper;
  QString messageId;

  QString text(const QString& key) const { return t ? t(key) : key; }
};
AttachmentEnvironment attachmentEnvironment(const TileContext& context);

// "copy" (the address to the clipboard) and "attach" (save the file).
std::vector<MenuAction> attachmentActions(QWidget* context, const Json& attachment, const AttachmentEnvironment& env);

class AttachmentView : public QWidget {
  Q_OBJECT
 public:
  AttachmentView(Json attachment, bool own, QString authorId, AttachmentEnvironment env, QWidget* parent = nullptr);

  const Json& attachment() const { return attachment_; }
  AttachmentForm form() const { return form_; }
  bool blurred() const { return blurred_; }
  // The height the view takes at `width` (the same rule the tile lays out by).
  double heightAt(double width) const { return attachmentHeight(attachment_, form_, width); }
  // The picture of an image attachment.
  SensitivePicture* picture() const { return picture_; }
  ChatAudio* audio() const { return audio_; }
  ChatInlineVideo* video() const { return video_; }
  // The file chip's buttons.
  KIcon* fileButton() const { return fileButton_; }
  KIcon* downloadButton() const { return downloadButton_; }
  ContextRegion* region() const { return region_; }
  // Saves the file (the "attach" action).
  void save();
  // Opens the picture large, or the file's preview.
  void open();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QWidget* buildChip();
  QWidget* buildPicture();
  QWidget* buildVideo();
  // Remembers that the viewer uncovered it.
  void markRevealed();
  QString stateKey() const;

  Json attachment_;
  bool own_;
  QString authorId_;
  AttachmentEnvironment env_;
  AttachmentForm form_;
  bool blurred_ = false;
  ContextRegion* region_ = nullptr;
  SensitivePicture* picture_ = nullptr;
  ChatAudio* audio_ = nullptr;
  ChatInlineVideo* video_ = nullptr;
  bool revealed_ = false;
  KIcon* fileButton_ = nullptr;
  KIcon* downloadButton_ = nullptr;
  QString chipName_;
};

// The attachments of one message, one under the other.
class AttachmentList : public QWidget {
  Q_OBJECT
 public:
  AttachmentList(const std::vector<std::pair<Json, bool>>& attachments, QString authorId, AttachmentEnvironment env,
                 QWidget* parent = nullptr);
  const std::vector<AttachmentView*>& views() const { return views_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  std::vector<AttachmentView*> views_;
};

// The attachments a message's tile shows, each with its `own` flag: every
// element of "attachments", or for a notice the ones besides its picture
// (never the viewer's own).
std::vector<std::pair<Json, bool>> tileAttachments(const Message& message, const TileContext& context);
double attachmentListHeight(const std::vector<std::pair<Json, bool>>& attachments, double width, const QDateTime& now);

class AttachmentsPart final : public MessagePart {
 public:
  QString name() const override { return QStringLiteral("attachments"); }
  bool applies(const Message& message, const TileContext& context) const override;
  double height(const Message& message, double width, const TileContext& context) const override;
  QWidget* create(const Message& message, const TileContext& context, QWidget* parent) const override;
  QString keepKey(const Message& message, const TileContext& context) const override;
};

}  // namespace kivora
