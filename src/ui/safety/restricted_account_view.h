#pragma once
// What a restricted or sanctioned session sees until the safety desk's own
// page arrives: the restriction notice and the way out (signing out).
#include <QWidget>

#include "ui/kit/perform.h"
#include "ui/screen_texts.h"

class QLabel;

namespace kivora {

struct RestrictedAccountDeps {
  ScreenTexts texts;
  // Signs the account out.
  KAction logout;
};

class RestrictedAccountView : public QWidget {
  Q_OBJECT
 public:
  explicit RestrictedAccountView(RestrictedAccountDeps deps, QWidget* parent = nullptr);

  QString noticeText() const;

 private:
  QLabel* notice_;
};

}  // namespace kivora
