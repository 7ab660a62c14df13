// The built-in text tables and the country names ship as resources of this
// layer (kivora_state.qrc over assets/), so an installed program finds them
// without the source tree.
#include <QFile>

#include "model/format_error.h"
#include "state/built_in_texts.h"

static void initStateResources() { Q_INIT_RESOURCE(kivora_state); }

namespace kivora {

QHash<QString, QString> readTextTable(const QByteArray& bytes) {
  QHash<QString, QString> table;
  const Json doc = parseJson(bytes);
  if (doc.is_discarded() || !doc.is_object()) return table;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    if (!it.key().empty() && it.key().front() == '@') continue;
    table.insert(QString::fromStdString(it.key()), it.value().is_null() ? QString() : string(it.value()));
  }
  return table;
}

QByteArray readBundledAsset(const QString& name) {
  static const bool once = (initStateResources(), true);
  Q_UNUSED(once);
  QFile file(QStringLiteral(":/kivora/") + name);
  if (!file.open(QIODevice::ReadOnly)) throw FormatError("missing asset " + name.toStdString());
  return file.readAll();
}

}  // namespace kivora
