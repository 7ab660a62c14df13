#pragma once
// The media-library item a message carries (a sticker, a GIF or a sound):
// shown in the message's body with a context menu to add it to one's
// favourites, to report a server's item, and for those who manage the
// server, to remove its sticker. An item the service no longer offers, or
// one removed here, reads "libraryUnavailable".
#include <QPointer>
#include <QWidget>
#include <vector>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "model/records/message.h"
#include "ui/chat/message_part.h"
#include "ui/chat/message_tile_layout.h"
#include "ui/kit/menu_action.h"

class QLabel;

namespace kivora {

class ContextRegion;

struct LibraryMessageMetrics {
  QSizeF stickerBox{160, 160};
  QSizeF otherBox{240, 180};
  double soundHeight = 48;
  double attributionSize = 10;
  double attributionHeight = 16;
  double unavailableHeight = 20;
  int gap = 4;
};
inline constexpr LibraryMessageMetrics kLibraryMessageMetrics{};

// The picture's address: "url", or with motion reduced the still
// "poster_url" when there is one.
QString libraryImageAddress(const Json& item, bool reduceMotion);
// Whether the viewer may remove the item: a sticker of the open server,
// with its settings or time-out right.
bool libraryMayRemove(const Json& item, const QString& openGuildId, const std::function<bool(quint64)>& can);
// The menu's text keys in order: "libraryFavorites", "libraryReport" for a
// server's item, "libraryRemove" when allowed.
QStringList libraryMenuKeys(const Json& item, bool mayRemove);

class LibraryMessage : public QWidget {
  Q_OBJECT
 public:
  LibraryMessage(Message message, const TileContext& context, QWidget* parent = nullptr);

  bool removed() const { return removed_; }
  // Whether it shows only "libraryUnavailable".
  bool unavailable() const;
  ContextRegion* region() const { return region_; }
  std::vector<MenuAction> actions();

  QCoro::Task<void> favorite();
  QCoro::Task<void> report();
  QCoro::Task<void> remove();

 private:
  void build();

  Message message_;
  Json item_;
  TileContext context_;
  bool removed_ = false;
  ContextRegion* region_ = nullptr;
  QWidget* body_ = nullptr;
};

class LibraryMessagePart final : public MessagePart {
 public:
  QString name() const override { return QStringLiteral("library"); }
  bool applies(const Message& message, const TileContext& context) const override;
  double height(const Message& message, double width, const TileContext& context) const override;
  QWidget* create(const Message& message, const TileContext& context, QWidget* parent) const override;
  QString keepKey(const Message& message, const TileContext& context) const override;
};

// Whether the viewer removed the message's item from its server while the
// conversation is open, and the key that is remembered under.
QString libraryStateKey(const Message& message);
bool libraryRemoved(const Message& message, const TileContext& context);

}  // namespace kivora
