/*
 * Turns a language code, an entry and the host's theme into the text and colours that are shown.
 * The label line combines the language's table with the entry's local date, and the colours come
 * from the KivoraTheme of a widget, with the host's own primary colours on top where set. The
 * tables are built once and handed out by reference, while colours are resolved anew on each call,
 * so a caller that stores them keeps the values of that moment.
 */
#include "modules/novidades/rotulos.h"

#include "ui/design/kivora_theme.h"

namespace kivora::novidades {

const RotulosNovidades& RotulosNovidades::de(const QString& idioma) {
  // The strings fill the struct by position, so their order must be that of the fields in the
  // header. Two swapped lines would still compile and show the wrong label.
  static const RotulosNovidades pt{QStringLiteral("Novidades"),
                                   QStringLiteral("O que há de novo"),
                                   QStringLiteral("Versão"),
                                   QStringLiteral("Novidade no app"),
                                   QStringLiteral("Fechar"),
                                   QStringLiteral("Entendi"),
                                   QStringLiteral("Pular"),
                                   QStringLiteral("Próxima"),
                                   QStringLiteral("Anterior"),
                                   QStringLiteral("Ver todas as novidades"),
                                   QStringLiteral("Nenhuma novidade por aqui ainda."),
                                   QStringLiteral("Imagem indisponível")};
  static const RotulosNovidades en{QStringLiteral("What's new"),
                                   QStringLiteral("What's new"),
                                   QStringLiteral("Version"),
                                   QStringLiteral("New in the app"),
                                   QStringLiteral("Close"),
                                   QStringLiteral("Got it"),
                                   QStringLiteral("Skip"),
                                   QStringLiteral("Next"),
                                   QStringLiteral("Previous"),
                                   QStringLiteral("See all updates"),
                                   QStringLiteral("No updates here yet."),
                                   QStringLiteral("Image unavailable")};
  static const RotulosNovidades ja{QStringLiteral("最新情報"),
                                   QStringLiteral("新機能のお知らせ"),
                                   QStringLiteral("バージョン"),
                                   QStringLiteral("アプリの新機能"),
                                   QStringLiteral("閉じる"),
                                   QStringLiteral("OK"),
                                   QStringLiteral("スキップ"),
                                   QStringLiteral("次へ"),
                                   QStringLiteral("前へ"),
                                   QStringLiteral("すべての最新情報"),
                                   QStringLiteral("まだお知らせはありません。"),
                                   QStringLiteral("画像を表示できません")};
  // Codes are compared exactly: "en-US" or "EN" matches neither test and gets Portuguese.
  if (idioma == QLatin1String("en")) return en;
  if (idioma == QLatin1String("ja")) return ja;
  return pt;
}

QString dataNovidade(const std::optional<QDateTime>& quando, const QString& idioma) {
  if (!quando) return {};
  // Converted to local time before the date is taken, so 01:00 UTC on 1 May reads as 30 April
  // three hours west of UTC.
  const QDate d = quando->toLocalTime().date();
  // Padded to two digits with a zero: day 5 gives "05".
  const QString dia = QStringLiteral("%1").arg(d.day(), 2, 10, QLatin1Char('0'));
  const QString mes = QStringLiteral("%1").arg(d.month(), 2, 10, QLatin1Char('0'));
  const QString ano = QString::number(d.year());
  if (idioma == QLatin1String("ja")) return ano + u'/' + mes + u'/' + dia;
  if (idioma == QLatin1String("en")) return ano + u'-' + mes + u'-' + dia;
  return dia + u'/' + mes + u'/' + ano;
}

QString rotuloNovidade(const Novidade& novidade, const QString& idioma) {
  const RotulosNovidades& r = RotulosNovidades::de(idioma);
  // Version 2.4.0 published on 5 March 2025 reads "Versão 2.4.0 · 05/03/2025" in Portuguese;
  // without a date the line ends after the version.
  QString linha = novidade.doServidor() ? r.noApp : r.versao + u' ' + novidade.versao;
  if (novidade.publicadoEm) linha += QStringLiteral(" · ") + dataNovidade(novidade.publicadoEm, idioma);
  return linha;
}

CoresNovidades CoresNovidades::resolver(const TemaNovidades& tema, const QWidget* contexto) {
  const KivoraTheme& theme = KivoraTheme::of(contexto);
  CoresNovidades c;
  c.superficie = theme.colors.surface;
  // The two overrides are independent: a host that sets just corPrimaria still gets the theme's
  // onPrimary on top of it, so the pair may need setting together to stay readable.
  c.primaria = tema.corPrimaria.value_or(theme.colors.primary);
  c.sobrePrimaria = tema.corSobrePrimaria.value_or(theme.colors.onPrimary);
  c.textoPrincipal = theme.colors.onSurface;
  // A theme may leave this colour and the next one unset. An invalid QColor would come out as
  // black, so a basic colour of the same theme takes its place.
  c.textoSecundario = theme.colors.onSurfaceVariant.isValid() ? theme.colors.onSurfaceVariant : theme.colors.onSurface;
  c.destaque = theme.colors.surfaceContainerHighest.isValid() ? theme.colors.surfaceContainerHighest : theme.colors.surface;
  return c;
}

}  // namespace kivora::novidades
