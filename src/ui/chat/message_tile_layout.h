#pragma once
// One message laid out at one width: where its avatar, author line, reply
// preview, text, parts and reactions stand, and how it paints. A layout is
// made once per message record, width, theme and language, cached by the
// view that shows it, and painted on every frame without laying out again.
// System messages and service notices take their own forms.
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QStaticText>
#include <QUrl>
#include <QString>
#include <functional>
#include <memory>

#include "services/media/soundboard_player_interface.h"
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

#include "model/records/channel.h"
#include "model/records/guild.h"
#include "model/records/user.h"
#include "model/records/message.h"
#include "ui/chat/message_markdown.h"
#include "ui/chat/part_keeper.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/kit/image_rules.h"

class QPainter;

namespace kivora {

class Clock;
class HttpApi;
class KivoraTheme;
class MessagePlayers;
template <typename T>
class ValueSignal;
class LinkPreviewCards;
class MessagePart;

// What a tile reads beyond its message, taken once per build of the view.
struct TileContext {
  const KivoraTheme* theme = nullptr;
  KivoraSurfaces surfaces;
  std::function<QString(const QString&)> t;
  QString language;
  QString viewerId;
  bool streamer = false;
  QSet<QString> directMessageIds;
  const std::vector<Json>* members = nullptr;
  std::optional<Guild> guild;
  MarkdownSources markdown;
  QDateTime now;
  // Runs an in-app link (an invite card's way in).
  std::function<void(QString)> openLink;
  // Opens an http(s) address in the browser (a link card's tap).
  std::function<void(QString)> openExternal;

  // What attachments and link cards read of the signed-in state.
  std::optional<User> viewer;
  // The viewer's sensitive-content filter (a teen's is always "blur_all").
  QString sensitiveFilter = QStringLiteral("blur_strangers");
  Json settings = Json::object();
  std::vector<Json> relationships;
  // The channel a message belongs to: the open one, a direct message or a
  // channel of a listed guild; none when it cannot be found.
  std::function<std::optional<Channel>(const QString& channelId)> channelOf;
  // The files and pictures of messages come from here only; the API base
  // is also the origin of the link previews' image proxy.
  ImageSources sources;
  HttpApi* api = nullptr;
  // The link previews of the conversation, fetched through the state.
  LinkPreviewCards* linkPreviews = nullptr;
  // What the players of sounds and videos need: the players, the clock of
  // their time limits, and who a playback belongs to.
  MessagePlayers* players = nullptr;
  Clock* clock = nullptr;
  std::function<QString()> currentUserId;
  std::function<std::optional<QString>()> accessToken;
  std::function<bool()> selfDeaf;
  // Library sounds play through a soundboard clip player at this volume.
  std::function<std::unique_ptr<SoundboardPlayer>(SoundboardPolicy)> soundboardPlayers;
  std::function<double()> appVolume;
  // Votes in a message's poll (a list of option indices) or ends it (none).
  std::function<QCoro::Task<void>(Message, std::optional<QList<int>>)> changePoll;
  QObject* notifier = nullptr;
  const ValueSignal<bool>* windowVisible = nullptr;

  // The viewer's rights in the open channel or server (permission bits).
  std::function<bool(quint64 bits)> can;
  // Marks an announcement read, through perform from `context`.
  std::function<void(QWidget* context, Message announcement)> readAnnouncement;
  // Thread chips under root messages: only the history's tiles show them,
  // not those of the thread pane or the other short lists.
  bool threadChips = false;
  // Whether the open channel offers threads.
  bool threadsAvailable = false;
  // Opens the thread of a root message, from `context`.
  std::function<void(QWidget* context, Message root)> openThread;
  // The history's keeper of its parts' live views and the viewer's choices
  // on them; none in the short lists, whose parts keep nothing.
  QPointer<PartKeeper> keeper;
  // The card of an invite a message carries; `bannerRoom` says whether its
  // height has room for the server's banner. None: no card.
  std::function<QWidget*(const Json& invite, bool bannerRoom, QWidget* parent)> inviteCard;

