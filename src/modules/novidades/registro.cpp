/*
 * Sends each line to Qt's debug output and then to one process-wide receiver, which is empty until
 * definirRegistro installs one and is built on first use.
 */
#include "modules/novidades/registro.h"

#include <QDebug>

namespace kivora::novidades {

namespace {
std::function<void(const QString&)>& receptor() {
  static std::function<void(const QString&)> r;
  return r;
}
}  // namespace

void registrar(const QString& linha) {
  qDebug().noquote() << linha;
  if (receptor()) receptor()(linha);
}

std::function<void(const QString&)> definirRegistro(std::function<void(const QString&)> novo) {
  std::function<void(const QString&)> antes = std::move(receptor());
  receptor() = std::move(novo);
  return antes;
}

}  // namespace kivora::novidades
