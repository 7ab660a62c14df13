#pragma once
#include <QString>

namespace kivora {

// The content type of a file name by its last extension, lower-cased (a name
// without "." is compared whole); "application/octet-stream" when unknown.
QString mimeForFilename(const QString& name);

}  // namespace kivora
