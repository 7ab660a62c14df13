#pragma once
// The module's debug lines ("novidades: …"): failures of the remote side
// and of the post-update check, never shown to the user.
#include <QString>
#include <functional>

namespace kivora::novidades {

void registrar(const QString& linha);
// Where the lines go besides the debug output (tests read them); returns
// the previous receiver.
std::function<void(const QString&)> definirRegistro(std::function<void(const QString&)> receptor);

}  // namespace kivora::novidades
