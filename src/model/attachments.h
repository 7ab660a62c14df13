#pragma once
#include <QString>

namespace kivora {

// Whether a file must not be attached to a message because it is a program
// or script that Windows would run when opened.
bool executableAttachment(const QString& fileName);

}  // namespace kivora
