#pragma once
// A server's banner in a 16:9 box: its "banner_url" picture (a thumbnail,
// covering the box), the drawn fallback while it loads, when it fails or
// when there is none, and for a fan community its logo laid large over it.
#include <QPixmap>
#include <QWidget>

#include "model/json.h"

namespace kivora {

class DiscoveryBanner : public QWidget {
  Q_OBJECT
 public:
  explicit DiscoveryBanner(Json guild, QWidget* parent = nullptr);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  // The fan community's logo box; null when the banner has none.
  QWidget* fanLogo() const { return fanLogo_; }
  // The banner picture; null when the fallback stands alone.
  QWidget* picture() const { return picture_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  Json guild_;
  QWidget* base_ = nullptr;
  QWidget* picture_ = nullptr;
  QWidget* fanLogo_ = nullptr;
};

// The gradient from the primary colour to the secondary one with the
// server's avatar in the middle.
class DiscoveryBannerFallback : public QWidget {
  Q_OBJECT
 public:
  DiscoveryBannerFallback(const QString& name, const QString& icon, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QWidget* avatar_;
  // The wash drawn once for its size and theme.
  QPixmap wash_;
  QString washKey_;
};

}  // namespace kivora
