/*
 * Chooses the wording of the typing line and its editor for a language. The lookups cut the
 * language code to its base through idiomaDigitando, so "en-US" and "EN_us" read alike, and bases
 * other than "en" and "ja" get Portuguese. typingLanguage falls back to English instead.
 */
#include "model/typing/textos_digitando.h"

#include <QHash>
#include <QRegularExpression>

namespace kivora {

namespace {

// UTF-8 literals, which td decodes on each lookup. They live as long as the program, so bare
// pointers are enough.
struct Translation {
  const char* en;
  const char* ja;
};

// Built on the first call and shared afterwards. Keys must equal the text passed to td exactly,
// accents and "…" included; if one side changes alone, td returns the Portuguese key for every
// language.
const QHash<QString, Translation>& table() {
  static const QHash<QString, Translation> t = {
      {QStringLiteral("Meu digitando"), {"My typing style", "入力スタイル"}},
      {QStringLiteral("Frase curta"), {"Short phrase", "短いフレーズ"}},
      {QStringLiteral("Prévia"), {"Preview", "プレビュー"}},
      {QStringLiteral("Salvar"), {"Save", "保存"}},
      {QStringLiteral("Usar padrão grátis"), {"Use free default", "無料の標準を使う"}},
      {QStringLiteral("está digitando…"), {"is typing…", "入力中…"}},
      {QStringLiteral("Até 3 itens do acervo"), {"Up to 3 collection items", "コレクションから最大3点"}},
      {QStringLiteral("Não foi possível salvar. Tente novamente."),
       {"Could not save. Try again.", "保存できませんでした。再試行してください。"}},
      {QStringLiteral("Não foi possível carregar."), {"Could not load.", "読み込めませんでした。"}},
      {QStringLiteral("Tentar novamente"), {"Try again", "再試行"}},
      {QStringLiteral("Salvo"), {"Saved", "保存しました"}},
      {QStringLiteral("Reduzir movimento"), {"Reduce motion", "動きを減らす"}},
      {QStringLiteral("Seu perfil mudou em outro aparelho. Atualize antes de salvar."),
       {"Your profile changed on another device. Reload before saving.",
        "別の端末でプロフィールが変更されました。再読み込みしてください。"}},
      {QStringLiteral("Atualizar"), {"Reload", "再読み込み"}},
  };
  return t;
}

}  // namespace

QString idiomaDigitando(const QString& code) {
  static const QRegularExpression separator(QStringLiteral("[-_]"));
  // Takes the part before the first separator: "pt-BR" becomes "pt-br", then "pt". A code without
  // a separator comes back whole.
  return code.toLower().section(separator, 0, 0);
}

QString td(const QString& text, const QString& idioma) {
  const QString base = idiomaDigitando(idioma);
  const auto it = table().constFind(text);
  // Must precede the reads through it, which need a found entry.
  if (it == table().constEnd()) return text;
  if (base == QLatin1String("en")) return QString::fromUtf8(it->en);
  if (base == QLatin1String("ja")) return QString::fromUtf8(it->ja);
  return text;
}

QStringList sugestoesDigitando(const QString& idioma) {
  const QString base = idiomaDigitando(idioma);
  if (base == QLatin1String("en"))
    return {QStringLiteral("is sharing ideas"), QStringLiteral("is telling a story"), QStringLiteral("is chatting")};
  if (base == QLatin1String("ja"))
    return {QStringLiteral("アイデアを共有中"), QStringLiteral("お話し中"), QStringLiteral("ことばを紡ぎ中")};
  return {QStringLiteral("está trocando ideias"), QStringLiteral("está contando histórias"),
          QStringLiteral("está conversando")};
}

// Only n == 1 takes the singular, and Japanese has one form for every count: in English 1 gives
// "+1 other typing…" and 3 gives "+3 others typing…".
QString outrosDigitando(int n, const QString& idioma) {
  const QString base = idiomaDigitando(idioma);
  const QString count = QString::number(n);
  if (base == QLatin1String("en"))
    return QLatin1Char('+') + count + (n == 1 ? QStringLiteral(" other") : QStringLiteral(" others")) +
           QStringLiteral(" typing…");
  if (base == QLatin1String("ja")) return QStringLiteral("ほか") + count + QStringLiteral("人が入力中…");
  return QLatin1Char('+') + count +
         (n == 1 ? QStringLiteral(" pessoa digitando") : QStringLiteral(" pessoas digitando")) + QStringLiteral("…");
}

// A style's own phrase is shown as written in every language and gets its "…" here; the standard
// sentence already carries one in each translation.
QString textoPessoaDigitando(const QString& nome, const EstiloDigitando& estilo, const QString& idioma) {
  const QString frase =
      estilo.frase().isEmpty() ? td(QStringLiteral("está digitando…"), idioma) : estilo.frase() + QStringLiteral("…");
  const QString separator =
      idiomaDigitando(idioma) == QLatin1String("ja") ? QStringLiteral(" · ") : QStringLiteral(" ");
  return nome + separator + frase;
}

// "pt-BR" gives "pt" and "fr" gives "en". Passing "fr" straight to td would show Portuguese.
QString typingLanguage(const QString& appLanguage) {
  QString base = idiomaDigitando(appLanguage);
  if (base == QLatin1String("pt") || base == QLatin1String("ja")) return base;
  return QStringLiteral("en");
}

}  // namespace kivora
