#include "model/api_path.h"

#include <QUrl>

namespace kivora {

namespace {
QString encodeSegment(const QString& segment) {
  // "." and ".." would be removed by URL normalisation; spelled out they
  // stay one literal segment.
  if (segment == QLatin1String(".")) return QStringLiteral("%2E");
  if (segment == QLatin1String("..")) return QStringLiteral("%2E%2E");
  return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}
}  // namespace

QString apiPath(const QStringList& segments) {
  QString out;
  for (const QString& s : segments) {
    out += QLatin1Char('/');
    out += encodeSegment(s);
  }
  return out;
}

QString apiPath(std::initializer_list<QString> segments) { return apiPath(QStringList(segments)); }

}  // namespace kivora
