#pragma once
// Which release notes count as unseen after an update, and recording them
// as seen. V is the running client's version name without its build.
#include <QList>
#include <qcoro/qcorotask.h>

#include "modules/novidades/fonte.h"

namespace kivora::novidades {

inline const QString kChaveVersaoVista = QStringLiteral("novidades_app_versao_vista_v1");
inline const QString kChaveServidorVistas = QStringLiteral("novidades_app_servidor_vistas_v1");

class ServicoNovidades {
 public:
  ServicoNovidades(Preferences& preferencias, QString versao);

  // At most 3: the client releases due since the seen version (only once
  // notes of V exist) and the unseen service-side notes already on air.
  QCoro::Task<QList<Novidade>> paraMostrar(FonteNovidades fonte) const;
  // Raises the seen version to V (never lowers it) and adds the service
  // notes' keys to the seen list.
  void marcarVista(const QList<Novidade>& lista) const;

  // The pure choice of paraMostrar over a loaded list.
  static QList<Novidade> escolher(const QList<Novidade>& carregadas, const std::optional<QString>& vista,
                                  const QStringList& servidorVistas, const QString& versao);

 private:
  Preferences& preferencias_;
  QString versao_;
};

}  // namespace kivora::novidades
