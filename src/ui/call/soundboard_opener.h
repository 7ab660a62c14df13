#pragma once
// Opens the soundboard of the running voice room or call as a call sheet,
// once the colour emoji font its sounds are drawn in is loaded (the first
// opening loads it; later ones find it loaded).
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "ui/call/call_neighbours.h"
#include "ui/screen_texts.h"

namespace kivora {

// Completes when the sheet has closed, or at once when `context` went while
// the font loaded; a font that fails to load fails it (no sheet opens).
QCoro::Task<void> showSoundboard(QPointer<QWidget> context, CallNeighbours neighbours, ScreenTexts texts);

// The soundboard's body until the soundboard screens bring theirs: the
// sounds there are, each emoji in the call emoji family; none listed yet.
QWidget* soundboardPlaceholder(const ScreenTexts& texts);

}  // namespace kivora
