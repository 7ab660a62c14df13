#include "ui/root/sign_in_slot.h"

#include <QLabel>

#if __has_include("ui/sign_in/sign_in_page.h")
#include "ui/sign_in/sign_in_page.h"
#define KIVORA_SIGN_IN_PAGE 1
#endif

namespace kivora {

QWidget* makeSignInPage(KivoraState& state, QWidget* parent) {
#ifdef KIVORA_SIGN_IN_PAGE
  return new SignInPage(state, parent);
#else
  (void)state;
  auto* notice = new QLabel(QStringLiteral("Kivora"), parent);
  notice->setObjectName(QStringLiteral("signInPlaceholder"));
  notice->setAlignment(Qt::AlignCenter);
  return notice;
#endif
}

}  // namespace kivora
