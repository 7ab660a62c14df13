/*
 * Builds and paints the card of one hero item. A resize or prepare() runs the same chain: the
 * layout is computed for the width, the artwork is decoded to suit it, and the child widgets are
 * placed. The result is kept in layout_, which placing and painting both read, so it has to be
 * fresh before either runs. The title and subtitle are painted while the button, badge and icon
 * are widgets, and titleTopFor() gives both sides the same starting height. Painting goes into a
 * stored pixmap that paintEvent() copies.
 */
#include "ui/home/home_hero_art.h"

#include <QCache>
#include <QFile>
#include <QFontMetricsF>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "ui/design/k_motion.h"
#include "ui/design/k_text_size.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_button.h"
#include "ui/kit/kivora_image.h"

// The artworks are resources of this static library: they register only when
// asked to.
static void initHomeArt() { Q_INIT_RESOURCE(home_art); }

namespace kivora {

namespace {

// Without an app behind the widget the key itself is shown, so a card can be built and measured
// with no translations at hand.
QString heroText(const QWidget* w, const QString& key) {
  KivoraContext c(w);
  return c.hasApp() ? c.t(key) : key;
}

// A built-in artwork decoded at `px` wide. A carousel keeps coming back to the
// same few items, and decoding a picture again each time its card comes in
// would cost that card's first frame the whole decode: the decoded pictures
// are kept (up to 48 MiB of them) and shared by every card.
QImage decodedHomeArt(const QString& path, int px) {
  // Costs are counted in KiB, so 48 * 1024 is the 48 MiB limit. QCache has no locking of its own,
  // so calls have to stay on one thread.
  static QCache<QString, QImage> decoded(48 * 1024);
  const QString key = path + QLatin1Char('@') + QString::number(px);
  // The copy shares its pixels with the cached image and stays valid if the cache later drops that
  // entry.
  if (const QImage* kept = decoded.object(key)) return *kept;
  QImageReader reader(QStringLiteral(":/") + path);
  const QSize size = reader.size();
  // Scaling while decoding saves building the full-size picture. The height keeps the proportions:
  // 1600 x 600 at px = 800 becomes 800 x 300. When the reader cannot tell the size, the picture is
  // read unscaled.
  if (size.isValid() && size.width() > 0) reader.setScaledSize(QSize(px, std::max(1, size.height() * px / size.width())));
  QImage image = reader.read();
  // A failed read is not cached, so the next call tries again.
  if (image.isNull()) return image;
  const qsizetype kib = std::max<qsizetype>(1, image.sizeInBytes() / 1024);
  // The cache takes ownership and may delete the new entry at once if its cost exceeds the limit,
  // which is why the local image is returned and the inserted pointer is not touched again.
  decoded.insert(key, new QImage(image), kib);
  return image;
}

// Draws at most `maxLines` lines of `text` from `top`, the last one cut with
// an ellipsis; gives the height used.
double drawClamped(QPainter& p, const QString& text, const QFont& font, const QRectF& box, int maxLines) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  double y = 0;
  QList<QTextLine> lines;
  for (int n = 0; n < maxLines; ++n) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The width has to be set first: the line is broken at this point, and its height and text
    // length mean nothing before that.
    line.setLineWidth(box.width());
    line.setPosition(QPointF(0, y));
    y += line.height();
    lines << line;
  }
  layout.endLayout();
  // The text is cut when the last line ends before the text does. With 40 characters and a second
  // line covering 15 to 29, the end is 30, so an ellipsis is needed.
  const bool cut = !lines.isEmpty() && lines.last().textStart() + lines.last().textLength() < text.size();
  for (int i = 0; i < lines.size(); ++i) {
    const QTextLine& line = lines[i];
    if (i == lines.size() - 1 && cut) {
      // Everything from the start of the last line is elided, not just that line's own words:
      // those already fit the box and would get no ellipsis.
      const QString rest = QFontMetricsF(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, box.width());
      p.setFont(font);
      // drawText() takes a baseline, hence the added ascent, while QTextLine::draw() below takes
      // the origin of the whole layout.
      p.drawText(QPointF(box.left(), box.top() + line.y() + line.ascent()), rest);
    } else {
      line.draw(&p, box.topLeft());
    }
  }
  return y;
}

}  // namespace

