#pragma once
// The fixed addresses of the legal, help and news pages.
#include <QString>
#include "model/json.h"

namespace kivora {

class PublicAppLinks {
 public:
  // The help site's legal page ("terms", "privacy", "guidelines").
  static QString legal(const QString& language, const QString& page);
  // {"terms", "privacy", "guidelines", "help", "news"}, in this order.
  static Json information(const QString& language);
};

}  // namespace kivora
