#pragma once
// The brand side of the sign-in page on wide windows: the logo, the happy
// mascot at 47 % of the panel's height, the slogan and the hint, and the
// maker's tag at the bottom, on the tinted brand surface. Also the compact
// header that replaces it on narrow windows.
#include <QPointer>
#include <QWidget>
#include "ui/brand/kivora_mascot.h"
#include "ui/screen_texts.h"
#include "ui/sign_in/sign_in_metrics.h"

class QLabel;
class QVBoxLayout;

namespace kivora {

class SignInBrandPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr double mascotShare = kSignInMetrics.mascotShare;

  explicit SignInBrandPanel(ScreenTexts texts, QWidget* parent = nullptr);
  void retranslate();
  KivoraMascot* mascot() const { return mascot_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void placeMascot(QSize area);

  ScreenTexts texts_;
  QWidget* surface_;
  QVBoxLayout* column_;
  QWidget* mascotSlot_;
  QPointer<KivoraMascot> mascot_;
  int mascotFor_ = -1;
  QLabel* slogan_;
  QLabel* hint_;
  QWidget* tagSlot_;
  QPointer<QWidget> tag_;
};

// The logo and a small mascot on the brand surface.
QWidget* signInCompactHeader(QWidget* parent);

}  // namespace kivora
