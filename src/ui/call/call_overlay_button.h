#pragma once
// A white icon button on a dark translucent plate, drawn over video: the
// video frame's fit and mirror toggles and the mosaic's fullscreen, back and
// exit buttons. Its label is both its tooltip and its spoken name.
#include <QAbstractButton>
#include <functional>

#include "ui/kit/k_icon_data.h"

namespace kivora {

struct CallOverlayButtonLook {
  double size = 48;
  double iconSize = 24;
  double radius = 10;
  double plateOpacity = 0.62;
};

class CallOverlayButton : public QAbstractButton {
  Q_OBJECT
 public:
  CallOverlayButton(KIconData icon, QString label, std::function<void()> action, CallOverlayButtonLook look,
                    QWidget* parent = nullptr);

  void setIcon(KIconData icon, QString label);
  const KIconData& icon() const { return icon_; }
  const CallOverlayButtonLook& look() const { return look_; }
  void setLook(CallOverlayButtonLook look);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  KIconData icon_;
  CallOverlayButtonLook look_;
};

}  // namespace kivora
