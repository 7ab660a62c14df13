/*
 * Reads a document of brands, with their links, logos and descriptions, into EcossistemaDados,
 * dropping unusable entries one at a time. The helpers turn a JSON value into an optional or a
 * possibly empty collection, and analisar() combines them. The built-in snapshot from
 * ecossistemaRetrato() supplies razaoSocial and cnpj when the document has none, and the table of
 * descriptions serves brands that carry no text. The remaining functions label the networks, drop
 * repeated links and size the cards.
 */
#include "modules/ecossistema/ecossistema_dados.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <initializer_list>

namespace kivora::ecossistema {

namespace {

const Json& nulo() {
  // Static, so the references handed out stay valid after the call.
  static const Json vazio;
  return vazio;
}

// The first of the members that is present and not null; a member of the
// wrong kind still ends the search (it then reads as absent).
const Json& primeiro(const Json& objeto, std::initializer_list<const char*> chaves) {
  for (const char* chave : chaves) {
    const Json& v = field(objeto, chave);
    if (!v.is_null()) return v;
  }
  return nulo();
}

std::optional<QString> texto(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  // Trimmed before the tests, so text of spaces alone counts as absent, and the cut applies to
  // what is left.
  QString s = QString::fromStdString(v.get<std::string>()).trimmed();
  if (s.isEmpty()) return std::nullopt;
  if (s.size() > kMaxTexto) s.truncate(kMaxTexto);
  return s;
}

// Links are kept whole: a cut address is another address.
std::optional<QString> https(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  const QString s = QString::fromStdString(v.get<std::string>()).trimmed();
  if (s.isEmpty() || s.size() > kMaxLink) return std::nullopt;
  const QUrl url(s, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.host().contains(u'.')) return std::nullopt;
  return s;
}

QList<EcossistemaRede> redesDe(const Json& v) {
  QList<EcossistemaRede> out;
  // Two shapes are read. An object maps a name to an address or to an object with "url"; an array
  // holds objects with a name and an address each. An entry without a usable address is dropped
  // and the others stay.
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      const Json& alvo = it.value().is_object() ? field(it.value(), "url") : it.value();
      if (const std::optional<QString> url = https(alvo)) out.append({QString::fromStdString(it.key()), *url});
    }
  } else if (v.is_array()) {
    for (const Json& item : v) {
      if (!item.is_object()) continue;
      const std::optional<QString> nome = texto(primeiro(item, {"nome", "name", "rede"}));
      const std::optional<QString> url = https(primeiro(item, {"url", "link"}));
      if (nome && url) out.append({*nome, *url});
    }
  }
  return out;
}

QMap<QString, QString> textosDe(const Json& v) {
  QMap<QString, QString> out;
  if (v.is_string()) {
    // A plain description is the Portuguese one, trimmed but not cut.
    const QString s = QString::fromStdString(v.get<std::string>()).trimmed();
    // Nothing is inserted for blank text: an empty map is what sends EcossistemaMarca::texto() to
    // the built-in table.
    if (!s.isEmpty()) out.insert(QStringLiteral("pt"), s);
  } else if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it)
      if (const std::optional<QString> s = texto(it.value())) out.insert(QString::fromStdString(it.key()), *s);
  }
  return out;
}

std::optional<QString> logo(const Json& marca, const char* tom, std::initializer_list<const char*> alternativas) {
  const Json& logos = field(marca, "logos");
  // An object for the tone settles the matter, even without a usable address in it: "logos":
  // {"cor": {}} gives no logo although "logo" is set. "png" goes before "webp", and a "png" that
  // https() refuses is not replaced by "webp".
  if (const Json& deTom = field(logos, tom); deTom.is_object()) return https(primeiro(deTom, {"png", "webp"}));
  return https(primeiro(marca, alternativas));
}

std::optional<QRgb> acento(const Json& v) {
  static const QRegularExpression hex(QStringLiteral("^#[0-9a-fA-F]{6}$"));
  if (!v.is_string()) return std::nullopt;
  const QString s = QString::fromStdString(v.get<std::string>());
  if (!hex.match(s).hasMatch()) return std::nullopt;
  // The digits give the lower 24 bits and the top byte makes the colour opaque: "#1A2B3C" becomes
  // 0xFF1A2B3C.
  return 0xFF000000u | s.mid(1).toUInt(nullptr, 16);
}

bool desligada(const Json& marca) {
  for (const char* chave : {"ativo", "active"}) {
    const Json& v = field(marca, chave);
    // Either member switches the brand off, but it has to be the boolean false; 0, null or the
    // text "false" leave it on.
    if (v.is_boolean() && !v.get<bool>()) return true;
  }
  return false;
}