SponsoredLabel::SponsoredLabel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("home-sponsored"));
  // The label's text is painted by hand, so assistive tools would find none without this name.
  setAccessibleName(heroText(this, QStringLiteral("homeSponsored")));
}

QSize SponsoredLabel::sizeHint() const {
  // The font must match the one in paintEvent(), or the text would not fit the pill. The extra 16
  // and 6 pixels leave 8 at each side and 3 above and below.
  QFont f = font();
  f.setPixelSize(int(KTextScaler::of(this).scale(kHomeHero.badgeSize)));
  f.setBold(true);
  const QFontMetrics m(f);
  return {m.horizontalAdvance(heroText(this, QStringLiteral("homeSponsored"))) + 16, m.height() + 6};
}

void SponsoredLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kHomeHero.gold);
  p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  QFont f = font();
  f.setPixelSize(int(KTextScaler::of(this).scale(kHomeHero.badgeSize)));
  f.setBold(true);
  p.setFont(f);
  p.setPen(kHomeHero.base);
  p.drawText(rect(), Qt::AlignCenter, heroText(this, QStringLiteral("homeSponsored")));
}

HomeHeroArt::HomeHeroArt(HomeItem item, Options options, QWidget* parent)
    : QWidget(parent), item_(std::move(item)), options_(std::move(options)) {
  setObjectName(QStringLiteral("home-hero-art"));
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  KivoraContext context(this);
  const bool phone = KivoraTheme::of(this).mobileMarker;
  // Calling an empty std::function throws, so a card without an action hands the button one that
  // does nothing.
  button_ = new KButton(options_.actionKey, options_.onAction ? options_.onAction : std::function<void()>([] {}), this);
  button_->setObjectName(QStringLiteral("home-hero-action"));
  // The card is dark in every theme, and so is its button.
  KivoraTheme::setFor(button_, &kivoraTheme(Brightness::dark, context.hasApp() ? context.app().language() : QString(),
                                            phone));
  if (item_.sponsored()) badge_ = new SponsoredLabel(this);
  // icon_ stays null for an item without an icon; placing, measuring and painting all take that as
  // the sign to reserve no room for it.
  if (!item_.iconUrl().isEmpty()) {
    KivoraImage::Options o;
    o.width = kHomeHero.iconSize;
    o.height = kHomeHero.iconSize;
    o.thumbnail = true;
    o.cornerRadius = 8;
    icon_ = new KivoraImage(item_.iconUrl(), o, this);
    icon_->setObjectName(QStringLiteral("home-hero-icon"));
    icon_->setFixedSize(int(kHomeHero.iconSize), int(kHomeHero.iconSize));
  }
  const bool reduce = KMotion::animationsDisabled(this);
  const QString media = dataSaverMedia(item_, options_.dataSaver, reduce);
  // media_ and textLayer_ are made together or not at all, so a test of media_ covers both.
  if (!media.isEmpty()) {
    KivoraImage::Options o;
    o.fit = KImageFit::cover;
    o.thumbnail = heroMediaThumbnail(item_, options_.dataSaver, reduce);
    o.cornerRadius = 12;
    media_ = new KivoraImage(media, o, this);
    media_->setObjectName(QStringLiteral("home-hero-media"));
    media_->setAttribute(Qt::WA_TransparentForMouseEvents);
    media_->lower();
    // A new child starts on top of its siblings, so this layer covers the lowered picture, and the
    // button, badge and icon are raised above it again. It is given the card's own rectangle, so
    // the card's coordinates hold in it unchanged.
    textLayer_ = new HeroTextLayer([this](QPainter& p) {
      QPainterPath clip;
      clip.addRoundedRect(QRectF(rect()), kHomeHero.radius, kHomeHero.radius);
      p.setClipPath(clip);
      paintOverlay(p);
    }, this);
    // Whether the layer is needed depends on the width; place() decides that.
    textLayer_->hide();
    button_->raise();
    if (badge_) badge_->raise();
    if (icon_) icon_->raise();
  }
  layout_ = layoutFor(std::max(1, width()));
}

