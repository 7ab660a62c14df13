/*
 * Chooses the notes to show after an update and records what was seen. paraMostrar gathers the
 * stored state and the loaded list and leaves the choice to escolher, which touches no storage.
 * marcarVista writes the same two preferences back; until it has run, the same list gives the same
 * choice again.
 */
#include "modules/novidades/servico.h"

#include <QSet>
#include <algorithm>

#include "platform/preferences.h"

namespace kivora::novidades {

// Cuts the build off: "2.5.0+310" becomes "2.5.0". The preferences are held by reference and must
// outlive the service.
ServicoNovidades::ServicoNovidades(Preferences& preferencias, QString versao)
    : preferencias_(preferencias), versao_(versao.section(QLatin1Char('+'), 0, 0)) {}

QList<Novidade> ServicoNovidades::escolher(const QList<Novidade>& carregadas, const std::optional<QString>& vista,
                                           const QStringList& servidorVistas, const QString& versao) {
  QList<Novidade> mantidas;
  for (const Novidade& n : carregadas)
    if (n.valeEm(QStringLiteral("windows")) && n.completa()) mantidas << n;
  const QSet<QString> vistas(servidorVistas.begin(), servidorVistas.end());
  QList<Novidade> out;
  // A missing seen version counts as an update.
  const bool atualizado = !vista || compararVersoes(*vista, versao) < 0;
  // Gate for all client releases: with 2.3.0 seen and 2.5.0 running, a list that has notes for
  // 2.4.0 but none for 2.5.0 yields no release at all.
  const bool temV = std::any_of(mantidas.begin(), mantidas.end(), [&](const Novidade& n) {
    return !n.doServidor() && compararVersoes(n.versao, versao) == 0;
  });
  if (atualizado && temV) {
    for (const Novidade& n : mantidas) {
      if (n.doServidor()) continue;
      // The range excludes the seen version and includes the running one: from 2.3.0 to 2.5.0,
      // both 2.4.0 and 2.5.0 are due. With nothing seen yet, just the running version's notes are,
      // not the whole past.
      const bool devida = vista ? compararVersoes(n.versao, versao) <= 0 && compararVersoes(n.versao, *vista) > 0
                                : compararVersoes(n.versao, versao) == 0;
      if (devida) out << n;
    }
  }
  for (const Novidade& n : mantidas) {
    if (!n.doServidor() || !n.publicadoEm || vistas.contains(n.chave())) continue;
    // noAr, when set, replaces versao as the lowest client version that gets the note.
    if (compararVersoes(n.noAr.value_or(n.versao), versao) <= 0) out << n;
  }
  // Entries without a date sort as 1 January 2000, local time.
  const QDateTime semData(QDate(2000, 1, 1), QTime(0, 0));
  // Newest version first, then newest date. The arguments are swapped to get descending order, and
  // the stable sort keeps the loaded order for ties.
  std::stable_sort(out.begin(), out.end(), [&](const Novidade& a, const Novidade& b) {
    const int v = compararVersoes(b.versao, a.versao);
    if (v != 0) return v < 0;
    return a.publicadoEm.value_or(semData) > b.publicadoEm.value_or(semData);
  });
  if (out.size() > 3) out.resize(3);
  return out;
}

QCoro::Task<QList<Novidade>> ServicoNovidades::paraMostrar(FonteNovidades fonte) const {
  // What is needed after the wait is copied into locals, so the service itself may be gone by
  // then; the Preferences object may not.
  const std::optional<QString> vista = preferencias_.getString(kChaveVersaoVista);
  Preferences* preferencias = &preferencias_;
  const QString versao = versao_;
  QCoro::Task<QList<Novidade>> carregando = fonte.carregar(preferencias);
  const QList<Novidade> carregadas = co_await std::move(carregando);
  const QStringList servidorVistas = preferencias->getStringList(kChaveServidorVistas).value_or(QStringList());
  co_return escolher(carregadas, vista, servidorVistas, versao);
}

void ServicoNovidades::marcarVista(const QList<Novidade>& lista) const {
  const std::optional<QString> vista = preferencias_.getString(kChaveVersaoVista);
  // Independent of the list: an empty one still raises the version. If this write fails, the throw
  // leaves the keys below unwritten.
  if (!vista || compararVersoes(*vista, versao_) < 0) {
    if (!preferencias_.setString(kChaveVersaoVista, versao_)) throw std::runtime_error("versão vista não gravada");
  }
  QStringList chaves = preferencias_.getStringList(kChaveServidorVistas).value_or(QStringList());
  bool mudou = false;
  for (const Novidade& n : lista) {
    if (!n.doServidor() || chaves.contains(n.chave())) continue;
    chaves << n.chave();
    mudou = true;
  }
  if (mudou && !preferencias_.setStringList(kChaveServidorVistas, chaves))
    throw std::runtime_error("novidades vistas não gravadas");
}

}  // namespace kivora::novidades
