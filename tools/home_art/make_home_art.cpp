// Draws the home hero's built-in artworks at build time:
//   kivora-make-home-art OUT_DIR
// writes hero-events.webp, hero-official.webp, hero-news.webp,
// hero-live.webp and hero-community.webp: abstract scenes, darker on the
// left where the card's text sits, each in its own palette.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>

namespace {

// The palette and seed of one picture. The name becomes part of the file name; the seed starts the
// generator and also shifts the finer wave of the ridges.
struct Scene {
  const char* name;
  QColor sky, glow, accent, ink;
  int seed;
};

// A small deterministic generator, so every build draws the same pictures.
struct Lcg {
  quint32 state;
  double next() {
    // Unsigned arithmetic wraps at 32 bits, which serves as the generator's modulus.
    state = state * 1664525u + 1013904223u;
    // Keeps the upper 24 bits, since the low bits of such a generator repeat soonest. The result
    // runs from 0 to just below 1.
    return double(state >> 8) / double(1u << 24);
  }
};

QImage draw(const Scene& s) {
  const int w = 1600, h = 680;
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, w, h);
  sky.setColorAt(0, s.ink);
  sky.setColorAt(0.55, s.sky);
  sky.setColorAt(1, s.glow.darker(160));
  p.fillRect(image.rect(), sky);
  Lcg rng{quint32(s.seed)};
  // Soft lights on the right half.
  for (int i = 0; i < 7; ++i) {
    // The centre's x lies between 800 and 1600, and the radius below between 120 and 380, so a
    // light can still reach into the left half.
    const QPointF c(w * (0.5 + 0.5 * rng.next()), h * rng.next());
    const double r = 120 + 260 * rng.next();
    QRadialGradient light(c, r);
    QColor a = i % 2 ? s.glow : s.accent;
    a.setAlphaF(0.55);
    light.setColorAt(0, a);
    // The rim has the same colour at zero opacity. A gradient continues its last colour beyond the
    // radius, so filling the whole image changes nothing outside the circle.
    a.setAlphaF(0);
    light.setColorAt(1, a);
    p.fillRect(image.rect(), light);
  }
  // Rolling ridges across the bottom.
  for (int layer = 0; layer < 4; ++layer) {
    QPainterPath ridge;
    // The base line drops from about 422 for the first layer to 626 for the last; the two waves
    // move it by at most 54 either way.
    const double base = h * (0.62 + 0.1 * layer);
    ridge.moveTo(0, h);
    // 1600 is a multiple of 20, so the last point falls exactly on the right edge.
    for (int x = 0; x <= w; x += 20) {
      const double y = base + 36 * std::sin(x / (140.0 + 40 * layer) + layer * 1.7) +
                       18 * std::sin(x / (53.0 + 9 * layer) + s.seed);
      ridge.lineTo(x, y);
    }
    ridge.lineTo(w, h);
    ridge.closeSubpath();
    // Later layers lie in front: the lightening falls from 185 to 110 while the opacity rises from
    // 0.55 to 0.91.
    QColor fill = s.ink.lighter(110 + 25 * (3 - layer));
    fill.setAlphaF(0.55 + 0.12 * layer);
    p.fillPath(ridge, fill);
  }
  // Sparks of the accent colour.
  for (int i = 0; i < 90; ++i) {
    QColor spark = s.accent;
    spark.setAlphaF(0.25 + 0.6 * rng.next());
    p.setPen(Qt::NoPen);
    p.setBrush(spark);
    const double r = 1 + 3.5 * rng.next();
    p.drawEllipse(QPointF(w * (0.35 + 0.65 * rng.next()), h * 0.7 * rng.next()), r, r);
  }
  // The painter is still in scope at the return, so painting on the image is ended first.
  p.end();
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  // Must be set before the application object, which picks its platform plugin when constructed.
  // Offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: kivora-make-home-art OUT_DIR\n");
    return 2;
  }
  QDir out(QString::fromLocal8Bit(argv[1]));
  if (!out.mkpath(QStringLiteral("."))) return 1;
  const Scene scenes[] = {
      {"events", QColor(0x3B, 0x1F, 0x6E), QColor(0xFF, 0x7A, 0x59), QColor(0xF3, 0xC9, 0x69), QColor(0x12, 0x0C, 0x2A), 11},
      {"official", QColor(0x1D, 0x3B, 0x5C), QColor(0x8C, 0xE9, 0xE0), QColor(0xEF, 0xFF, 0x91), QColor(0x0B, 0x14, 0x26), 23},
      {"news", QColor(0x24, 0x2E, 0x66), QColor(0x6C, 0x8C, 0xFF), QColor(0xEF, 0xFF, 0x91), QColor(0x0D, 0x10, 0x2B), 37},
      {"live", QColor(0x5A, 0x12, 0x3C), QColor(0xFF, 0x4D, 0x6D), QColor(0xFF, 0xC2, 0xD1), QColor(0x1A, 0x07, 0x16), 41},
      {"community", QColor(0x16, 0x47, 0x3E), QColor(0x5E, 0xE0, 0xA0), QColor(0xEF, 0xFF, 0x91), QColor(0x07, 0x18, 0x14), 53},
  };
  for (const Scene& s : scenes) {
    QImageWriter writer(out.filePath(QStringLiteral("hero-%1.webp").arg(QLatin1String(s.name))), "webp");
    writer.setQuality(82);
    // A missing WebP plugin also ends here; the failing exit code stops the run, with the pictures
    // written before it left in place.
    if (!writer.write(draw(s))) {
      std::fprintf(stderr, "kivora-make-home-art: %s: %s\n", s.name, qPrintable(writer.errorString()));
      return 1;
    }
  }
  return 0;
}
