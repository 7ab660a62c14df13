#pragma once
// Reading the bundled text tables ("l10n/app_<code>.arb") and data files
// ("data/countries.json").
#include <QByteArray>
#include <QHash>
#include <QString>

#include "model/json.h"

namespace kivora {

// Every entry of a JSON map whose key does not begin with "@" as key -> text
// (null gives "", any other value its text form); anything but a map gives
// an empty table.
QHash<QString, QString> readTextTable(const QByteArray& bytes);
// The bytes of a bundled asset; throws FormatError when it is missing.
QByteArray readBundledAsset(const QString& name);

}  // namespace kivora