// The built-in descriptions, by brand id: (pt, en, ja).
const QHash<QString, QMap<QString, QString>>& descricoes() {
  static const QHash<QString, QMap<QString, QString>> tabela = [] {
    QHash<QString, QMap<QString, QString>> t;
    const auto linha = [&t](const char* id, const char* pt, const char* en, const char* ja) {
      t.insert(QString::fromLatin1(id), {{QStringLiteral("pt"), QString::fromUtf8(pt)},
                                         {QStringLiteral("en"), QString::fromUtf8(en)},
                                         {QStringLiteral("ja"), QString::fromUtf8(ja)}});
    };
    linha("kivora", "Comunidades, voz e transmissões.", "Communities, voice and streams.",
          "コミュニティ、ボイス、配信。");
    linha("pellam-estudio", "Jogos independentes feitos no Brasil.", "Independent games made in Brazil.",
          "ブラジル発のインディーゲーム。");
    linha("pellam-play", "Torneios e ligas para todos.", "Tournaments and leagues for everyone.",
          "誰でも参加できる大会とリーグ。");
    linha("pellam-arte", "Arte e recursos livres para criadores.", "Free art and assets for creators.",
          "クリエイター向けの無料アートと素材。");
    linha("pellam-escola", "Cursos de criação de jogos.", "Game-making courses.", "ゲーム制作の講座。");
    linha("pellam-loja", "A loja oficial da Pellam.", "Pellam's official store.", "Pellam 公式ストア。");
    linha("pellam-radio", "Música ao vivo para jogar.", "Live music to play by.", "プレイ中に聴けるライブ音楽。");
    linha("pellam-labs", "Ferramentas experimentais.", "Experimental tools.", "実験的なツール。");
    return t;
  }();
  return tabela;
}

}  // namespace

std::optional<QString> EcossistemaMarca::texto(const QString& idioma) const {
  // A brand's own texts and the table are not mixed: with an "en" text alone, asking for "ja"
  // gives nothing even if the table has it. value() returns a temporary, so the conditional yields
  // a copy that the reference keeps alive.
  const QMap<QString, QString>& fonte = textos.isEmpty() ? descricoes().value(id) : textos;
  if (fonte.contains(idioma)) return fonte.value(idioma);
  if (fonte.contains(QStringLiteral("pt"))) return fonte.value(QStringLiteral("pt"));
  return std::nullopt;
}

std::optional<EcossistemaDados> EcossistemaDados::analisar(const QByteArray& bytes) {
  const Json valor = parseJson(bytes);
  if (valor.is_discarded()) return std::nullopt;
  return analisar(valor);
}

