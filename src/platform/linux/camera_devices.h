#pragma once
// The machine's cameras as the capture opens them.
#include <QStringList>

namespace kivora {

// The Video4Linux nodes that capture video, as /dev/videoN paths in number
// order: a camera's metadata and output nodes are left out, so each camera
// shows once. Empty on a machine without cameras.
QStringList videoCaptureDevices();

}  // namespace kivora
