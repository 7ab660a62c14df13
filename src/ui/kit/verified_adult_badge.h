#pragma once
// The age shield of a person whose adulthood was verified; nothing for a
// teen account or an unverified one.
#include <QWidget>
#include "model/records/user.h"

namespace kivora {

class VerifiedAdultBadge : public QWidget {
  Q_OBJECT
 public:
  VerifiedAdultBadge(const User& user, double size, QWidget* parent = nullptr);

  bool showsShield() const { return shown_; }
  // The icon's size after the text scaler.
  double iconSize() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool shown_;
  double size_;
};

}  // namespace kivora
