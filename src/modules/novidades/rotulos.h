#pragma once
// The module's own labels, one table per language ("en", "ja", every other
// code Portuguese), and the label line of an entry.
#include <QColor>
#include <QDateTime>
#include <QString>
#include <optional>

#include "modules/novidades/modelo.h"

class QWidget;

namespace kivora::novidades {

struct RotulosNovidades {
  QString titulo, cabecalho, versao, noApp, fechar, entendi, pular, proxima, anterior, verTodas, vazio, semImagem;
  static const RotulosNovidades& de(const QString& idioma);
};

// The date of an entry in local time: ja yyyy/MM/dd, en yyyy-MM-dd, every
// other language dd/MM/yyyy; "" without a date.
QString dataNovidade(const std::optional<QDateTime>& quando, const QString& idioma);
// noApp for a service note, else "versao V"; then " · " and the date.
QString rotuloNovidade(const Novidade& novidade, const QString& idioma);

// The host's theme for the dialog and the screen.
struct TemaNovidades {
  std::optional<QColor> corPrimaria;
  std::optional<QColor> corSobrePrimaria;
  int raio = 20;
  QString familiaFonte = QStringLiteral("SourceSans3");
  int largura = 520;
};

struct CoresNovidades {
  QColor superficie, primaria, sobrePrimaria, textoPrincipal, textoSecundario, destaque;
  static CoresNovidades resolver(const TemaNovidades& tema, const QWidget* contexto);
};

// A colour as style sheets take it.
inline QString corCss(const QColor& c) { return c.name(QColor::HexArgb); }

}  // namespace kivora::novidades
