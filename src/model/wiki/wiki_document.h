#pragma once
// The checks every wiki document passes before it is shown or stored, the
// same for a download and for a stored copy.
#include <QByteArray>
#include <QString>

#include "model/json.h"
#include "model/wiki/wiki_urls.h"

namespace kivora {

// The most bytes a wiki document may have.
inline constexpr qint64 kWikiMaxBytes = 2'097'152;

// The lower-case hex SHA-256 of the canonical form of an article without
// its top-level "checksum".
QString wikiArticleChecksum(const Json& article);

// The validated object of a document's text: size, JSON object, for an
// article its checksum, slug, schema and title, for the index its schema
// and every guide, and for both the language. Throws FormatError with the
// wiki's messages.
Json validateWikiText(const QString& text, const QString& slug, const QString& language, bool article,
                      const WikiSite& site = WikiSite::current());

// Strict UTF-8 (no malformed bytes, no encoded surrogates, no overlong
// forms); throws FormatError("Wiki text is not UTF-8").
QString strictWikiUtf8(const QByteArray& bytes);

}  // namespace kivora
