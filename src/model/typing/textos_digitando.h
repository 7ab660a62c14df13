#pragma once
// The typing styles' own texts. Their keys are the Portuguese source texts;
// English and Japanese have tables, every other language shows the key. They
// are the package's texts, not the application's: the application hands the
// package a language through typingLanguage().
#include <QString>
#include <QStringList>

#include "model/typing/estilo_digitando.h"

namespace kivora {

// The base language of a code: lower case, up to the first "-" or "_".
QString idiomaDigitando(const QString& code);

// The text of the Portuguese key `text` in `idioma`; a key the tables do not
// know comes back unchanged.
QString td(const QString& text, const QString& idioma);

// The editor's three phrase suggestions.
QStringList sugestoesDigitando(const QString& idioma);

// The line for `n` (at least one) people typing beyond those shown.
QString outrosDigitando(int n, const QString& idioma);

// A person's line: the name, then the style's phrase and "…", or the
// standard sentence; " · " between them in Japanese, a blank elsewhere.
QString textoPessoaDigitando(const QString& nome, const EstiloDigitando& estilo, const QString& idioma);

// The package language for the application's language: "pt", "ja" or "en".
QString typingLanguage(const QString& appLanguage);

}  // namespace kivora
