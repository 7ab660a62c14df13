#include "model/url_reference.h"

namespace kivora {

QUrl resolveReference(const QUrl& base, const QString& reference) {
  // The empty reference is the base itself, without its fragment; QUrl
  // reads an empty text as an invalid URL.
  if (reference.isEmpty()) return base.adjusted(QUrl::RemoveFragment);
  const QUrl ref(reference, QUrl::StrictMode);
  if (!ref.isValid()) return QUrl();
  return base.resolved(ref);
}

}  // namespace kivora
