/*
 * Builds typing styles from plain values or from JSON and refuses bad ones by throwing
 * FormatError. The deJson functions check only that members are there and have the right types,
 * then go through the constructors, which hold the rules on ids, editions, phrase and item count.
 * Both ways in therefore meet the same rules, and a rule changed in a constructor changes for JSON
 * too.
 */
#include "model/typing/estilo_digitando.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include "model/format_error.h"

namespace kivora {

namespace {

const QRegularExpression& idPattern() {
  static const QRegularExpression re(QStringLiteral("^[a-z][a-z0-9_-]{0,95}$"));
  return re;
}

const QRegularExpression& edicaoPattern() {
  static const QRegularExpression re(QStringLiteral("^\\d{4}\\.\\d{2}\\.\\d{2}\\.[1-9]\\d*$"));
  return re;
}

// Angle brackets, C0 and C1 controls, line and paragraph separators, and the
// bidirectional embeddings, overrides and isolates: a phrase shows in other
// people's windows and must not reorder or break what stands around it.
bool unsafe(char16_t c) {
  return c == u'<' || c == u'>' || c <= 0x1f || (c >= 0x7f && c <= 0x9f) || (c >= 0x2028 && c <= 0x202e) ||
         (c >= 0x2066 && c <= 0x2069);
}

// The finder starts at position 0, so each step to a boundary closes one character and the end of
// the text closes the last: "ab" has boundaries at 1 and 2 and counts 2. An "e" followed by a
// combining accent counts 1.
int graphemes(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

}  // namespace

bool idDigitandoValido(const QString& id) { return idPattern().match(id).hasMatch(); }

ItemDigitando::ItemDigitando(QString id, QString edicao) : id_(std::move(id)), edicao_(std::move(edicao)) {
  // QRegularExpression's \d takes any decimal digit; editions are ASCII.
  bool ascii = true;
  for (QChar c : edicao_) ascii = ascii && c.unicode() < 0x80;
  if (!idDigitandoValido(id_) || !ascii || !edicaoPattern().match(edicao_).hasMatch())
    throw FormatError("item_invalido");
}

ItemDigitando ItemDigitando::deJson(const Json& json) {
  if (!json.is_object()) throw FormatError("item_invalido");
  const auto id = json.find("id");
  const auto edicao = json.find("edicao");
  if (id == json.end() || edicao == json.end() || !id->is_string() || !edicao->is_string())
    throw FormatError("item_invalido");
  return ItemDigitando(QString::fromStdString(id->get<std::string>()),
                       QString::fromStdString(edicao->get<std::string>()));
}

Json ItemDigitando::toJson() const { return Json{{"id", id_.toStdString()}, {"edicao", edicao_.toStdString()}}; }

// Both checks see the text as given and trimming comes last. A line break at either end is thus
// refused, not trimmed away, and blanks at the ends use up part of the 24.
QString fraseDigitando(const QString& text) {
  if (graphemes(text) > 24) throw FormatError("frase_invalida");
  for (QChar c : text)
    if (unsafe(c.unicode())) throw FormatError("frase_invalida");
  return text.trimmed();
}

// The phrase is checked in the initialiser list, before the body runs, so a style with both a bad
// phrase and a bad id reports "frase_invalida".
EstiloDigitando::EstiloDigitando(QString id, QString frase, QList<ItemDigitando> itens)
    : id_(std::move(id)), frase_(fraseDigitando(frase)), itens_(std::move(itens)) {
  if (!id_.isEmpty() && !idDigitandoValido(id_)) throw FormatError("estilo_invalido");
  if (itens_.size() > 3) throw FormatError("estilo_invalido");
  // Compares each pair by id alone, so the same item in two editions is a duplicate too. With at
  // most three items this takes at most three comparisons.
  for (qsizetype i = 0; i < itens_.size(); ++i)
    for (qsizetype j = i + 1; j < itens_.size(); ++j)
      if (itens_[i].id() == itens_[j].id()) throw FormatError("estilo_invalido");
}

EstiloDigitando EstiloDigitando::deJson(const Json& json) {
  if (!json.is_object()) throw FormatError("estilo_invalido");
  QString id;
  QString frase;
  QList<ItemDigitando> itens;
  // An absent member leaves its default, but an explicit null is present without being a string
  // and is refused.
  if (const auto it = json.find("id"); it != json.end()) {
    if (!it->is_string()) throw FormatError("estilo_invalido");
    id = QString::fromStdString(it->get<std::string>());
  }
  if (const auto it = json.find("frase"); it != json.end()) {
    if (!it->is_string()) throw FormatError("estilo_invalido");
    frase = QString::fromStdString(it->get<std::string>());
  }
  if (const auto it = json.find("itens"); it != json.end()) {
    if (!it->is_array()) throw FormatError("estilo_invalido");
    // More than three fail in the constructor; read no further than that.
    for (const Json& element : *it) {
      // A list of ten stops after four items, enough to fail the limit. Those four are still
      // parsed, so a malformed one among them raises "item_invalido" first.
      if (itens.size() > 3) break;
      itens.append(ItemDigitando::deJson(element));
    }
  }
  return EstiloDigitando(std::move(id), std::move(frase), std::move(itens));
}

Json EstiloDigitando::toJson() const {
  Json itens = Json::array();
  for (const ItemDigitando& item : itens_) itens.push_back(item.toJson());
  return Json{{"frase", frase_.toStdString()}, {"itens", std::move(itens)}};
}

QString OpcaoDigitando::nome(const QString& idioma) const {
  if (const QString* n = nomes.find(idioma)) return *n;
  if (const QString* n = nomes.find(QStringLiteral("en"))) return *n;
  return item.id();
}

}  // namespace kivora