  QString text(const QString& key) const { return t ? t(key) : key; }
};

struct TileOptions {
  bool grouped = false;
  bool compact = false;
  bool hideDirectInStreamerMode = false;
  bool showThreads = true;
  bool daySeparator = false;
  bool newMarker = false;
  bool revealSpoilers = false;
  // Room left and right of the tile inside its row.
  double sideMargin = 0;
};

enum class TileHitKind { none, avatar, name, link, reaction, body };

struct TileHit {
  TileHitKind kind = TileHitKind::none;
  QString href;
  QString linkText;
  int reaction = -1;
  // In the layout's coordinates.
  QRectF rect;
};

struct TilePaint {
  bool hovered = false;
  // The body's selected characters.
  int selectionStart = 0;
  int selectionEnd = 0;
  double opacity = 1;
  double rise = 0;
  // The notice glyph's scale while it enters.
  double symbolScale = 1;
};

class MessageTileLayout {
 public:
  enum class Form { ordinary, groupEvent, notice };

  struct Chip {
    QRectF rect;
    QStaticText text;
    QString emoji;
    bool me = false;
  };
  struct PartSlot {
    const MessagePart* part = nullptr;
    QRectF rect;
  };

  MessageTileLayout(const Message& message, const TileOptions& options, const TileContext& context, double width);

  const Message& message() const { return message_; }
  const TileOptions& options() const { return options_; }
  Form form() const { return form_; }
  double width() const { return width_; }
  double height() const { return height_; }
  bool hidden() const { return hidden_; }
  bool mentionsViewer() const { return mention_; }
  // The rounded box of the tile itself (below any separator or marker).
  const QRectF& box() const { return box_; }
  const QRectF& avatarRect() const { return avatar_; }
  const QRectF& nameRect() const { return name_; }
  const QRectF& bodyRect() const { return bodyRect_; }
  MessageBody* body() const { return body_.get(); }
  const std::vector<Chip>& chips() const { return chips_; }
  const std::vector<PartSlot>& parts() const { return parts_; }
  // The notice's symbol box, and its picture attachment's index.
  const QRectF& noticeSymbol() const { return symbol_; }
  std::optional<qsizetype> noticePicture() const { return noticePicture_; }
  QString noticeKind() const { return noticeKind_; }
  QColor nameColour() const { return nameColour_; }
  // The text selection copies: the body's characters, or the notice text.
  QString text() const;
  // The picture addresses the body shows.
  QStringList pictures() const { return body_ ? body_->pictures() : QStringList(); }

  TileHit hitAt(QPointF local) const;
  void paint(QPainter& painter, QPointF origin, const TilePaint& state) const;

  // The reaction chip's rectangle in layout coordinates.
  static double avatarColumn(bool compact);
  static double avatarSize(bool compact);

 private:
  void layoutOrdinary(const TileContext& context, double top);
  void layoutNotice(const TileContext& context, double top);
  void layoutGroupEvent(const TileContext& context, double top);
  double layoutHeaderRows(const TileContext& context);

  Message message_;
  TileOptions options_;
  Form form_ = Form::ordinary;
  double width_ = 0;
  double height_ = 0;
  bool hidden_ = false;
  bool mention_ = false;
  const KivoraTheme* theme_ = nullptr;
  KivoraSurfaces surfaces_;

  QRectF daySeparator_;
  QStaticText dayText_;
  QRectF newMarker_;
  QStaticText newText_;
  QRectF box_;
  QRectF avatar_;
  QRectF reply_;
  QStaticText replyText_;
  QRectF name_;
  QStaticText nameText_;
  QColor nameColour_;
  QRectF botTag_;
  QStaticText botText_;
  QRectF official_;
  QString officialLabel_;
  QRectF time_;
  QStaticText timeText_;
  QRectF edited_;
  QRectF bodyRect_;
  std::unique_ptr<MessageBody> body_;
  QStaticText hiddenText_;
  std::vector<PartSlot> parts_;
  std::vector<Chip> chips_;
  // Notices.
  QRectF panel_;
  QRectF symbol_;
  std::optional<qsizetype> noticePicture_;
  QString noticeKind_;
  QString noticeText_;
  QRectF noticeFirst_;
  QRectF noticeRest_;
  QString noticeFirstText_;
  QString noticeRestText_;
  QFont noticeFont_;
  QRectF groupLine_;
  // A prepared text draws in the painter's font: each keeps its own.
  QFont dayFont_, newFont_, replyFont_, nameFont_, tagFont_, timeFont_, bodyFont_, chipFont_;
};

}  // namespace kivora
