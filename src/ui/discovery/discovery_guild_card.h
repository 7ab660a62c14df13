#pragma once
// One server of a directory list: in the banner form a card with the
// server's banner, its icon over the banner's lower edge, the name with the
// official seal, one line of description, the counts and the private or fan
// community line; in the compact form the same text in one row beside the
// icon. The whole card is one button, named by the server's name and its
// counts; pressing it hands the card's anchor rectangle to its action.
#include <QAbstractButton>
#include <QPixmap>
#include <functional>

#include "model/json.h"

namespace kivora {

class DiscoveryBanner;

using DiscoveryOpen = std::function<void(QRectF anchor)>;
using DiscoveryTexts = std::function<QString(const QString&)>;

class DiscoveryGuildCard : public QAbstractButton {
  Q_OBJECT
 public:
  DiscoveryGuildCard(Json guild, DiscoveryOpen onOpen, bool compact, DiscoveryTexts t, QWidget* parent = nullptr);

  const Json& guild() const { return guild_; }
  bool compact() const { return compact_; }
  QString countsLine() const { return counts_; }
  // "privateServer", "fanCommunityShort" or empty: the last line's key.
  QString flagKey() const;
  DiscoveryBanner* banner() const { return banner_; }
  bool showsSeal() const { return official_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void paintText(QPainter& p, QRectF box) const;
  // The text block drawn once for its box, theme and pixel ratio; a scroll
  // only copies it.
  const QPixmap& textPicture(QRectF box);
  void placeChildren();

  Json guild_;
  DiscoveryOpen onOpen_;
  bool compact_;
  DiscoveryTexts t_;
  QString counts_;
  bool official_ = false;
  DiscoveryBanner* banner_ = nullptr;
  QWidget* icon_ = nullptr;
  QWidget* badge_ = nullptr;
  QPixmap text_;
  QString textKey_;
};

}  // namespace kivora
