#pragma once
// A picture of a message (an attachment, a link card's image) that may be
// drawn blurred until the viewer taps it once. The bytes come through the
// signed-in user's picture cache; the picture is decoded at the size shown
// and, when it is to be blurred, blurred once on the same worker: the blurred
// copy is cached beside the clear one, so scrolling past it again costs
// nothing. An address the picture sources do not allow is never fetched.
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "ui/kit/image_bytes_cache.h"
#include "ui/kit/image_rules.h"

namespace kivora {

class SensitivePicture : public QWidget {
  Q_OBJECT
 public:
  // How the blur is covered: a small label in the middle, or a veil over
  // the whole picture.
  enum class Cover { label, veil };
  struct Options {
    KImageFit fit = KImageFit::contain;
    bool thumbnail = true;
    bool blurred = false;
    double radius = 0;
    Cover cover = Cover::label;
    // The translated "sensitive".
    QString coverText;
  };
  enum class Shown { loading, picture, error };

  SensitivePicture(QString url, Options options, QWidget* parent = nullptr);

  const QString& url() const { return url_; }
  Shown shown() const { return shown_; }
  bool blurred() const { return options_.blurred; }
  bool revealed() const { return revealed_; }
  // Drawn blurred now.
  bool covered() const { return options_.blurred && !revealed_; }
  void reveal();
  // Called on a tap that does not reveal (the picture is clear).
  void setOnOpen(std::function<void()> open) { open_ = std::move(open); }
  // Called once when a tap uncovers the picture.
  void setOnReveal(std::function<void()> revealed) { revealedCallback_ = std::move(revealed); }
  const QPixmap& picture() const { return clear_; }
  // The blurred copy (null until decoded or when the picture is clear).
  const QPixmap& blurredPicture() const { return blurred_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void load();
  void settled(const ImageBytesPtr& bytes, quint64 ticket);
  void decode(const ImageBytesPtr& bytes, quint64 ticket);

  QString url_;
  Options options_;
  bool revealed_ = false;
  Shown shown_ = Shown::loading;
  QPixmap clear_;
  QPixmap blurred_;
  QSize decodedFor_;
  quint64 ticket_ = 0;
  ImageBytesPtr pending_;
  std::function<void()> open_;
  std::function<void()> revealedCallback_;
};

}  // namespace kivora
