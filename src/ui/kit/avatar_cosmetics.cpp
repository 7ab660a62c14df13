/*
 * Stacks up to two pictures over an avatar and paints a seeded frame beneath them when the frame
 * has no usable picture. The constructor decides which art becomes a child picture, resizing
 * stretches those children over the whole widget, and each paint looks at the frame picture's
 * state again. The effect has no painted substitute.
 */
#include "ui/kit/avatar_cosmetics.h"

#include <QPainter>
#include "ui/brand/brand.h"
#include "ui/design/colour_helpers.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/kivora_image.h"

namespace kivora {

namespace {

// Art that is a picture to fetch: not a built-in decoration, not empty.
bool fetchable(const QString& art) {
  return !art.isEmpty() && !art.startsWith(QLatin1String("decor:")) && !builtInDecorationId(art);
}

}  // namespace

AvatarCosmetics::AvatarCosmetics(int seed, QString frameArt, QString effectArt, DecorMotion motion, QWidget* parent)
    : QWidget(parent), seed_(seed), motion_(motion) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  if (fetchable(frameArt)) frame_ = picture(frameArt);
  // Art used for both roles is loaded once, as the frame. The effect is created second, so it
  // stacks above the frame.
  if (fetchable(effectArt) && effectArt != frameArt) effect_ = picture(effectArt);
}

KivoraImage* AvatarCosmetics::picture(const QString& art) {
  KivoraImage::Options o;
  o.fit = KImageFit::contain;
  o.errorBuilder = [](QWidget*, const QString&) -> QWidget* { return nullptr; };
  auto* image = new KivoraImage(art, std::move(o), this);
  image->setAttribute(Qt::WA_TransparentForMouseEvents);
  return image;
}

void AvatarCosmetics::resizeEvent(QResizeEvent*) {
  // No layout manages the pictures, so they get their size here; either pointer may be null.
  for (KivoraImage* layer : {frame_, effect_})
    if (layer) layer->setGeometry(rect());
}

void AvatarCosmetics::paintEvent(QPaintEvent*) {
  // A frame picture that failed leaves the painted frame in its place.
  if (frame_ && frame_->shown() != KivoraImage::Shown::error) return;
  QPainter p(this);
  const KColorScheme& c = KivoraTheme::of(this).colors;
  ProceduralAvatarFrame::paint(p, QRectF(rect()), seed_, c.primary, c.secondary);
}

}  // namespace kivora
