/*
 * Turns channel values into short one-line descriptions and logs them, with traceAnswer and
 * traceSend both passing their arguments through describeForTrace.
 */
#include "runner/desktop_channel_trace.h"

#include <QCryptographicHash>
#include <QStringList>

namespace kivora {

// The QtInfoMsg threshold keeps debug output off by default, so both trace functions return early
// until a filter rule enables it.
Q_LOGGING_CATEGORY(lcDesktop, "kivora.desktop", QtInfoMsg)

void enableDesktopTraceFromEnvironment() {
  if (qgetenv("KIVORA_DEBUG_CHANNEL") == "1")
    QLoggingCategory::setFilterRules(QStringLiteral("kivora.desktop.debug=true"));
}

QString describeForTrace(const EncodableValue& value) {
  using Type = EncodableValue::Type;
  switch (value.type()) {
    case Type::Null:
      return QStringLiteral("null");
    case Type::Bool:
      return value.toBool().value_or(false) ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Int32:
    case Type::Int64:
      return QString::number(value.toInteger().value_or(0));
    case Type::Float64:
      return QString::number(value.toDouble().value_or(0.0));
    case Type::String: {
      // The size shown counts UTF-8 bytes, not characters, so "é" gives 2.
      const QByteArray utf8 = value.toString().value_or(QString()).toUtf8();
      const QByteArray digest = QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex().left(8);
      return QStringLiteral("text[%1 #%2]").arg(utf8.size()).arg(QString::fromLatin1(digest));
    }
    // Only the element count shows; the elements are not described.
    case Type::List:
      return QStringLiteral("list[%1]").arg(value.getIf<EncodableList>()->size());
    // Values recurse, so nested texts are still shortened to size and digest; a key that is not a
    // string shows as "?".
    case Type::Map: {
      QStringList entries;
      for (const auto& [key, entry] : *value.getIf<EncodableMap>())
        entries.push_back(key.toString().value_or(QStringLiteral("?")) + QStringLiteral(": ") +
                          describeForTrace(entry));
      return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    default:
      return QStringLiteral("bytes");
  }
}

void traceAnswer(const QString& method, const EncodableValue& arguments, const QString& outcome) {
  if (!lcDesktop().isDebugEnabled()) return;
  // The three-argument arg() fills all places in one pass, so a "%3" inside a map key is not
  // replaced by the outcome. Without noquote(), QDebug would quote and escape the line.
  qCDebug(lcDesktop).noquote() << QStringLiteral("call %1(%2) -> %3").arg(method, describeForTrace(arguments), outcome);
}

void traceSend(const QString& method, const EncodableValue& argument) {
  if (!lcDesktop().isDebugEnabled()) return;
  qCDebug(lcDesktop).noquote() << QStringLiteral("send %1(%2)").arg(method, describeForTrace(argument));
}

}  // namespace kivora
