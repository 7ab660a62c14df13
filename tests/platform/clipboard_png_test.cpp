// The clipboard's picture as PNG, within its 25 MiB, and nothing for text.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include "platform/clipboard_png.h"

namespace kivora {
namespace {

// Puts a picture or text on the application's clipboard and checks what clipboardPng returns, then
// tests the size limit through pngWithin without the clipboard. The clipboard is shared by the
// whole process, so each test sets its own content first.
TEST(ClipboardPng, APictureOnTheClipboardComesAsPng) {
  QImage picture(40, 30, QImage::Format_ARGB32);
  picture.fill(QColor(10, 200, 30));
  QGuiApplication::clipboard()->setImage(picture);
  const QByteArray png = clipboardPng();
  ASSERT_TRUE(png.startsWith("\x89PNG"));
  const QImage back = QImage::fromData(png, "PNG");
  EXPECT_EQ(back.size(), QSize(40, 30));
  EXPECT_EQ(back.pixelColor(5, 5), QColor(10, 200, 30));
}

TEST(ClipboardPng, TextAloneGivesNothing) {
  QGuiApplication::clipboard()->setText(QStringLiteral("just words"));
  EXPECT_TRUE(clipboardPng().isEmpty());
  QGuiApplication::clipboard()->clear();
  EXPECT_TRUE(clipboardPng().isEmpty());
}

TEST(ClipboardPng, APngPastTheLimitGivesNothingRatherThanPart) {
  QImage noise(64, 64, QImage::Format_ARGB32);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) noise.setPixel(x, y, qRgba(x * 4, y * 4, (x * y) & 0xff, 255));
  // Encodes once under the full limit to learn the real size. That size as the limit still
  // succeeds, one byte less gives an empty array, and so does a null image.
  const QByteArray whole = pngWithin(noise, kClipboardPngLimit);
  ASSERT_FALSE(whole.isEmpty());
  EXPECT_EQ(pngWithin(noise, whole.size()), whole);
  EXPECT_TRUE(pngWithin(noise, whole.size() - 1).isEmpty());
  EXPECT_TRUE(pngWithin(QImage(), kClipboardPngLimit).isEmpty());
}

}  // namespace
}  // namespace kivora
