// Draws the development service's seed pictures at build time:
//   kivora-seed-pictures OUT_DIR
// writes people's avatars, server icons and banners in the formats the client
// shows (PNG, JPEG, WebP where Qt can write it, an animated GIF), a large
// photo, and a PNG whose header declares 30,000 x 30,000 pixels over a real
// zlib stream of that many, the picture a careless decoder would choke on.
// Each picture gets a smaller still beside it (the service's thumbnail), and
// OUT_DIR/pictures.json lists them all by name:
//   {"avatar-demo": {"file", "content_type", "thumbnail", "width", "height", "animated"}, ...}
// The seed names pictures by these names; nothing here knows who owns what.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtEndian>
#include <cmath>
#include <climits>
#include <cstdio>
#include <vector>
#include <zlib.h>

namespace {

QDir out;
QJsonObject manifest;
bool failed = false;

void fail(const QString& why) {
  std::fprintf(stderr, "kivora-seed-pictures: %s\n", qPrintable(why));
  failed = true;
}

bool writeFile(const QString& name, const QByteArray& bytes) {
  QFile f(out.filePath(name));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
    fail(QStringLiteral("cannot write %1: %2").arg(f.fileName(), f.errorString()));
    return false;
  }
  return true;
}

QByteArray encode(const QImage& image, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (quality >= 0) writer.setQuality(quality);
  if (!writer.write(image)) return {};
  return bytes;
}

// The still the service answers for "?thumbnail=true": the first frame,
// fitted inside `side` (never enlarged), as PNG.
QString writeThumbnail(const QString& name, const QImage& first, int side) {
  QImage still = first;
  if (still.width() > side || still.height() > side)
    still = still.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  const QString file = name + QStringLiteral(".thumb.png");
  return writeFile(file, encode(still, "PNG")) ? file : QString();
}

void note(const QString& name, const QString& file, const char* type, QSize size, const QString& thumbnail,
          bool animated) {
  QJsonObject entry{{QStringLiteral("file"), file},
                    {QStringLiteral("content_type"), QLatin1String(type)},
                    {QStringLiteral("width"), size.width()},
                    {QStringLiteral("height"), size.height()},
                    {QStringLiteral("animated"), animated}};
  if (!thumbnail.isEmpty()) entry.insert(QStringLiteral("thumbnail"), thumbnail);
  manifest.insert(name, entry);
}

// One still picture in `format`; falls back to PNG when Qt cannot write the
// format here (WebP without the image-formats plugins).
void still(const QString& name, const QImage& image, const char* format, int thumbSide) {
  struct Kind {
    const char* format;
    const char* ext;
    const char* type;
  };
  static const Kind kinds[] = {
      {"PNG", "png", "image/png"}, {"JPEG", "jpg", "image/jpeg"}, {"WEBP", "webp", "image/webp"}};
  const Kind* kind = &kinds[0];
  for (const Kind& k : kinds)
    if (qstrcmp(k.format, format) == 0) kind = &k;
  QByteArray bytes = encode(image, kind->format, kind->format[0] == 'P' ? -1 : 88);
  if (bytes.isEmpty() && kind != &kinds[0]) {
    std::fprintf(stderr, "kivora-seed-pictures: no %s writer, %s falls back to PNG\n", kind->format, qPrintable(name));
    kind = &kinds[0];
    bytes = encode(image, "PNG");
  }
  const QString file = name + QLatin1Char('.') + QLatin1String(kind->ext);
  if (bytes.isEmpty() || !writeFile(file, bytes)) return fail(QStringLiteral("cannot encode %1").arg(name));
  note(name, file, kind->type, image.size(), writeThumbnail(name, image, thumbSide), false);
}

// ---- drawing ----------------------------------------------------------------

