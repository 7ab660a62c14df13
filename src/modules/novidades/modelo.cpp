/*
 * Turns either JSON form into Novidade values and answers questions about them. lerNovidades picks
 * the list and the reader from the document's shape; the reader gathers the texts per language,
 * then the version, and returns nothing when an entry has no text or, unless it is a server entry,
 * no version, so one weak entry is dropped without stopping the rest. A language table of the
 * wrong kind is different: tabela throws, and the whole document fails. compararVersoes stands
 * apart and uses none of this.
 */
#include "modules/novidades/modelo.h"

#include <QRegularExpression>

#include "model/iso_time.h"

namespace kivora::novidades {

namespace {

// The text form of a value, trimmed; absent and null read as "".
QString texto(const Json& value) {
  if (value.is_null() || value.is_discarded()) return {};
  if (value.is_string()) {
    // Read in place and trimmed on the bytes: a feed of megabytes is mostly
    // these texts. Only an end that is not ASCII (it may be a Unicode space)
    // goes through QString's own trim.
    const std::string& s = value.get_ref<const std::string&>();
    const auto espaco = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    // "  abc " gives inicio 2 and fim 5. A blank string ends with both equal, and the fim > inicio
    // test below then keeps s[fim - 1] from being read.
    size_t inicio = 0, fim = s.size();
    while (inicio < fim && espaco(s[inicio])) ++inicio;
    while (fim > inicio && espaco(s[fim - 1])) --fim;
    QString out = QString::fromUtf8(s.data() + inicio, static_cast<qsizetype>(fim - inicio));
    if (fim > inicio && (static_cast<unsigned char>(s[inicio]) >= 0x80 || static_cast<unsigned char>(s[fim - 1]) >= 0x80))
      return std::move(out).trimmed();
    return out;
  }
  // Numbers and other kinds are taken as their JSON text, so a version given as 12 reads "12".
  return QString::fromStdString(dumpJson(value)).trimmed();
}

QString textoEm(const Json& object, std::string_view key) { return texto(field(object, key)); }

std::optional<QString> opcional(const Json& object, std::string_view key) {
  QString v = textoEm(object, key);
  if (v.isEmpty()) return std::nullopt;
  return v;
}

QStringList itensDe(const Json& value) {
  QStringList out;
  if (!value.is_array()) return out;
  out.reserve(static_cast<qsizetype>(value.size()));
  for (const Json& item : value) {
    QString v = texto(item);
    if (!v.isEmpty()) out << v;
  }
  return out;
}

// Nothing and an empty list differ: valeEm accepts every platform for the first and none for the
// second. Names are lower-cased here but valeEm compares its argument as given, so callers must
// pass lower case.
std::optional<QStringList> plataformasDe(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  QStringList out;
  for (const Json& item : value) {
    const QString v = item.is_string() ? QString::fromStdString(item.get<std::string>())
                                       : QString::fromStdString(dumpJson(item));
    out << v.toLower();
  }
  return out;
}

// A language table that is present must be an object.
const Json& tabela(const Json& object, std::string_view key) {
  const Json& value = field(object, key);
  if (!value.is_null() && !value.is_object())
    throw FormatoInvalido("\"" + std::string(key) + "\" não é um objeto");
  return value;
}

std::optional<QDateTime> data(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return parseIsoTime(QString::fromStdString(value.get<std::string>()).trimmed());
}

}  // namespace

const QStringList& idiomasNovidades() {
  static const QStringList idiomas{QStringLiteral("pt"), QStringLiteral("en"), QStringLiteral("ja")};
  return idiomas;
}

// The prefix keeps a server entry from sharing a key with an application version: id "42" gives
// "srv:42", and without an id version 1.2.0 gives "srv:1.2.0".
QString Novidade::chave() const {
  if (doServidor()) return QStringLiteral("srv:") + (id ? *id : versao);
  return versao;
}

const TextoNovidade* Novidade::textoDe(const QString& idioma) const {
  for (const auto& [lang, text] : textos)
    if (lang == idioma) return &text;
  return nullptr;
}

bool Novidade::completa() const {
  for (const QString& idioma : idiomasNovidades()) {
    const TextoNovidade* t = textoDe(idioma);
    if (!t || !t->completo()) return false;
  }
  return true;
}

bool Novidade::valeEm(const QString& plataforma) const { return !plataformas || plataformas->contains(plataforma); }

// An incomplete text is passed over: if "en" has no items, the "pt" text is returned even when it
// is incomplete too. Without "pt" the first stored language is used, and with no texts at all an
// empty one.
TextoNovidade Novidade::texto(const QString& idioma) const {
  if (const TextoNovidade* t = textoDe(idioma); t && t->completo()) return *t;
  if (const TextoNovidade* pt = textoDe(QStringLiteral("pt"))) return *pt;
  return textos.isEmpty() ? TextoNovidade{} : textos.first().second;
}

Novidade Novidade::comImagemLocal(const QString& local, bool preferir) const {
  Novidade copia = *this;
  copia.imagemLocal = local;
  if (preferir && !local.isEmpty()) copia.imagem = local;
  return copia;
}

std::optional<Novidade> novidadeDoFeed(const Json& objeto) {
  const Json& textos = tabela(objeto, "textos");
  Novidade n;
  for (const QString& idioma : idiomasNovidades()) {
    const Json& t = field(textos, idioma.toStdString());
    // An empty object still counts as a text here, whereas the history reader skips a language
    // with nothing in it.
    if (!t.is_object()) continue;
    n.textos.append({idioma, TextoNovidade{textoEm(t, "titulo"), textoEm(t, "frase"), itensDe(field(t, "itens"))}});
  }
  if (n.textos.isEmpty()) return std::nullopt;
  n.tipo = opcional(objeto, "tipo");
  n.id = opcional(objeto, "id");
  n.noAr = opcional(objeto, "noAr");
  // noAr stands in only for an absent or null version; a blank one stays empty and is not
  // replaced.
  n.versao = field(objeto, "versao").is_null() ? n.noAr.value_or(QString()) : textoEm(objeto, "versao");
  // The raw kind decides whether an entry may go without a version.
  const Json& tipo = field(objeto, "tipo");
  const bool servidor = tipo.is_string() && tipo.get<std::string>() == "servidor";
  if (n.versao.isEmpty() && !servidor) return std::nullopt;
  if (const Json& b = field(objeto, "build"); b.is_number_integer()) n.build = b.get<qint64>();
  n.imagem = textoEm(objeto, "imagem");
  n.plataformas = plataformasDe(field(objeto, "plataformas"));
  n.publicadoEm = data(field(objeto, "publicado_em"));
  return n;
}

std::optional<Novidade> novidadeDoHistory(const Json& objeto) {
  const Json& titulos = tabela(objeto, "titles");
  const Json& frases = tabela(objeto, "frases");
  const Json& mudancas = tabela(objeto, "changesByLanguage");
  Novidade n;
  for (const QString& idioma : idiomasNovidades()) {
    const std::string key = idioma.toStdString();
    const bool pt = idioma == QLatin1String("pt");
    QString titulo = textoEm(titulos, key);
    QString frase = textoEm(frases, key);
    QStringList itens = itensDe(field(mudancas, key));
    if (pt) {
      // The plain field is used when the table lacks the key, not when its text is blank: "pt": ""
      // stays blank. A null table contains no key either, so it also leads here.
      if (!titulos.contains("pt")) titulo = textoEm(objeto, "title");
      if (!frases.contains("pt")) frase = textoEm(objeto, "frase");
      if (!mudancas.contains("pt")) {
        itens = itensDe(field(objeto, "changes"));
        // "notes" counts only when "changes" is not an array; an empty "changes" array still wins.
        if (!field(objeto, "changes").is_array()) itens = itensDe(field(objeto, "notes"));
      }
    }
    if (titulo.isEmpty() && frase.isEmpty() && itens.isEmpty()) continue;
    n.textos.append({idioma, TextoNovidade{titulo, frase, itens}});
  }
  if (n.textos.isEmpty()) return std::nullopt;
  n.tipo = opcional(objeto, "tipo");
  n.id = opcional(objeto, "id");
  n.noAr = opcional(objeto, "noAr");
  n.versao = field(objeto, "version").is_null() ? n.noAr.value_or(QString()) : textoEm(objeto, "version");
  if (n.versao.isEmpty() && !n.doServidor()) return std::nullopt;
  const Json& b = field(objeto, "build");
  // The feed reader accepts integers alone; here a build written as a string is read too.
  if (b.is_number_integer())
    n.build = b.get<qint64>();
  else if (b.is_string())
    n.build = parseWhole(QString::fromStdString(b.get<std::string>()).trimmed());
  n.imagem = textoEm(objeto, "imagem");
  n.plataformas = plataformasDe(field(objeto, "plataformas"));
  n.publicadoEm = data(field(objeto, "publishedAt"));
  return n;
}

QList<Novidade> lerNovidades(const Json& documento) {
  QList<Novidade> out;
  const Json* lista = nullptr;
  bool feed = false;
  // "versoes" wins if an object has both lists. A missing list, or one that is not an array, gives
  // an empty result and not an error.
  if (documento.is_object() && field(documento, "versoes").is_array()) {
    lista = &field(documento, "versoes");
    feed = true;
  } else if (documento.is_object()) {
    lista = &field(documento, "releases");
  } else {
    lista = &documento;
  }
  if (!lista->is_array()) return out;
  for (const Json& item : *lista) {
    if (!item.is_object()) continue;
    std::optional<Novidade> n = feed ? novidadeDoFeed(item) : novidadeDoHistory(item);
    if (n) out << std::move(*n);
  }
  return out;
}

QList<Novidade> lerNovidades(const QByteArray& texto) {
  const Json documento = parseJson(texto);
  if (documento.is_discarded()) throw FormatoInvalido("JSON inválido");
  return lerNovidades(documento);
}

// Returns -1, 0 or 1. Parts compare as numbers, so 1.10 is later than 1.9, and 1.2 equals 1.2.0+7
// because the shorter list is padded with zeros.
int compararVersoes(const QString& a, const QString& b) {
  static const QRegularExpression separadores(QStringLiteral("[.-]"));
  const auto partes = [](const QString& v) {
    QList<qint64> out;
    const QString antes = v.section(QLatin1Char('+'), 0, 0);
    for (const QString& parte : antes.split(separadores)) {
      bool ok = false;
      // A word, an empty part or a number too big for qint64 fails here and counts as 0.
      const qint64 n = parte.toLongLong(&ok, 10);
      out << (ok ? n : 0);
    }
    return out;
  };
  const QList<qint64> pa = partes(a), pb = partes(b);
  for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    const qint64 x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace kivora::novidades
