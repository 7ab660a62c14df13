#pragma once
// What a restricted or sanctioned session sees until the safety desk's own
// page arrives: the restriction notice and the way out (signing out).
#include <QWidget>

class QLabel;

namespace kivora {

class KivoraState;

class RestrictedAccountView : public QWidget {
  Q_OBJECT
 public:
  explicit RestrictedAccountView(KivoraState& state, QWidget* parent = nullptr);

  QString noticeText() const;

 private:
  QLabel* notice_;
};

}  // namespace kivora
