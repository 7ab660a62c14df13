#include "model/sensitive_filter.h"

namespace kivora {

QString sensitiveFilter(bool teen, const Json& settings) {
  if (teen) return QStringLiteral("blur_all");
  const Json& value = field(settings, "sensitive_filter");
  if (value.is_null()) return QStringLiteral("blur_strangers");
  // A value of another type is a filter no rule names: shown clear, as any
  // other unknown value.
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QStringLiteral("show_all");
}

}  // namespace kivora