// The item's own text wins over its translated key; with neither the result is empty and the
// layout reserves no subtitle.
QString HomeHeroArt::subtitle() const {
  if (!item_.subtitle().isEmpty()) return item_.subtitle();
  if (!item_.subtitleKey().isEmpty()) return heroText(this, item_.subtitleKey());
  return {};
}

// Leaves layout_ alone, so heightForWidth() can ask about any width without disturbing the card on
// screen.
HeroCardLayout HomeHeroArt::layoutFor(int width) const {
  HeroCardInput in;
  in.width = width;
  in.compact = options_.compact;
  in.phone = KivoraTheme::of(this).mobileMarker;
  in.dataSaver = options_.dataSaver;
  in.reduceMotion = KMotion::animationsDisabled(this);
  in.subtitle = subtitle();
  const KivoraTheme& theme = KivoraTheme::of(this);
  in.headingFont = QFont(theme.headingFont);
  in.textFont = QFont(theme.textFont);
  // Scaling a sample size turns the user's setting into a plain factor: if 14 becomes 21, the
  // factor is 1.5.
  in.textScale = KTextScaler::of(this).scale(14) / 14;
  in.sponsoredText = heroText(this, QStringLiteral("homeSponsored"));
  return heroCardLayout(item_, in);
}

int HomeHeroArt::heightForWidth(int width) const { return int(std::ceil(layoutFor(width).height)); }

QSize HomeHeroArt::sizeHint() const {
  // A card still narrower than 480 is measured at 480, so its hint is not the tall shape that text
  // wrapped in a few pixels would give.
  const int w = std::max(width(), 480);
  return {w, heightForWidth(w)};
}

void HomeHeroArt::resizeEvent(QResizeEvent*) {
  // The picture is drawn again when its size no longer matches (paintEvent);
  // a card prepared at this size keeps the one it has.
  layout_ = layoutFor(width());
  decodeArt();
  place();
}

// The caller has to give the card its size first, because the layout, the decode width and the
// pixmap all follow from it.
void HomeHeroArt::prepare() {
  layout_ = layoutFor(width());
  decodeArt();
  place();
  ensurePainted();
}

void HomeHeroArt::decodeArt() {
  static const bool registered = (initHomeArt(), true);
  Q_UNUSED(registered);
  // The item's own picture covers the whole card here, so decoding the artwork would be wasted
  // work.
  if (layout_.fullBleed) return;
  const int px = heroArtDecodeWidth(width(), devicePixelRatioF());
  const QString path = homeArtFor(item_);
  if (path == artFor_ && !art_.isNull() && art_.width() == px) return;
  QImage next = decodedHomeArt(path, px);
  // The artwork shown stays until the next one is ready.
  if (!next.isNull()) {
    art_ = std::move(next);
    artFor_ = path;
  }
}

// Works upwards from the bottom of the text area: the button stands on that edge, the title block
// ends above it, and the badge goes on top.
void HomeHeroArt::place() {
  const QRectF text = layout_.textArea;
  double bottom = text.bottom();
  const QSize buttonSize = button_->sizeHint();
  button_->setGeometry(int(text.left()), int(bottom - buttonSize.height()), buttonSize.width(), buttonSize.height());
  if (media_) {
    // A picture is shown over the whole card or at its side; a layout with neither place for it
    // hides it.
    media_->setVisible(layout_.fullBleed || !layout_.sidePicture.isEmpty());
    textLayer_->setVisible(layout_.fullBleed);
    if (layout_.fullBleed) {
      media_->setCornerRadius(kHomeHero.radius);
      media_->setGeometry(rect());
      textLayer_->setGeometry(rect());
      // The geometry may be unchanged while the layout is not, and setting the same rectangle
      // again causes no repaint.
      textLayer_->update();
    } else if (!layout_.sidePicture.isEmpty()) {
      media_->setCornerRadius(12);
      media_->setGeometry(layout_.sidePicture.toRect());
    }
  }
  // The icon and the badge sit above the title, which is painted.
  const double titleTop = titleTopFor();
  if (icon_) icon_->move(int(text.left()), int(titleTop));
  if (badge_) {
    const QSize s = badge_->sizeHint();
    // The badge ends 8 pixels above the title: with the title at 120 and a badge 20 high, it
    // starts at 92.
    badge_->setGeometry(int(text.left()), int(titleTop - 8 - s.height()), s.width(), s.height());
  }
  update();
}

