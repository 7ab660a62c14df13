#pragma once
// The button every screen of the events calendar uses: the standard button,
// at least 48 pixels tall on the phone layout and 32 on the desktop layout.
#include "ui/kit/k_button.h"

namespace kivora {

struct KEventButtonMetrics {
  int desktopHeight = 32;
  int phoneHeight = 48;
};
inline constexpr KEventButtonMetrics kEventButtonMetrics{};

class EventButton : public KButton {
  Q_OBJECT
 public:
  EventButton(const QString& labelKey, std::function<void()> onPressed, std::optional<KIconData> icon,
              bool secondary, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  int minimumHeight() const;
};

}  // namespace kivora
