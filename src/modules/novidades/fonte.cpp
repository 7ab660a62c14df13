#include "modules/novidades/fonte.h"

#include <QHash>
#include <QSet>
#include <algorithm>

#include "model/async/clock.h"

#include "platform/preferences.h"
#include "modules/novidades/registro.h"

namespace kivora::novidades {

namespace {

QString autoridade(const QUrl& u) { return u.host().toLower() + QLatin1Char(':') + QString::number(u.port(-1)); }

bool caractereDeNome(QChar c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' ||
         c == u'-';
}

// ^/assets/novidades/[a-zA-Z0-9._-]+\.(png|webp|jpg)$, written out: a feed
// of megabytes checks one per entry.
bool caminhoPermitido(QStringView caminho) {
  static constexpr QStringView pasta = u"/assets/novidades/";
  if (!caminho.startsWith(pasta)) return false;
  const QStringView nome = caminho.mid(pasta.size());
  for (QChar c : nome)
    if (!caractereDeNome(c)) return false;
  for (QStringView ext : {QStringView(u".png"), QStringView(u".webp"), QStringView(u".jpg")})
    if (nome.size() > ext.size() && nome.endsWith(ext)) return true;
  return false;
}

// A plain path (optionally rooted) of name characters and slashes, with no
// dot segment and no authority: it resolves to itself against any base.
bool caminhoSimples(QStringView referencia) {
  if (referencia.isEmpty() || referencia.startsWith(u"//") || referencia.contains(u"./")) return false;
  for (QChar c : referencia)
    if (!caractereDeNome(c) && c != u'/') return false;
  return true;
}

// What every image of one feed is checked against, read from its address
// once.
struct OrigemFeed {
  explicit OrigemFeed(const QUrl& url) : url(url) {
    segura = url.scheme() == QLatin1String("https") && url.userInfo().isEmpty();
    const QString caminho = url.path(QUrl::FullyEncoded);
    pasta = caminho.left(caminho.lastIndexOf(u'/') + 1);
    origem = QStringLiteral("https://") + url.host(QUrl::FullyEncoded);
    if (url.port(-1) != -1) origem += u':' + QString::number(url.port());
  }

  QString permitida(const QString& referencia) const {
    if (caminhoSimples(referencia)) {
      if (!segura) return {};
      const QString resolvido = referencia.startsWith(u'/') ? referencia : pasta + referencia;
      if (!caminhoPermitido(resolvido)) return {};
      return origem + resolvido;
    }
    const QUrl ref(referencia, QUrl::StrictMode);
    if (!ref.isValid()) throw FormatoInvalido("imagem inválida: " + referencia.toStdString());
    const QUrl resolvida = url.resolved(ref);
    if (resolvida.scheme() != QLatin1String("https")) return {};
    if (autoridade(resolvida) != autoridade(url)) return {};
    if (!resolvida.userInfo().isEmpty() || resolvida.hasQuery() || resolvida.hasFragment()) return {};
    if (!caminhoPermitido(resolvida.path(QUrl::FullyEncoded))) return {};
    return resolvida.toString(QUrl::FullyEncoded);
  }

  const QUrl& url;
  bool segura = false;
  QString pasta;
  QString origem;
};

}  // namespace

QString imagemPermitida(const QString& referencia, const QUrl& url) { return OrigemFeed(url).permitida(referencia); }

QList<Novidade> lerRemotas(const QByteArray& texto, const QUrl& url) {
  Json documento = parseJson(texto);
  if (documento.is_discarded() || !documento.is_object() || !field(documento, "versoes").is_array())
    throw FormatoInvalido("Formato de feed público inválido");
  const OrigemFeed origem(url);
  QList<Novidade> out;
  for (Json& item : documento["versoes"]) {
    if (!item.is_object()) continue;
    // Each entry's parsed form goes as soon as it is read: its memory is
    // there for the next entry's texts.
    const Json lida = std::move(item);
    // Every picture is checked, also of an entry that reads as nothing: a
    // reference that is no address makes the whole feed unreadable.
    std::optional<QString> imagem;
    if (const Json& bruta = field(lida, "imagem"); bruta.is_string()) {
      const std::string& ref = bruta.get_ref<const std::string&>();
      if (!ref.empty()) imagem = origem.permitida(QString::fromUtf8(ref.data(), static_cast<qsizetype>(ref.size())));
    } else if (!bruta.is_null()) {
      // A picture that is not text is no address of the feed: none is shown.
      imagem = QString();
    }
    std::optional<Novidade> n = novidadeDoFeed(lida);
    if (!n) continue;
    if (imagem) n->imagem = *imagem;
    out << std::move(*n);
  }
  return out;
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
