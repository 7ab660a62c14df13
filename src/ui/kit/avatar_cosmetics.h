#pragma once
// The decoration layers over an avatar: the frame and, when different, an
// extra effect. Art with an address is a picture; built-in decorations and
// art nobody knows fall back to the seeded painted frame.
#include <QString>
#include <QWidget>

namespace kivora {

class KivoraImage;

enum class DecorMotion { always, hover, never };

class AvatarCosmetics : public QWidget {
  Q_OBJECT
 public:
  AvatarCosmetics(int seed, QString frameArt, QString effectArt, DecorMotion motion, QWidget* parent = nullptr);

  int seed() const { return seed_; }
  // The picture of the frame art; none when the frame is painted.
  KivoraImage* framePicture() const { return frame_; }
  KivoraImage* effectPicture() const { return effect_; }
  bool paintsFrame() const { return !frame_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  KivoraImage* picture(const QString& art);

  int seed_;
  DecorMotion motion_;
  KivoraImage* frame_ = nullptr;
  KivoraImage* effect_ = nullptr;
};

}  // namespace kivora
