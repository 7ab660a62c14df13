#pragma once
// Opens the media module (kivora-media.so) beside the program on first use.
// The program links no GStreamer: a start that joins no call maps none of it.
#include <QString>

#include "platform/media/media_engines.h"

namespace kivora {

// Where the program looks for the media module: beside itself, under its
// built name.
QString mediaModulePath();

// The engines of the module at `path` (an absolute path; no search path is
// ever tried), opened once per path and kept for the rest of the run; null,
// with one debug line naming the path and why, when the file is missing, not
// a module or of another version.
MediaEngines* openMediaEngines(const QString& path);

// The engines of the module beside the program (null without one).
MediaEngines* systemMediaEngines();

}  // namespace kivora
