#pragma once
#include <QString>

namespace kivora {

// The display name of a linked-account provider key; an unknown key (keys
// compare exactly) is returned unchanged.
QString connectionName(const QString& provider);

}  // namespace kivora
