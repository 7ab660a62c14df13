/*
 * Turns the text of a wiki document into a validated JSON object or throws FormatError. Size is
 * checked before parsing; an article must then match its own checksum and the slug asked for
 * before its records are checked, while an index goes straight to its record checks. The language
 * comes last for both.
 */
#include "model/wiki/wiki_document.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include "model/format_error.h"
#include "model/wiki/wiki_canonical.h"
#include "model/wiki/wiki_records.h"

namespace kivora {

QString wikiArticleChecksum(const Json& article) {
  const std::string canonical = canonicalWikiJsonWithout(article, "checksum");
  return QString::fromLatin1(
      QCryptographicHash::hash(QByteArrayView(canonical.data(), static_cast<qsizetype>(canonical.size())),
                               QCryptographicHash::Sha256)
          .toHex());
}

Json validateWikiText(const QString& text, const QString& slug, const QString& language, bool article,
                      const WikiSite&) {
  const QByteArray bytes = text.toUtf8();
  if (bytes.size() > kWikiMaxBytes) throw FormatError("Wiki too large");
  Json data = parseJson(bytes);
  if (data.is_discarded() || !data.is_object()) throw FormatError("Wiki object required");
  if (article) {
    const Json& checksum = field(data, "checksum");
    // A slug that differs from the requested one fails here too, under the checksum message.
    if (!checksum.is_string() || QString::fromStdString(checksum.get<std::string>()) != wikiArticleChecksum(data) ||
        !isText(field(data, "slug"), slug.toStdString()))
      throw FormatError("Wiki checksum mismatch");
    checkWikiArticle(data);
  } else {
    checkWikiIndex(data);
  }
  const Json& own = field(data, "idioma").is_null() ? field(data, "lang") : field(data, "idioma");
  if (!isText(own, wikiLanguage(language).toStdString())) throw FormatError("Wrong wiki locale");
  return data;
}

QString strictWikiUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  // The conversion to QString does the decoding, so hasError() must be read after it. Stateless
  // makes a sequence cut off at the end an error too.
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) throw FormatError("Wiki text is not UTF-8");
  return text;
}

}  // namespace kivora
