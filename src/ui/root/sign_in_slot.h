#pragma once
// The sign-in page of the signed-out window. The page comes with the
// sign-in screens; until their header is in the tree a plain notice holds
// its place, and the root switches to the page by itself once it is there.
#include <QWidget>

namespace kivora {

class KivoraState;

QWidget* makeSignInPage(KivoraState& state, QWidget* parent);

}  // namespace kivora
