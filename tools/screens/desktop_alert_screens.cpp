/*
 * Paints sample sheets around the icons and avatars that the desktop code draws, and saves each as
 * a PNG. The drawing functions under test return an image or PNG bytes; a helper then sets that
 * result on a background like the one it will meet on a desktop, and the writer stores the sheet.
 */
#include "desktop_alert_screens.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <cstdio>
#include <optional>

#include "platform/badge_icon.h"
#include "runner/program_icon.h"
#include "services/desktop/notification_images.h"

namespace kivora {

namespace {

constexpr int kMagnified = 8;

void write(const QImage& image, const QString& path) {
  // A failed save is reported on stderr and the run goes on to the next picture.
  if (!image.save(path)) std::fprintf(stderr, "kivora-screens: cannot write %s\n", qPrintable(path));
}

// The 32-pixel icon as a panel shows it, beside it eight times larger with
// hard pixel edges, on a dark panel above a light one.
QImage trayPicture(const QImage& icon) {
  // With a factor of 8 a cell is 288 pixels, so the sheet is 344 by 576. The two bands fill it
  // completely, which matters because a new QImage starts with undefined pixels.
  const int cell = 32 * kMagnified + 32;
  QImage sheet(32 + 24 + cell, 2 * cell, QImage::Format_ARGB32);
  QPainter p(&sheet);
  const QColor panels[] = {QColor(0x20, 0x22, 0x28), QColor(0xE9, 0xEB, 0xF0)};
  for (int row = 0; row < 2; ++row) {
    const QRect band(0, row * cell, sheet.width(), cell);
    p.fillRect(band, panels[row]);
    p.drawImage(QPoint(12, band.top() + (cell - 32) / 2), icon);
    // The large copy starts at x 56, 12 pixels after the small one ends, with 16 pixels above and
    // below. Fast transformation copies the nearest pixel, so every icon pixel becomes a sharp 8
    // by 8 block.
    p.drawImage(QRect(12 + 32 + 12, band.top() + 16, 32 * kMagnified, 32 * kMagnified),
                icon.scaled(32 * kMagnified, 32 * kMagnified, Qt::IgnoreAspectRatio, Qt::FastTransformation));
  }
  return sheet;
}

// A photo-like picture: light falling across a face-coloured shape.
QByteArray photoBytes() {
  QImage photo(640, 480, QImage::Format_RGB32);
  QPainter p(&photo);
  QLinearGradient sky(0, 0, 640, 480);
  sky.setColorAt(0, QColor(0x7A, 0xB8, 0xE8));
  sky.setColorAt(1, QColor(0x1E, 0x4E, 0x8C));
  p.fillRect(photo.rect(), sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xE8, 0xB8, 0x90));
  p.drawEllipse(QRect(220, 90, 200, 240));
  p.setBrush(QColor(0x3A, 0x26, 0x1C));
  // Angles count in sixteenths of a degree, so 180 * 16 spans the upper half of the ellipse.
  p.drawChord(QRect(205, 70, 230, 170), 0, 180 * 16);
  p.setBrush(QColor(0xC0, 0x3A, 0x4A));
  // The shape reaches y 530 on a 480-pixel canvas, so its rounded lower corners are cut off.
  p.drawRoundedRect(QRect(150, 330, 340, 200), 80, 80);
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  photo.save(&buffer, "JPEG", 90);
  return bytes;
}

// The badge as a toast shows it: on the toast's own dark surface.
QImage avatarPicture(const QByteArray& png) {
  const QImage badge = QImage::fromData(png, "PNG");
  // A 128-pixel badge gets a margin of 24 on each side.
  QImage sheet(128 + 48, 128 + 48, QImage::Format_ARGB32);
  sheet.fill(QColor(0x2B, 0x2E, 0x36));
  QPainter p(&sheet);
  p.drawImage(QPoint(24, 24), badge);
  return sheet;
}

}  // namespace

void renderDesktopAlertScreens(QApplication&, const QDir& out) {
  // One, two and three digits, each of which has to fit the same 32-pixel icon.
  for (const int count : {1, 10, 100})
    write(trayPicture(drawBadgeIcon(count, true)), out.filePath(QStringLiteral("tray-badge-%1.png").arg(count)));
  const QImage program = programIcon().pixmap(QSize(32, 32)).toImage();
  write(trayPicture(drawInCallTrayIcon(program)), out.filePath(QStringLiteral("tray-in-call.png")));
  // This call and the next use the same name, so the two pictures differ just by the photo.
  write(avatarPicture(renderNotificationAvatar(std::nullopt, QStringLiteral("Ana Lima"))),
        out.filePath(QStringLiteral("notification-avatar-initials.png")));
  write(avatarPicture(renderNotificationAvatar(photoBytes(), QStringLiteral("Ana Lima"))),
        out.filePath(QStringLiteral("notification-avatar-photo.png")));
}

}  // namespace kivora
