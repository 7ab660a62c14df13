#pragma once
// The release notes' entries and their two JSON forms: the public feed
// ("versoes") and the history built into the application ("releases" or a
// bare array). Readers are lenient field by field; only a language member
// of the wrong kind makes a document unreadable.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

#include "model/json.h"
#include "model/ordered_map.h"

namespace kivora::novidades {

// A document that cannot be read as release notes.
class FormatoInvalido : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TextoNovidade {
  QString titulo;
  QString frase;
  QStringList itens;
  bool completo() const { return !titulo.isEmpty() && !frase.isEmpty() && !itens.isEmpty(); }
  bool operator==(const TextoNovidade&) const = default;
};

struct Novidade {
  QString versao;
  std::optional<qint64> build;
  std::optional<QString> tipo;
  std::optional<QString> id;
  std::optional<QString> noAr;
  QString imagem;
  QString imagemLocal;
  std::optional<QStringList> plataformas;
  std::optional<QDateTime> publicadoEm;
  // Only "pt", "en" and "ja", in that order; never empty.
  QList<QPair<QString, TextoNovidade>> textos;

  bool doServidor() const { return tipo && *tipo == QLatin1String("servidor"); }
  QString chave() const;
  bool completa() const;
  bool valeEm(const QString& plataforma) const;
  const TextoNovidade* textoDe(const QString& idioma) const;
  // The language's complete text, else the Portuguese one, else the first.
  TextoNovidade texto(const QString& idioma) const;
  Novidade comImagemLocal(const QString& local, bool preferir) const;
};

// The languages read, in their order.
const QStringList& idiomasNovidades();

// Either form; entries in the document's order. Throws FormatoInvalido for
// text that is not JSON or a language member that is not an object.
QList<Novidade> lerNovidades(const QByteArray& texto);
QList<Novidade> lerNovidades(const Json& documento);
std::optional<Novidade> novidadeDoFeed(const Json& objeto);
std::optional<Novidade> novidadeDoHistory(const Json& objeto);

// Not SemVer: the part before "+", split at "." and "-", each part a
// decimal integer (0 when it is not one), missing positions 0. So
// 0.3.88-1 is later than 0.3.88 and 0.3.88-beta equals it.
int compararVersoes(const QString& a, const QString& b);

}  // namespace kivora::novidades