QImage canvas(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// A head and shoulders over a two-colour gradient: what a person's picture
// looks like from across the room.
QImage person(int side, QColor top, QColor bottom, QColor figure, qreal tilt = 0) {
  QImage image = canvas(QSize(side, side));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient ground(0, 0, side * 0.3, side);
  ground.setColorAt(0, top);
  ground.setColorAt(1, bottom);
  p.fillRect(image.rect(), ground);
  p.translate(side / 2.0, side / 2.0);
  p.rotate(tilt);
  p.translate(-side / 2.0, -side / 2.0);
  p.setPen(Qt::NoPen);
  p.setBrush(figure);
  p.drawEllipse(QPointF(side * 0.5, side * 0.40), side * 0.19, side * 0.21);
  p.drawEllipse(QPointF(side * 0.5, side * 1.02), side * 0.40, side * 0.36);
  return image;
}

// A server's icon: a gradient ground and one bold shape, each index its own.
QImage serverIcon(int index, int side) {
  static const QColor grounds[][2] = {
      {QColor(0x2B, 0x5C, 0xFF), QColor(0x8C, 0xE9, 0xE0)}, {QColor(0xFF, 0x7A, 0x59), QColor(0xFF, 0xD1, 0x66)},
      {QColor(0x3A, 0x18, 0x6B), QColor(0xC7, 0x7D, 0xFF)}, {QColor(0x0E, 0x6B, 0x4F), QColor(0x91, 0xE3, 0xAC)},
      {QColor(0x10, 0x15, 0x2B), QColor(0x4A, 0x5C, 0x9E)}, {QColor(0xE0, 0x3E, 0x6E), QColor(0xFF, 0xAD, 0xA5)},
  };
  const auto& g = grounds[index % 6];
  QImage image = canvas(QSize(side, side));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient ground(0, 0, side, side);
  ground.setColorAt(0, g[0]);
  ground.setColorAt(1, g[1]);
  p.fillRect(image.rect(), ground);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 225));
  const QPointF c(side / 2.0, side / 2.0);
  const qreal r = side * 0.28;
  // Polygons from a triangle to a heptagon, then stars of as many points.
  const int corners = 3 + index % 5;
  const bool star = index >= 6;
  const int points = star ? corners * 2 : corners;
  QPainterPath shape;
  for (int k = 0; k < points; ++k) {
    const qreal a = 2 * M_PI * k / points - M_PI / 2;
    const qreal radius = star && k % 2 ? r * 0.5 : r;
    const QPointF point = c + QPointF(std::cos(a), std::sin(a)) * radius;
    if (k == 0)
      shape.moveTo(point);
    else
      shape.lineTo(point);
  }
  shape.closeSubpath();
  p.drawPath(shape);
  return image;
}

QImage banner(QSize size, QColor from, QColor to, int waves) {
  QImage image = canvas(size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient ground(0, 0, size.width(), size.height());
  ground.setColorAt(0, from);
  ground.setColorAt(1, to);
  p.fillRect(image.rect(), ground);
  p.setPen(Qt::NoPen);
  for (int w = 0; w < waves; ++w) {
    QPainterPath wave;
    const qreal base = size.height() * (0.45 + 0.15 * w);
    wave.moveTo(0, size.height());
    for (int x = 0; x <= size.width(); x += 8)
      wave.lineTo(x, base + std::sin(x / (60.0 + 25 * w) + w) * size.height() * 0.08);
    wave.lineTo(size.width(), size.height());
    wave.closeSubpath();
    p.setBrush(QColor(255, 255, 255, 40 + 25 * w));
    p.drawPath(wave);
  }
  return image;
}

// ---- an animated GIF --------------------------------------------------------
// Qt reads GIF but cannot write it, so the file is put together here. The
// image data is LZW in its simplest legal form: a clear code before the code
// table can grow past eight bits, so every pixel is one byte-wide literal.

void le16(QByteArray& b, int v) {
  b.append(char(v & 0xFF));
  b.append(char((v >> 8) & 0xFF));
}

QByteArray gif(const std::vector<QImage>& frames, const std::vector<QRgb>& palette, int delayCs) {
  const int w = frames.front().width();
  const int h = frames.front().height();
  QByteArray b("GIF89a");
  le16(b, w);
  le16(b, h);
  b.append(char(0xF0 | 0x06));  // global table of 2^(6+1) = 128 colours, 8-bit resolution
  b.append('\0');               // background colour
  b.append('\0');               // square pixels
  for (int i = 0; i < 128; ++i) {
    const QRgb c = i < int(palette.size()) ? palette[size_t(i)] : qRgb(0, 0, 0);
    b.append(char(qRed(c)));
    b.append(char(qGreen(c)));
    b.append(char(qBlue(c)));
  }
  b.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);  // loop for ever
  le16(b, 0);
  b.append('\0');
  for (const QImage& frame : frames) {
    b.append("\x21\xF9\x04", 3);
    b.append(char(0x04));  // disposal: leave the frame in place
    le16(b, delayCs);
    b.append('\0');
    b.append('\0');
    b.append(char(0x2C));
    le16(b, 0);
    le16(b, 0);
    le16(b, w);
    le16(b, h);
    b.append('\0');
    constexpr int kMinCodeSize = 7;
    constexpr char kClear = char(128);
    constexpr char kEnd = char(129);
    b.append(char(kMinCodeSize));
    QByteArray codes;
    int sinceClear = 0;
    codes.append(kClear);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (sinceClear == 120) {
          codes.append(kClear);
          sinceClear = 0;
        }
        // The nearest palette entry of the drawn pixel.
        const QRgb px = frame.pixel(x, y);
        int best = 0;
        int bestDistance = INT_MAX;
        for (int i = 0; i < int(palette.size()); ++i) {
          const QRgb c = palette[size_t(i)];
          const int d = (qRed(c) - qRed(px)) * (qRed(c) - qRed(px)) +
                        (qGreen(c) - qGreen(px)) * (qGreen(c) - qGreen(px)) +
                        (qBlue(c) - qBlue(px)) * (qBlue(c) - qBlue(px));
          if (d < bestDistance) {
            bestDistance = d;
            best = i;
          }
        }
        codes.append(char(best));
        ++sinceClear;
      }
    }
    codes.append(kEnd);
    for (qsizetype at = 0; at < codes.size(); at += 255) {
      const QByteArray block = codes.mid(at, 255);
      b.append(char(block.size()));
      b.append(block);
    }
    b.append('\0');
  }
  b.append(char(0x3B));
  return b;
}

