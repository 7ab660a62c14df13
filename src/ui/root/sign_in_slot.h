#pragma once
// The sign-in page of the signed-out window.
#include <QWidget>

namespace kivora {

class KivoraState;

QWidget* makeSignInPage(KivoraState& state, QWidget* parent);

}  // namespace kivora