HeroTextLayer::HeroTextLayer(std::function<void(QPainter&)> paint, QWidget* parent)
    : QWidget(parent), paint_(std::move(paint)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HeroTextLayer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint_(p);
}

// Finds where the title starts by stacking upwards from the button. With the text area ending at
// 252, a button 40 high, a title of 56 and a subtitle of 20, the block is 56 + 6 + 20 = 82 high
// and starts at 252 - 40 - 12 - 82 = 118.
double HomeHeroArt::titleTopFor() const {
  const QRectF text = layout_.textArea;
  const double scale = KTextScaler::of(this).scale(14) / 14;
  QFont title(KivoraTheme::of(this).headingFont);
  // The size stays unscaled because heroTextHeight() applies the text scale itself; scaling here
  // too would count it twice.
  title.setPixelSize(int(layout_.titleSize));
  title.setBold(true);
  const double iconRoom = icon_ ? kHomeHero.iconRoom : 0;
  const double titleHeight = std::max(heroTextHeight(item_.title(), title, text.width() - iconRoom, 2, scale),
                                      icon_ ? kHomeHero.iconSize : 0.0);
  double height = titleHeight;
  if (layout_.showSubtitle) {
    QFont sub(KivoraTheme::of(this).textFont);
    sub.setPixelSize(int(kHomeHero.subtitleSize));
    height += 6 + heroTextHeight(subtitle(), sub, text.width(), 2, scale);
  }
  const double buttonTop = text.bottom() - button_->sizeHint().height();
  return buttonTop - 12 - height;
}

void HomeHeroArt::paintEvent(QPaintEvent*) {
  // The card is still between changes of its size or content: it is drawn
  // once into a picture, and every frame (a cross-fade above it) only copies
  // that.
  ensurePainted();
  QPainter p(this);
  p.drawPixmap(0, 0, painted_);
}

void HomeHeroArt::ensurePainted() {
  const qreal ratio = devicePixelRatioF();
  const QSize pixels = (QSizeF(size()) * ratio).toSize();
  // The stored picture is reused while its pixel size, pixel ratio and artwork all match. An 800 x
  // 300 card at ratio 1.5 needs 1200 x 450 pixels.
  if (painted_.size() == pixels && painted_.devicePixelRatio() == ratio && paintedArt_ == art_.cacheKey()) return;
  painted_ = QPixmap(pixels);
  painted_.setDevicePixelRatio(ratio);
  // A new pixmap has undefined contents, and this fill also gives it the alpha channel that the
  // cut corners need.
  painted_.fill(Qt::transparent);
  paintedArt_ = art_.cacheKey();
  QPainter cache(&painted_);
  paintCard(cache);
}

void HomeHeroArt::paintCard(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), kHomeHero.base);
  // A full-bleed picture covers the card, so its shading and text are drawn
  // by the layer above the picture.
  if (!layout_.fullBleed) {
    if (!art_.isNull()) {
      // Aligned to the right and cropped to fill.
      const double scale = std::max(double(width()) / art_.width(), double(height()) / art_.height());
      const QSizeF drawn(art_.width() * scale, art_.height() * scale);
      p.drawImage(QRectF(width() - drawn.width(), (height() - drawn.height()) / 2, drawn.width(), drawn.height()),
                  art_);
    }
    paintOverlay(p);
  }
  // The rounded corners are cut out at the end: a rounded clip over the whole
  // card would send every fill above through a path mask, several times the
  // cost of the fills themselves.
  QPainterPath corners;
  corners.addRect(QRectF(rect()));
  QPainterPath inside;
  inside.addRoundedRect(QRectF(rect()), kHomeHero.radius, kHomeHero.radius);
  p.setCompositionMode(QPainter::CompositionMode_Clear);
  p.fillPath(corners.subtracted(inside), Qt::transparent);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Called by paintCard() for an ordinary card and by the text layer for a full-bleed one. The