void animatedPerson(const QString& name, int side, QColor top, QColor bottom, QColor figure) {
  std::vector<QRgb> palette;
  // Shades of the gradient, the figure, and a bright ring for the motion.
  for (int i = 0; i < 100; ++i) {
    const qreal t = i / 99.0;
    palette.push_back(qRgb(int(top.red() + (bottom.red() - top.red()) * t),
                           int(top.green() + (bottom.green() - top.green()) * t),
                           int(top.blue() + (bottom.blue() - top.blue()) * t)));
  }
  for (int i = 0; i < 16; ++i) {
    const qreal t = i / 15.0;
    palette.push_back(qRgb(int(figure.red() * (0.6 + 0.4 * t)), int(figure.green() * (0.6 + 0.4 * t)),
                           int(figure.blue() * (0.6 + 0.4 * t))));
  }
  palette.push_back(qRgb(0xEF, 0xFF, 0x91));
  std::vector<QImage> frames;
  for (int f = 0; f < 8; ++f) {
    QImage frame = person(side, top, bottom, figure, std::sin(f * M_PI / 4) * 8);
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xEF, 0xFF, 0x91));
    const qreal a = f * M_PI / 4;
    p.drawEllipse(QPointF(side / 2.0 + std::cos(a) * side * 0.36, side / 2.0 + std::sin(a) * side * 0.36), side * 0.06,
                  side * 0.06);
    p.end();
    frames.push_back(frame.convertToFormat(QImage::Format_RGB32));
  }
  const QString file = name + QStringLiteral(".gif");
  if (!writeFile(file, gif(frames, palette, 12))) return;
  note(name, file, "image/gif", QSize(side, side), writeThumbnail(name, frames.front(), 128), true);
}

// ---- the bomb ---------------------------------------------------------------

void chunk(QByteArray& png, const char* type, const QByteArray& data) {
  char length[4];
  qToBigEndian<quint32>(quint32(data.size()), length);
  png.append(length, 4);
  const QByteArray body = QByteArray(type, 4) + data;
  png.append(body);
  char crc[4];
  qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))), crc);
  png.append(crc, 4);
}

