#pragma once
// Steps every picture family takes: letting the event loop and a fake clock
// run before a picture, and writing it.
#include <QString>

class QWidget;

namespace kivora {

class FakeClock;

// Lets posted events, deferred deletions and a second of the fake clock run
// (twenty steps of 50 ms), so entrances and decoders finish.
void settleFrames(FakeClock& clock);

// Lets the pending events run, then writes the widget's picture to `path`
// and prints the path (or why it could not be written).
void savePicture(QWidget& w, const QString& path);

}  // namespace kivora
