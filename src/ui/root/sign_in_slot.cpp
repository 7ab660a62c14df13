/*
 * Hands out the sign-in page as a plain QWidget owned by `parent`.
 */
#include "ui/root/sign_in_slot.h"

#include "ui/sign_in/sign_in_page.h"

namespace kivora {

QWidget* makeSignInPage(KivoraState& state, QWidget* parent) { return new SignInPage(state, parent); }

}  // namespace kivora
