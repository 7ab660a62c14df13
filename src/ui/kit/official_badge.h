#pragma once
// The official seal: an irregular rosette with a check mark in fixed brand
// colours, for official communities and bots, with its explanation as a
// tooltip; and the three ways it sits beside a name, on a server icon and
// over a banner.
#include <QWidget>
#include "ui/design/kivora_theme.h"

class QPainter;

namespace kivora {

// Paints the seal stretched over `box` (separate x and y scales).
void paintOfficialSeal(QPainter& p, const QRectF& box);

class OfficialBadge : public QWidget {
  Q_OBJECT
 public:
  // `label` is already translated ("officialCommunity", "officialBot").
  OfficialBadge(QString label, double size, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double size_;
};

// A server icon with the seal at its lower right corner, 2 pixels outside.
class OfficialAvatarBadge : public QWidget {
  Q_OBJECT
 public:
  OfficialAvatarBadge(bool official, QString label, QWidget* child, QWidget* parent = nullptr);
  OfficialBadge* badge() const { return badge_; }
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  QWidget* child_;
  OfficialBadge* badge_ = nullptr;
};

// A server name and, when official, the seal after it: the name is cut with
// an ellipsis, the seal never.
class OfficialGuildName : public QWidget {
  Q_OBJECT
 public:
  OfficialGuildName(QString name, QString label, bool official, KTextStyle style, int maxLines = 1,
                    QWidget* parent = nullptr);
  OfficialBadge* badge() const { return badge_; }
  // The name as it shows at the current width.
  QString shownName() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  double nameRoom() const;
  QFont font() const;

  QString name_;
  KTextStyle style_;
  int maxLines_;
  OfficialBadge* badge_ = nullptr;
};

// A banner with the seal in a dark round box near its lower right corner.
class OfficialBannerBadge : public QWidget {
  Q_OBJECT
 public:
  OfficialBannerBadge(QString label, QWidget* child, bool official, QWidget* parent = nullptr);
  OfficialBadge* badge() const { return badge_; }
  QWidget* sealBox() const { return box_; }
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  QWidget* child_;
  QWidget* box_ = nullptr;
  OfficialBadge* badge_ = nullptr;
};

}  // namespace kivora
