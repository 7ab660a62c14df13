/*
 * Paints a game's cover from its art file, else its icon over a gradient, else initials on that
 * gradient. request picks the picture and size to decode and hands the file to a worker; received
 * stores the result on the interface thread and calls request again, which moves on to the icon
 * after failed art or to a new size after a resize. ticket_ numbers the decodes so that a late
 * result for an earlier game is dropped. paintEvent draws whatever shown picks from the images
 * held.
 */
#include "ui/games/game_cover.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>
#include <cmath>

#include "ui/design/kivora_theme.h"
#include "ui/games/games_metrics.h"
#include "ui/games/registered_games_rules.h"
#include "ui/kit/image_decoder.h"
#include "ui/kit/k_accessible.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_icon_data.h"

namespace kivora {

namespace {

// A launcher's art is a few megabytes at most; a bigger file is no cover.
constexpr qint64 kMaxCoverFileBytes = 32LL * 1024 * 1024;

// The cover is decoration: its game's name is beside it, so assistive
// technology skips it.
class HiddenCover final : public QAccessibleWidget {
 public:
  explicit HiddenCover(QWidget* w) : QAccessibleWidget(w, QAccessible::NoRole) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.invisible = true;
    return s;
  }
};

QAccessibleInterface* makeHiddenCover(QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  return widget ? new HiddenCover(widget) : nullptr;
}

// Reads and decodes `path` on a worker; `done` runs on the interface thread
// while `guard` lives.
void decodeFileAsync(QString path, int pixels, KImageFit fit, QObject* guard, std::function<void(QImage)> done) {
  // The worker only carries this pointer along; it is tested in the queued call, on the interface
  // thread.
  QPointer<QObject> alive(guard);
  QThreadPool::globalInstance()->start(
      [path = std::move(path), pixels, fit, alive = std::move(alive), done = std::move(done)]() mutable {
        QImage image;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxCoverFileBytes) {
          // The file may have grown since its size was checked. Asking for one byte more than the
          // limit reveals that: 33554433 bytes read means it is too big.
          const QByteArray bytes = file.read(kMaxCoverFileBytes + 1);
          if (bytes.size() <= kMaxCoverFileBytes) {
            DecodedImage decoded =
                decodeImageBytes(bytes, fit, pixels, fit == KImageFit::contain ? pixels : std::optional<int>());
            if (decoded.error.isEmpty()) image = std::move(decoded.image);
          }
        }
        // Posted on failure too, with a null image. Otherwise pending_ would stay set and the
        // cover would never ask for another decode.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive = std::move(alive), done = std::move(done), image = std::move(image)]() mutable {
              if (alive) done(std::move(image));
            },
            Qt::QueuedConnection);
      });
}

}  // namespace

