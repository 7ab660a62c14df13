#include "modules/novidades/fonte.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "model/async/clock.h"

#include "platform/preferences.h"
#include "modules/novidades/registro.h"

namespace kivora::novidades {

namespace {

QString autoridade(const QUrl& u) { return u.host().toLower() + QLatin1Char(':') + QString::number(u.port(-1)); }

}  // namespace

QString imagemPermitida(const QString& referencia, const QUrl& url) {
  static const QRegularExpression caminho(QStringLiteral("^/assets/novidades/[a-zA-Z0-9._-]+\\.(png|webp|jpg)$"));
  // The common reference, a plain path under the feed's own folder, needs
  // no full address parse: its characters resolve to themselves.
  static const QRegularExpression simples(QStringLiteral("^/?[a-zA-Z0-9._/-]+$"));
  if (simples.match(referencia).hasMatch() && !referencia.startsWith(QLatin1String("//")) &&
      !referencia.contains(QLatin1String("./"))) {
    if (url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty()) return {};
    const QString base = url.path(QUrl::FullyEncoded);
    const QString resolvido =
        referencia.startsWith(u'/') ? referencia : base.left(base.lastIndexOf(u'/') + 1) + referencia;
    if (!caminho.match(resolvido).hasMatch()) return {};
    QString origem = QStringLiteral("https://") + url.host(QUrl::FullyEncoded);
    if (url.port(-1) != -1) origem += u':' + QString::number(url.port());
    return origem + resolvido;
  }
  const QUrl ref(referencia, QUrl::StrictMode);
  if (!ref.isValid()) throw FormatoInvalido("imagem inválida: " + referencia.toStdString());
  const QUrl resolvida = url.resolved(ref);
  if (resolvida.scheme() != QLatin1String("https")) return {};
  if (autoridade(resolvida) != autoridade(url)) return {};
  if (!resolvida.userInfo().isEmpty() || resolvida.hasQuery() || resolvida.hasFragment()) return {};
  if (!caminho.match(resolvida.path(QUrl::FullyEncoded)).hasMatch()) return {};
  return resolvida.toString(QUrl::FullyEncoded);
}

QList<Novidade> lerRemotas(const QByteArray& texto, const QUrl& url) {
  Json documento = parseJson(texto);
  if (documento.is_discarded() || !documento.is_object() || !field(documento, "versoes").is_array())
    throw FormatoInvalido("Formato de feed público inválido");
  for (Json& item : documento["versoes"]) {
    if (!item.is_object()) continue;
    const Json& imagem = field(item, "imagem");
    if (!imagem.is_string() || imagem.get<std::string>().empty()) continue;
    item["imagem"] = imagemPermitida(QString::fromStdString(imagem.get<std::string>()), url).toStdString();
  }
  return lerNovidades(documento);
}

QList<Novidade> juntar(const QList<Novidade>& remotas, const QList<Novidade>& locais, bool preferirImagensLocais) {
  QSet<QString> chavesRemotas;
  for (const Novidade& n : remotas) chavesRemotas.insert(n.chave());
  QHash<QString, QString> imagens;
  for (const Novidade& n : locais) imagens.insert(n.chave(), n.imagem);
  QList<Novidade> out;
  out.reserve(remotas.size() + locais.size());
  for (const Novidade& n : remotas) out << n.comImagemLocal(imagens.value(n.chave()), preferirImagensLocais);
  for (const Novidade& n : locais)
    if (!chavesRemotas.contains(n.chave())) out << n;
  std::stable_sort(out.begin(), out.end(),
                   [](const Novidade& a, const Novidade& b) { return compararVersoes(b.versao, a.versao) < 0; });
  return out;
}

QCoro::Task<QList<Novidade>> FonteNovidades::carregar(Preferences* preferencias) const {
  // The source is copied: the caller's value may go while this waits.
  const FonteNovidades fonte = *this;
  QList<Novidade> locais;
  try {
    if (!fonte.lerAsset) throw FormatoInvalido("sem leitor de assets");
    locais = lerNovidades(fonte.lerAsset(fonte.asset));
  } catch (const std::exception& e) {
    registrar(QStringLiteral("novidades: asset ") + fonte.asset + QStringLiteral(" ilegível (") +
              QString::fromUtf8(e.what()) + QLatin1Char(')'));
  }
  try {
    if (fonte.buscar) {
      Clock& clock = fonte.clock ? *fonte.clock : Clock::system();
      QCoro::Task<std::optional<QByteArray>> fetch = fonte.buscar(fonte.url);
      QCoro::Task<std::optional<QByteArray>> limited = clock.timeout(std::move(fetch), fonte.timeoutMs);
      const std::optional<QByteArray> corpo = co_await std::move(limited);
      if (corpo) {
        QList<Novidade> remotas = lerRemotas(*corpo, fonte.url);
        if (!remotas.isEmpty()) {
          if (preferencias && !preferencias->setString(kChaveCache, QString::fromUtf8(*corpo)))
            throw std::runtime_error("cache não gravado");
          co_return juntar(remotas, locais, false);
        }
      }
    }
  } catch (const std::exception& e) {
    registrar(QStringLiteral("novidades: remoto falhou (") + QString::fromUtf8(e.what()) +
              QStringLiteral("), usando cópia local"));
  }
  if (preferencias) {
    if (const std::optional<QString> cache = preferencias->getString(kChaveCache)) {
      try {
        co_return juntar(lerRemotas(cache->toUtf8(), fonte.url), locais, true);
      } catch (const std::exception&) {
      }
    }
  }
  co_return locais;
}

}  // namespace kivora::novidades
