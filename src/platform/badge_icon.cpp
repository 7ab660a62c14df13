/*
 * Builds the tray and launcher images in memory. trayIconImage picks by the look's kind between
 * the count badge, the program icon with a call dot, and the plain program icon. Discs and dots
 * are written pixel by pixel through the scan lines, which works because an ARGB32 pixel is
 * exactly one QRgb; QPainter handles the text and the scaling of the program icon.
 */
#include "platform/badge_icon.h"

#include <QPainter>

namespace kivora {

namespace {

constexpr int kSide = 32;
constexpr QRgb kTrayDisc = 0xFFC83D4E;
constexpr QRgb kTrayText = 0xFFFFFFFF;
constexpr QRgb kLauncherDisc = 0xFFF2CF66;
constexpr QRgb kLauncherText = 0xFF151B22;
constexpr QRgb kDotInner = 0xFFEFFF91;
constexpr QRgb kDotRing = 0xFF10152B;

}  // namespace

QString badgeText(qint64 count) { return count < 100 ? QString::number(count) : QStringLiteral("99"); }

QImage drawBadgeIcon(qint64 count, bool trayVariant, const QFont& face) {
  QImage image(kSide, kSide, QImage::Format_ARGB32);
  // The image is null when its memory could not be allocated; callers get it back as it is.
  if (image.isNull()) return image;
  const QRgb disc = trayVariant ? kTrayDisc : kLauncherDisc;
  for (int y = 0; y < kSide; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < kSide; ++x) {
      const int dx = x - 16;
      const int dy = y - 16;
      // 225 is 15 squared: (31, 16) is 15 from the centre and inside, (0, 16) is 16 away and
      // outside. Each pixel is written, since a new QImage starts with undefined contents.
      row[x] = dx * dx + dy * dy <= 225 ? disc : 0;
    }
  }
  // Just the family of `face` is used; size, weight and style are fixed to suit the 32-pixel
  // square.
  QFont font(face.family());
  font.setPixelSize(21);
  font.setWeight(QFont::Bold);
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  // Hard edges: a blended edge over a transparent corner would come out as a
  // dark fringe on a light panel.
  font.setStyleStrategy(QFont::NoAntialias);
  {
    // The enclosing block ends the painter before the pixels are accessed directly again.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(trayVariant ? kTrayText : kLauncherText));
    painter.drawText(QRect(0, 0, kSide, kSide - 1), Qt::AlignCenter | Qt::TextSingleLine, badgeText(count));
  }
  // Whatever the text touched is opaque, even where it spills off the disc.
  for (int y = 0; y < kSide; ++y) {
    // Pixels with no colour at all are skipped, which keeps the corners transparent.
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < kSide; ++x)
      if (qRed(row[x]) | qGreen(row[x]) | qBlue(row[x]))
        row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), 255);
  }
  return image;
}

QImage drawInCallTrayIcon(const QImage& programIcon) {
  QImage image(kSide, kSide, QImage::Format_ARGB32);
  if (image.isNull()) return image;
  image.fill(Qt::transparent);
  if (!programIcon.isNull()) {
    QPainter painter(&image);
    // Stretched to the square whatever its proportions.
    painter.drawImage(QRect(0, 0, kSide, kSide), programIcon);
  }
  // Starting at 18 is enough, as the dot reaches from 19 to 31. Squared distances up to 16 (radius
  // 4) are the inner dot and up to 36 (radius 6) the ring: (29, 25) is inner, (31, 25) is ring.
  for (int y = 18; y < kSide; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 18; x < kSide; ++x) {
      const int d2 = (x - 25) * (x - 25) + (y - 25) * (y - 25);
      if (d2 <= 16)
        row[x] = kDotInner;
      else if (d2 <= 36)
        row[x] = kDotRing;
    }
  }
  return image;
}

QImage trayIconImage(const TrayIconLook& look, const QImage& programIcon, const QFont& face) {
  switch (look.image) {
    case TrayIconLook::Image::Badge:
      // A count of 0 or less falls back to the program icon.
      if (look.count > 0) return drawBadgeIcon(look.count, true, face);
      break;
    case TrayIconLook::Image::InCall:
      return drawInCallTrayIcon(programIcon);
    case TrayIconLook::Image::Program:
      break;
  }
  return programIcon;
}

}  // namespace kivora