std::optional<EcossistemaDados> EcossistemaDados::analisar(const Json& doc) {
  if (!doc.is_object()) return std::nullopt;
  try {
    const Json* lista = nullptr;
    // The first of the four that is an array counts, even when empty.
    for (const char* chave : {"marcas", "items", "produtos", "brands"})
      if (field(doc, chave).is_array()) {
        lista = &field(doc, chave);
        break;
      }
    if (!lista) return std::nullopt;
    EcossistemaDados dados;
    QSet<QString> ids;
    for (const Json& m : *lista) {
      if (!m.is_object()) continue;
      const std::optional<QString> nome = texto(primeiro(m, {"nome", "name", "titulo"}));
      const std::optional<QString> url = https(primeiro(m, {"url", "site", "link"}));
      if (!nome || !url) continue;
      // Without an id the lower-cased name is used, so "Pellam Play" becomes "pellam play". The id
      // serves to find repeats here and the built-in description later.
      const QString id = texto(primeiro(m, {"id", "key", "slug"})).value_or(nome->toLower());
      // The first brand with an id wins. A switched-off one is skipped before its id is recorded,
      // so a later active entry with that id still counts.
      if (desligada(m) || ids.contains(id)) continue;
      ids.insert(id);
      EcossistemaMarca marca;
      marca.id = id;
      marca.nome = *nome;
      marca.url = *url;
      marca.textos = textosDe(primeiro(m, {"descricao", "description", "slogan"}));
      marca.logoCor = logo(m, "cor", {"logo_cor", "logo", "logo_url", "icone"});
      marca.logoBranco = logo(m, "branco", {"logo_branco"});
      marca.cor = acento(primeiro(m, {"cor", "accent"}));
      marca.redes = redesDe(field(m, "redes"));
      dados.marcas << marca;
    }
    // A list without one usable brand gives no result, the same as a document that does not parse.
    if (dados.marcas.isEmpty()) return std::nullopt;
    const Json& empresa = primeiro(doc, {"empresa", "company"});
    // A company value that is not an object reads as null, so both fields below then come from the
    // snapshot; otherwise each falls back on its own.
    const Json& dadosEmpresa = empresa.is_object() ? empresa : nulo();
    dados.redes = redesDe(primeiro(doc, {"redes", "social"}));
    dados.razaoSocial =
        texto(primeiro(dadosEmpresa, {"razao_social", "razao", "nome"})).value_or(ecossistemaRetrato().razaoSocial);
    dados.cnpj = texto(field(dadosEmpresa, "cnpj")).value_or(ecossistemaRetrato().cnpj);
    return dados;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

QList<RotuloRede> EcossistemaDados::todasRedes() const {
  QList<RotuloRede> out;
  QSet<QString> vistas;
  const auto juntar = [&](const EcossistemaRede& r, const QString& rotulo) {
    if (vistas.contains(r.url)) return;
    vistas.insert(r.url);
    out.append({rotulo, r.url});
  };
  // The document's own links go first, so an address that a brand repeats keeps the plain label
  // "Instagram" rather than "Instagram · Pellam Play".
  for (const EcossistemaRede& r : redes) juntar(r, nomeRede(r.nome));
  for (const EcossistemaMarca& m : marcas)
    for (const EcossistemaRede& r : m.redes) juntar(r, nomeRede(r.nome) + QStringLiteral(" · ") + m.nome);
  return out;
}

const EcossistemaDados& ecossistemaRetrato() {
  static const EcossistemaDados retrato = [] {
    EcossistemaDados d;
    const auto marca = [&d](const char* id, const char* nome, const char* url) {
      // textos stays empty, so these brands are described from the table; each id here must match
      // a key there.
      EcossistemaMarca m;
      m.id = QString::fromLatin1(id);
      m.nome = QString::fromUtf8(nome);
      m.url = QString::fromLatin1(url);
      d.marcas << m;
    };
    marca("kivora", "Kivora", "https://kivora.app");
    marca("pellam-estudio", "Pellam Estúdio", "https://estudio.pellam.com.br");
    marca("pellam-play", "Pellam Play", "https://play.pellam.com.br");
    marca("pellam-arte", "Pellam Arte", "https://arte.pellam.com.br");
    marca("pellam-escola", "Pellam Escola", "https://escola.pellam.com.br");
    marca("pellam-loja", "Pellam Loja", "https://loja.pellam.com.br");
    d.redes = {{QStringLiteral("instagram"), QStringLiteral("https://www.instagram.com/pellam")},
               {QStringLiteral("facebook"), QStringLiteral("https://www.facebook.com/pellam")}};
    d.razaoSocial = QStringLiteral("Pellam Tecnologia Ltda.");
    d.cnpj = QStringLiteral("00.000.000/0001-00");
    return d;
  }();
  return retrato;
}

QString nomeRede(const QString& nome) {
  static const QHash<QString, QString> conhecidas = {
      {QStringLiteral("instagram"), QStringLiteral("Instagram")}, {QStringLiteral("facebook"), QStringLiteral("Facebook")},
      {QStringLiteral("linkedin"), QStringLiteral("LinkedIn")},   {QStringLiteral("whatsapp"), QStringLiteral("WhatsApp")},
      {QStringLiteral("youtube"), QStringLiteral("YouTube")},     {QStringLiteral("tiktok"), QStringLiteral("TikTok")}};
  // Looked up in lower case, so "YOUTUBE" gives "YouTube". An unknown name gets a capital first
  // letter and keeps the rest: "meuSite" becomes "MeuSite".
  if (const auto it = conhecidas.constFind(nome.toLower()); it != conhecidas.constEnd()) return *it;
  if (nome.isEmpty()) return nome;
  return nome.left(1).toUpper() + nome.mid(1);
}

int colunasMarcas(double largura) {
  // Widest first, and each limit belongs to the larger count: 560 gives 3 columns, 559.9 gives 2.
  if (largura >= 840) return 4;
  if (largura >= 560) return 3;
  if (largura >= 340) return 2;
  return 1;
}

double larguraCartao(double largura) {
  const int colunas = colunasMarcas(largura);
  // What remains after 10 between neighbouring cards is shared equally: 840 gives 4 columns of
  // (840 - 30) / 4 = 202.5, and 340 gives 2 of 165.
  return (largura - (colunas - 1) * 10.0) / colunas;
}

}  // namespace kivora::ecossistema
