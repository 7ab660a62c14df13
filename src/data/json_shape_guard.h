#pragma once
// A linear pre-check of JSON text from the service, before it is parsed into
// Json (nlohmann::ordered_json). Two shapes are cheap to send and expensive to
// take in: deep nesting costs some 70 bytes of memory per level (an 8 MiB
// frame of "[[[[..." grows to over 300 MB), and an ordered object finds each
// new key by a linear search, so one object with a million members keeps the
// event loop busy for minutes.
#include <QByteArray>

namespace kivora {

struct JsonShapeLimits {
  int maxDepth = 512;
  int maxMembers = 4096;  // per object
};

// False when the text nests deeper or holds a larger object than the limits
// allow. Malformed text passes (the parser refuses it itself).
bool withinJsonShapeLimits(const QByteArray& utf8, JsonShapeLimits limits = {});

}  // namespace kivora