GameCover::GameCover(InstalledGame game, bool compact, QWidget* parent)
    : QWidget(parent), game_(std::move(game)), compact_(compact) {
  // A function-local static is initialised once, so the factory is registered by the first cover
  // and not again by later ones.
  static const bool registered = [] {
    registerKitAccessible("kivora::GameCover", &makeHiddenCover);
    return true;
  }();
  (void)registered;
  setObjectName(QStringLiteral("gameCover"));
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void GameCover::setGame(InstalledGame game) {
  // With both paths unchanged the decoded images are kept and only a repaint follows, for instance
  // for a new name.
  const bool samePictures = game.artPath == game_.artPath && game.iconPath == game_.iconPath;
  game_ = std::move(game);
  if (!samePictures) {
    art_ = QImage();
    icon_ = QImage();
    artFailed_ = iconFailed_ = false;
    artPixels_ = iconPixels_ = 0;
    // Makes a running decode stale, and clearing pending_ lets request start at once. If ticket 4
    // is running, this gives 5 and request takes 6, so the result for 4 is ignored.
    ++ticket_;
    pending_ = 0;
    request();
  }
  update();
}

// A compact cover never shows art, and an image that is still loading or has failed is null and
// falls through to the next choice.
GameCover::Shown GameCover::shown() const {
  if (!compact_ && !art_.isNull()) return Shown::art;
  if (!icon_.isNull()) return Shown::icon;
  return Shown::placeholder;
}

int GameCover::decodedWidth() const {
  switch (shown()) {
    case Shown::art:
      return art_.width();
    case Shown::icon:
      return icon_.width();
    case Shown::placeholder:
      return 0;
  }
  return 0;
}

// A centred square: the full width when compact, else a share of it. A share of one half on a
// cover 200 wide would give a side of 100 starting at x 50.
QRectF GameCover::iconBox() const {
  const double side = compact_ ? width() : width() * kGamesMetrics.iconShare;
  return QRectF((width() - side) / 2, (height() - side) / 2, side, side);
}

void GameCover::resizeEvent(QResizeEvent*) { request(); }

void GameCover::request() {
  // A resize during a decode is not lost: received calls request again, which then sees the new
  // width.
  if (width() <= 0 || height() <= 0 || pending_) return;
  const double dpr = devicePixelRatioF();
  Want want = Want::none;
  int pixels = 0;
  if (!compact_ && !game_.artPath.isEmpty() && !artFailed_) {
    pixels = gameCoverDecodePixels(width(), dpr);
    // Matching the size of the last decode means there is nothing to do. This also ends the cycle
    // between request and received.
    if (pixels != artPixels_) want = Want::art;
  } else if (!game_.iconPath.isEmpty() && !iconFailed_) {
    pixels = gameCoverDecodePixels(iconBox().width(), dpr);
    if (pixels != iconPixels_) want = Want::icon;
  }
  if (want == Want::none) return;
  const quint64 ticket = ++ticket_;
  pending_ = ticket;
  decodeFileAsync(want == Want::art ? game_.artPath : game_.iconPath, pixels,
                  want == Want::art ? KImageFit::cover : KImageFit::contain, this,
                  [this, ticket, want, pixels](QImage image) { received(ticket, want, pixels, std::move(image)); });
}

void GameCover::received(quint64 ticket, Want want, int pixels, QImage image) {
  // Returns before pending_ is cleared, since that now belongs to the newer decode.
  if (ticket != ticket_) return;
  pending_ = 0;
  if (want == Want::art) {
    artPixels_ = pixels;
    artFailed_ = image.isNull();
    art_ = std::move(image);
  } else {
    iconPixels_ = pixels;
    // A failure is remembered until setGame brings other paths, so resizing does not retry a file
    // that could not be read.
    iconFailed_ = image.isNull();
    icon_ = std::move(image);
  }
  // A failed art asks for the icon; a resize meanwhile asks again.
  request();
  update();
}

void GameCover::paintEvent(QPaintEvent*) {
  const GamesMetrics& m = kGamesMetrics;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF box = rect();
  QPainterPath clip;
  clip.addRoundedRect(box, m.coverRadius, m.coverRadius);
  p.setClipPath(clip);

  if (shown() == Shown::art) {
    // Covering the space: scaled to fill, centred, the rest cut off.
    const QSizeF size = QSizeF(art_.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    // Art of 600 by 900 in a box of 200 by 200 scales to 200 by 300 and is drawn from y -50, so 50
    // is cut off at the top and at the bottom.
    p.drawImage(QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size), art_);
    return;
  }

  // The look depends only on the name, so a game keeps the same colours at each repaint. The
  // gradient is painted before the icon and shows around it.
  const quint32 hash = gamePlaceholderHash(game_.name);
  const GamePlaceholderLook look = gamePlaceholderLook(hash);
  // Both forms end at the bottom right: from the top right the gradient runs straight down, from
  // the top left diagonally.
  QLinearGradient gradient(look.fromTopRight ? box.topRight() : box.topLeft(), box.bottomRight());
  gradient.setColorAt(0, look.start);
  gradient.setColorAt(1, look.end);
  p.fillRect(box, gradient);

  if (shown() == Shown::icon) {
    const QRectF square = iconBox();
    // The whole icon is kept: one of 64 by 32 in a square of 100 becomes 100 by 50, centred. Small
    // icons are enlarged.
    const QSizeF size = QSizeF(icon_.size()).scaled(square.size(), Qt::KeepAspectRatio);
    p.drawImage(QRectF(square.center() - QPointF(size.width() / 2, size.height() / 2), size), icon_);
    return;
  }

  const KivoraTheme& theme = KivoraTheme::of(this);
  const bool small = width() <= m.smallCoverWidth;
  QFont initials(theme.headingFont);
  initials.setPixelSize(small ? m.smallInitialsSize : m.initialsSize);
  initials.setWeight(QFont::DemiBold);
  p.setFont(initials);
  p.setPen(look.accent);
  p.drawText(box, Qt::AlignCenter, gamePlaceholderInitials(game_.name));

  const int badgeSize = small ? m.smallBadgeSize : m.badgeSize;
  const int inset = small ? m.smallBadgeInset : m.badgeInset;
  // Measured back from the bottom right corner: in a box 100 wide, an inset of 4 and a badge of 16
  // would start at x 80.
  const QRectF corner(box.right() - inset - badgeSize, box.bottom() - inset - badgeSize, badgeSize, badgeSize);
  KAdaptiveIcon::paint(p, corner, lineIcon(KLineGlyph::game), look.accent, this);
}

}  // namespace kivora