// shading comes first, so that it darkens the picture but not the text.
void HomeHeroArt::paintOverlay(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fromLeft(0, 0, width(), 0);
  fromLeft.setColorAt(0, QColor(8, 10, 24, 235));
  // A wide card fades to clear on the right and leaves the artwork visible; a narrow one stays
  // darker across, since its text runs nearly the full width.
  fromLeft.setColorAt(layout_.wide ? 0.6 : 0.85, QColor(8, 10, 24, layout_.wide ? 40 : 120));
  fromLeft.setColorAt(1, QColor(8, 10, 24, layout_.wide ? 0 : 90));
  p.fillRect(rect(), fromLeft);
  QLinearGradient fromBottom(0, height(), 0, 0);
  fromBottom.setColorAt(0, QColor(8, 10, 24, 200));
  fromBottom.setColorAt(0.6, QColor(8, 10, 24, 0));
  p.fillRect(rect(), fromBottom);
  if (!layout_.sidePicture.isEmpty()) {
    QColor glow = heroAccent(item_);
    glow.setAlphaF(0.28);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    // The picture is a child widget drawn later over the middle, so the glow shows as a rim of 10
    // pixels around it.
    p.drawRoundedRect(layout_.sidePicture.adjusted(-10, -10, 10, 10), 20, 20);
    QColor frame = heroAccent(item_);
    frame.setAlphaF(0.7);
    p.setPen(QPen(frame, 2));
    p.setBrush(Qt::NoBrush);
    // The 2 pixel stroke is centred 1 pixel outside the picture, so it ends right at its edge;
    // radius 13 is the picture's 12 plus that pixel.
    p.drawRoundedRect(layout_.sidePicture.adjusted(-1, -1, 1, 1), 13, 13);
  }
  const QRectF text = layout_.textArea;
  const double scale = KTextScaler::of(this).scale(14) / 14;
  QFont title(KivoraTheme::of(this).headingFont);
  // Drawing needs the scaled size, rounded as heroTextHeight() rounds it, so the painted lines
  // match the measured ones.
  title.setPixelSize(std::max(1, int(std::lround(layout_.titleSize * scale))));
  title.setBold(true);
  const double iconRoom = icon_ ? kHomeHero.iconRoom : 0;
  double y = titleTopFor();
  const QRectF titleBox(text.left() + iconRoom, y, std::max(1.0, text.width() - iconRoom), text.height());
  p.setPen(QColor(0, 0, 0, 110));
  // The same text one pixel lower in a dark tone serves as a shadow and has to be drawn before the
  // light one.
  drawClamped(p, item_.title(), title, titleBox.translated(0, 1), 2);
  p.setPen(QColor(0xF6, 0xF7, 0xFB));
  double used = drawClamped(p, item_.title(), title, titleBox, 2);
  // A title shorter than the icon still takes the icon's height, as in titleTopFor(), so the
  // subtitle starts below both.
  y += std::max(used, icon_ ? kHomeHero.iconSize : 0.0);
  if (layout_.showSubtitle) {
    QFont sub(KivoraTheme::of(this).textFont);
    sub.setPixelSize(std::max(1, int(std::lround(kHomeHero.subtitleSize * scale))));
    p.setPen(QColor(0xD9, 0xDD, 0xEA));
    drawClamped(p, subtitle(), sub, QRectF(text.left(), y + 6, text.width(), text.height()), 2);
  }
}

}  // namespace kivora
