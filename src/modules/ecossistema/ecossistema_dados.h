#pragma once
// The maker's family of brands as the footer shows them: the brand-list
// document read leniently, the list built into the application, and the
// rules of the footer's grid and links. Portuguese names, as the module's
// own.
#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

#include "model/json.h"

namespace kivora::ecossistema {

struct EcossistemaRede {
  QString nome;
  QString url;
  bool operator==(const EcossistemaRede&) const = default;
};

struct EcossistemaMarca {
  QString id;
  QString nome;
  QString url;
  // Language code to description; may be empty.
  QMap<QString, QString> textos;
  std::optional<QString> logoCor;
  std::optional<QString> logoBranco;
  std::optional<QRgb> cor;
  QList<EcossistemaRede> redes;

  // The description for `idioma`, else the "pt" one, from the brand's own
  // texts or, when it has none, the built-in table; nothing without either.
  std::optional<QString> texto(const QString& idioma) const;
};

struct RotuloRede {
  QString rotulo;
  QString url;
  bool operator==(const RotuloRede&) const = default;
};

struct EcossistemaDados {
  QList<EcossistemaMarca> marcas;
  QList<EcossistemaRede> redes;
  QString razaoSocial;
  QString cnpj;

  // A brand-list document, text or decoded; nothing when it has no usable
  // brand or cannot be read.
  static std::optional<EcossistemaDados> analisar(const QByteArray& texto);
  static std::optional<EcossistemaDados> analisar(const Json& valor);
  // The company's links, then every brand's ("network · brand"), each
  // address once.
  QList<RotuloRede> todasRedes() const;
};

// The list built into the application: what the footer shows before any
// document is read.
const EcossistemaDados& ecossistemaRetrato();

// A network's display name ("instagram" reads "Instagram").
QString nomeRede(const QString& nome);
// The brand grid: 4 columns from 840 pixels, 3 from 560, 2 from 340, else 1;
// cards 10 apart.
int colunasMarcas(double largura);
double larguraCartao(double largura);

// The longest link kept; a longer one reads as absent.
inline constexpr int kMaxLink = 2048;
// The longest text kept; a longer one is cut.
inline constexpr int kMaxTexto = 160;

}  // namespace kivora::ecossistema