// Every row of a side x side grey picture, deflated as it is made: about a
// megabyte on disk, 900 million pixels once inflated.
void bomb(const QString& name, quint32 side) {
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  QByteArray ihdr(13, '\0');
  qToBigEndian<quint32>(side, ihdr.data());
  qToBigEndian<quint32>(side, ihdr.data() + 4);
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 0;  // greyscale
  chunk(png, "IHDR", ihdr);
  z_stream z{};
  if (deflateInit(&z, 9) != Z_OK) return fail(QStringLiteral("zlib refused to start"));
  std::vector<unsigned char> row(side + 1, 0);  // filter byte, then the pixels
  std::vector<unsigned char> buffer(1 << 20);
  QByteArray idat;
  auto drain = [&](int flush) {
    do {
      z.next_out = buffer.data();
      z.avail_out = uInt(buffer.size());
      deflate(&z, flush);
      idat.append(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size() - z.avail_out));
    } while (z.avail_out == 0);
  };
  for (quint32 y = 0; y < side; ++y) {
    z.next_in = row.data();
    z.avail_in = uInt(row.size());
    drain(Z_NO_FLUSH);
  }
  drain(Z_FINISH);
  deflateEnd(&z);
  chunk(png, "IDAT", idat);
  chunk(png, "IEND", {});
  const QString file = name + QStringLiteral(".png");
  if (!writeFile(file, png)) return;
  // No still can be made of it: the thumbnail is the same file.
  note(name, file, "image/png", QSize(int(side), int(side)), file, false);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: kivora-seed-pictures OUT_DIR\n");
    return 2;
  }
  out = QDir(QString::fromLocal8Bit(argv[1]));
  if (!out.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "kivora-seed-pictures: cannot make %s\n", argv[1]);
    return 1;
  }

  still(QStringLiteral("avatar-demo"),
        person(256, QColor(0x2B, 0x5C, 0xFF), QColor(0x8C, 0xE9, 0xE0), QColor(0xF4, 0xF6, 0xFF)), "PNG", 128);
  still(QStringLiteral("avatar-marina"),
        person(512, QColor(0xFF, 0x7A, 0x59), QColor(0xFF, 0xD1, 0x66), QColor(0x3A, 0x18, 0x6B)), "JPEG", 128);
  animatedPerson(QStringLiteral("avatar-tomas"), 160, QColor(0x0E, 0x6B, 0x4F), QColor(0x91, 0xE3, 0xAC),
                 QColor(0xF4, 0xF6, 0xFF));
  still(QStringLiteral("avatar-sofia"),
        person(256, QColor(0xE0, 0x3E, 0x6E), QColor(0xFF, 0xAD, 0xA5), QColor(0x10, 0x15, 0x2B)), "WEBP", 128);
  still(QStringLiteral("avatar-lia"),
        person(256, QColor(0x6B, 0x3F, 0xD8), QColor(0xC9, 0xB8, 0xFF), QColor(0xF4, 0xF6, 0xFF)), "PNG", 128);
  for (int i = 1; i <= 12; ++i)
    still(QStringLiteral("icon-%1").arg(i, 2, 10, QLatin1Char('0')), serverIcon(i - 1, 256), i % 2 ? "PNG" : "JPEG",
          128);
  still(QStringLiteral("banner-lounge"), banner(QSize(960, 384), QColor(0x2B, 0x5C, 0xFF), QColor(0x3A, 0x18, 0x6B), 3),
        "JPEG", 480);
  still(QStringLiteral("banner-demo"), banner(QSize(960, 384), QColor(0x0E, 0x6B, 0x4F), QColor(0x10, 0x15, 0x2B), 2),
        "PNG", 480);
  still(QStringLiteral("photo-4000"), banner(QSize(4000, 3000), QColor(0xFF, 0x7A, 0x59), QColor(0x2B, 0x5C, 0xFF), 4),
        "JPEG", 480);
  bomb(QStringLiteral("bomb-30000"), 30000);
  // A guild's custom emoji, and the picture of a service notice.
  still(QStringLiteral("emoji-kivora"), serverIcon(2, 64), "PNG", 64);
  still(QStringLiteral("emoji-party"), serverIcon(7, 64), "PNG", 64);
  still(QStringLiteral("notice-update"), banner(QSize(288, 224), QColor(0x2B, 0x5C, 0xFF), QColor(0x8C, 0xE9, 0xE0), 2),
        "PNG", 144);
  // The home feed's item pictures: wide WebP spots, and an animated one with
  // a still poster.
  still(QStringLiteral("home-spot-1"), banner(QSize(1280, 720), QColor(0xFF, 0x7A, 0x59), QColor(0x3A, 0x18, 0x6B), 3),
        "WEBP", 480);
  still(QStringLiteral("home-spot-2"), banner(QSize(1280, 720), QColor(0x8C, 0xE9, 0xE0), QColor(0x10, 0x15, 0x2B), 2),
        "WEBP", 480);
  still(QStringLiteral("home-spot-poster"),
        banner(QSize(1280, 720), QColor(0xF3, 0xC9, 0x69), QColor(0x2B, 0x5C, 0xFF), 4), "WEBP", 480);
  animatedPerson(QStringLiteral("home-spot-anim"), 320, QColor(0xF3, 0xC9, 0x69), QColor(0x2B, 0x5C, 0xFF),
                 QColor(0xF4, 0xF6, 0xFF));

  if (failed) return 1;
  if (!writeFile(QStringLiteral("pictures.json"), QJsonDocument(manifest).toJson(QJsonDocument::Indented))) return 1;
  return 0;
}
