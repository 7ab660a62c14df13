#pragma once
// Typing styles: how a person shows in other people's typing line. A style
// is a short phrase of the person's own in place of the standard sentence and
// up to three items of the maker's collection drawn after the name. Records
// check themselves when made, so a style that exists is a valid one; the
// messages of their errors ("item_invalido", "estilo_invalido",
// "frase_invalida") are what the service and the editor speak of.
#include <QList>
#include <QString>

#include "model/json.h"
#include "model/ordered_map.h"

namespace kivora {

// One collection item: its slug and the catalogue edition it belongs to.
class ItemDigitando {
 public:
  // Throws FormatError("item_invalido") when the id or the edition has not
  // the expected shape.
  ItemDigitando(QString id, QString edicao);

  const QString& id() const { return id_; }
  const QString& edicao() const { return edicao_; }
  bool operator==(const ItemDigitando&) const = default;

  // Needs "id" and "edicao" as texts.
  static ItemDigitando deJson(const Json& json);
  Json toJson() const;

 private:
  QString id_;
  QString edicao_;
};

// Whether `id` may name a style or an item: a lower-case letter, then up to
// 95 of letters, digits, "_" and "-".
bool idDigitandoValido(const QString& id);

// The phrase as it is kept: at most 24 user-perceived characters (counted
// before trimming), none of them angle brackets, control characters, line or
// paragraph separators or bidirectional controls; trimmed. Throws
// FormatError("frase_invalida") otherwise.
QString fraseDigitando(const QString& text);

class EstiloDigitando {
 public:
  // The empty style: no phrase and no items; a person without a style.
  EstiloDigitando() = default;
  // Throws FormatError("estilo_invalido") for a bad id, more than three items
  // or two items of one id; "frase_invalida" for a bad phrase.
  EstiloDigitando(QString id, QString frase, QList<ItemDigitando> itens);

  const QString& id() const { return id_; }
  const QString& frase() const { return frase_; }
  const QList<ItemDigitando>& itens() const { return itens_; }
  bool vazio() const { return frase_.isEmpty() && itens_.isEmpty(); }
  bool operator==(const EstiloDigitando&) const = default;

  // "id", "frase" and "itens" may each be absent; present, they must have
  // their types.
  static EstiloDigitando deJson(const Json& json);
  // {"frase", "itens"}: the id never goes to the service.
  Json toJson() const;

 private:
  QString id_;
  QString frase_;
  QList<ItemDigitando> itens_;
};

// An item the user may choose in the editor, with its names by language.
struct OpcaoDigitando {
  ItemDigitando item;
  OrderedMap<QString, QString> nomes;
  // The name for `idioma`, else the English one, else the item's id.
  QString nome(const QString& idioma) const;
};

}  // namespace kivora
