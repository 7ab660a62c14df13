// The soundboard's colour emoji family: loaded once, on first use, and
// drawn in colour.
#include <QFont>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "data/pending.h"
#include "ui/call/call_fonts.h"

namespace kivora::test {
namespace {

TEST(CallEmojiFont, TwoOpeningsLoadItOnce) {
  const int before = callEmojiFontLoads();
  Pending<void> first(loadCallEmojiFont());
  Pending<void> second(loadCallEmojiFont());
  ASSERT_TRUE(first.done());
  ASSERT_TRUE(second.done());
  ASSERT_FALSE(first.failed()) << "Noto Color Emoji is part of the fonts group";
  EXPECT_LE(callEmojiFontLoads(), 1);
  EXPECT_LE(callEmojiFontLoads() - before, 1);
  EXPECT_TRUE(callEmojiFontLoaded());
}

TEST(CallEmojiFont, DrawsEmojiInColour) {
  Pending<void> loading(loadCallEmojiFont());
  ASSERT_FALSE(loading.failed());
  QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    QFont font(kCallEmojiFamily);
    font.setPixelSize(64);
    p.setFont(font);
    p.setPen(Qt::black);
    // U+1F525, fire: red and yellow in a colour font, black in any other.
    p.drawText(image.rect(), Qt::AlignCenter, QString::fromUcs4(U"\U0001F525"));
  }
  int coloured = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - c.green()) > 60 || std::abs(c.green() - c.blue()) > 60) ++coloured;
    }
  EXPECT_GT(coloured, 200);
  EXPECT_EQ(QFontInfo(QFont(kCallEmojiFamily)).family(), kCallEmojiInstalledFamily);
}

}  // namespace
}  // namespace kivora::test
