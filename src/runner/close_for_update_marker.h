#pragma once
#include <QString>

namespace kivora {

// The file an update installer creates next to the program before it asks
// the running client to leave; the runner only looks for it.
inline constexpr char kCloseForUpdateMarker[] = "Kivora.close-for-update";

// True when an entry of that name (of any kind) is in programFolder.
bool closeForUpdateMarkerExists(const QString& programFolder);

}  // namespace kivora
