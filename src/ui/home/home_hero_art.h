#pragma once
// One hero item drawn as the wide banner card: the built-in artwork (or, for
// a sponsored item on a narrow card, its own picture over the whole card),
// the side picture on a wide card, the sponsored badge, the icon, the title,
// the subtitle and the action button, which always wears the dark theme.
// Its height follows its text at the user's text size.
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "model/home/home_feed.h"
#include "ui/home/home_hero_art_rules.h"

class QPainter;

namespace kivora {

class KButton;
class KivoraImage;

class SponsoredLabel : public QWidget {
  Q_OBJECT
 public:
  explicit SponsoredLabel(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

// Above a full-bleed picture: the card's shading and text.
class HeroTextLayer : public QWidget {
 public:
  HeroTextLayer(std::function<void(QPainter&)> paint, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::function<void(QPainter&)> paint_;
};

class HomeHeroArt : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    bool dataSaver = false;
    bool compact = false;
    // The button's label key and what its press does; no action: the card
    // is a preview and its button does nothing.
    QString actionKey = QStringLiteral("homeVisit");
    std::function<void()> onAction;
  };
  HomeHeroArt(HomeItem item, Options options, QWidget* parent = nullptr);

  const HomeItem& item() const { return item_; }
  const HeroCardLayout& cardLayout() const { return layout_; }
  KButton* button() const { return button_; }
  KivoraImage* media() const { return media_; }
  KivoraImage* icon() const { return icon_; }
  SponsoredLabel* badge() const { return badge_; }
  // The asset path of the artwork behind the card, and the pixel width it
  // was decoded at (0 when it is not shown).
  QString artwork() const { return layout_.fullBleed ? QString() : homeArtFor(item_); }
  int artDecodedWidth() const { return art_.isNull() ? 0 : art_.width(); }
  QString subtitle() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

  // Lays the card out at its present size and draws its picture now, so its
  // first frame on screen only copies it (a card made ahead of its turn).
  void prepare();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  HeroCardLayout layoutFor(int width) const;
  void place();
  void decodeArt();
  void paintCard(QPainter& p);
  void ensurePainted();
  void paintOverlay(QPainter& p);
  double titleTopFor() const;

  HomeItem item_;
  Options options_;
  HeroCardLayout layout_;
  QImage art_;
  QPixmap painted_;
  // The artwork the picture was drawn with.
  qint64 paintedArt_ = 0;
  QString artFor_;
  KButton* button_ = nullptr;
  KivoraImage* media_ = nullptr;
  KivoraImage* icon_ = nullptr;
  SponsoredLabel* badge_ = nullptr;
  HeroTextLayer* textLayer_ = nullptr;
};

}  // namespace kivora
