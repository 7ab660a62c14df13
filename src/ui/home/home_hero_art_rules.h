#pragma once
// How a hero item's card is laid out for the width it gets, which artwork
// and accent it takes and what its button says. Pure: the card view and the
// tests share these.
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <functional>

#include "model/home/home_feed.h"

namespace kivora {

struct HomeHeroMetrics {
  double wideFrom = 720;
  double sideShare = 0.38;
  double sideMin = 240;
  double sideMax = 440;
  double sideRight = 32;
  double baseCompact = 168;
  double basePhone = 220;
  double baseDesktop = 340;
  int artMin = 320;
  int artMax = 1600;
  double iconSize = 36;
  double iconRoom = 48;
  double titleCompact = 18;
  double titlePhone = 24;
  double titleDesktop = 34;
  double subtitleSize = 15;
  double badgeSize = 12;
  double radius = 16;
  QColor gold = QColor(0xF3, 0xC9, 0x69);
  QColor teal = QColor(0x8C, 0xE9, 0xE0);
  QColor lime = QColor(0xEF, 0xFF, 0x91);
  QColor base = QColor(0x10, 0x15, 0x2B);
};
inline constexpr double kHomeHeroCrossFadeMs = 180;
extern const HomeHeroMetrics kHomeHero;

// What the card needs to know besides the item.
struct HeroCardInput {
  double width = 0;
  bool compact = false;
  bool phone = false;
  bool dataSaver = false;
  bool reduceMotion = false;
  // The subtitle shown (the item's, else its key translated).
  QString subtitle;
  // The surrounding heading and text fonts, before the user's text scale.
  QFont headingFont;
  QFont textFont;
  double textScale = 1;
  // The measured height of the "homeSponsored" text's line is taken from
  // this label.
  QString sponsoredText;
};

struct HeroCardLayout {
  bool wide = false;
  QString media;
  // The media fills the card (a sponsored item on a narrow card).
  bool fullBleed = false;
  // The 16:9 picture at the right; empty when none.
  QRectF sidePicture;
  QRectF textArea;
  bool showSubtitle = false;
  double titleSize = 34;
  double height = 340;
};

HeroCardLayout heroCardLayout(const HomeItem& item, const HeroCardInput& input);
// The height of `text` laid out at `width` in `font` scaled by `scale`, at
// most `maxLines` lines.
double heroTextHeight(const QString& text, QFont font, double width, int maxLines, double scale);
// The pixel width the built-in artwork is decoded at.
int heroArtDecodeWidth(double width, double devicePixelRatio);
// Whether the item's media asks for the service's still rendition.
bool heroMediaThumbnail(const HomeItem& item, bool dataSaver, bool reduceMotion);
// The colour of the side picture's frame and glow.
QColor heroAccent(const HomeItem& item);
// The built-in artwork of an item, as an asset path.
QString homeArtFor(const HomeItem& item);
// The text key of the item's button; `isMember` tells whether the user is
// in a server.
QString homeActionLabel(const HomeItem& item, const std::function<bool(const QString&)>& isMember);
// The server a "guild" call to action names: its argument, else the item's.
QString homeGuildTarget(const HomeItem& item);

// The carousel's position.
struct HeroRotation {
  int index = 0;
  int select(int value, int count);
};

}  // namespace kivora
