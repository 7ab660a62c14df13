#pragma once
// The own profile card above the footer's identity: the user's banner or
// accent, avatar with presence, name and handle, and the rows to edit the
// profile, change the presence status, open the live studio and switch
// accounts.
#include <QColor>
#include <QRectF>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "ui/footer/footer_deps.h"

namespace kivora {

// The user's "accent_color" (with or without a leading "#") as an opaque
// colour; none when it is not a hexadecimal number.
std::optional<QColor> accentColour(const Json& user);

class OwnProfileCard : public QWidget {
  Q_OBJECT
 public:
  explicit OwnProfileCard(FooterDeps deps, QWidget* parent = nullptr);
  // The header's fill when there is no banner.
  QColor accent() const { return accent_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  FooterDeps deps_;
  QColor accent_;
  QWidget* body_ = nullptr;
};

QCoro::Task<void> showOwnProfilePopover(QPointer<QWidget> context, FooterDeps deps, QRectF anchor);

}  // namespace kivora
