#pragma once
// One entry of the server rail: the selection pill at the left edge, the
// rounded tile with the entry's picture (a server's icon, a folder's 2 x 2
// preview, an action's glyph), and the marks around it: pin, activity,
// official seal, count badge and live badge. The view reaches a little above
// and below its row so that the marks that stand out of the tile show whole.
#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/kit/k_icon_data.h"

namespace kivora {

class ClockAnimation;
class KCountBadge;
class KivoraImage;
class LiveBadge;
class OfficialBadge;

// A picture in a tile: a service image, or a placeholder of one of three
// colours (by rail position) with a people glyph.
struct RailPicture {
  QString url;
  int placeholder = 0;
};

struct RailItemData {
  QString label;
  bool selected = false;
  bool unread = false;
  qint64 mentions = 0;
  qint64 unreadCount = 0;
  bool official = false;
  bool pinned = false;
  bool live = false;
  std::optional<KIconData> corner;
  // The tile's content: a picture, a folder's preview (up to four pictures
  // on the folder's colour), or a glyph.
  std::optional<RailPicture> picture;
  std::optional<QList<RailPicture>> grid;
  std::optional<KIconData> glyph;
  double glyphSize = 24;
  std::optional<QColor> glyphColor;
  // The tile's tint behind a folder's preview.
  std::optional<QColor> tint;
  std::function<void()> onTap;
};

class RailItem : public QWidget {
  Q_OBJECT
 public:
  explicit RailItem(RailItemData data, QWidget* parent = nullptr);

  void setData(RailItemData data);
  const RailItemData& data() const { return data_; }
  bool hovered() const { return hovered_; }
  // The tile's rectangle in this view.
  QRect tile() const;
  // The pill's height now, and the tile's corner radius now.
  double pillHeight() const;
  double tileRadius() const;
  KCountBadge* countBadge() const { return count_; }
  LiveBadge* liveBadge() const { return live_; }
  OfficialBadge* officialBadge() const { return official_; }
  // The keyboard's place in the rail.
  void setFocusMark(bool shown);
  bool focusMark() const { return focusMark_; }
  // The picture a drag carries: the tile as drawn now.
  QPixmap tilePicture() const;
  void activate();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void rebuildContent();
  void placeMarks();
  void animateTo(double pill, double radius);
  double targetPill() const;
  double targetRadius() const;

  RailItemData data_;
  bool hovered_ = false;
  bool pressed_ = false;
  bool focusMark_ = false;
  QList<QPointer<KivoraImage>> pictures_;
  KCountBadge* count_ = nullptr;
  LiveBadge* live_ = nullptr;
  OfficialBadge* official_ = nullptr;
  ClockAnimation* motion_ = nullptr;
  double pillFrom_ = 0, pillTo_ = 0;
  double radiusFrom_ = 0, radiusTo_ = 0;
};

}  // namespace kivora
