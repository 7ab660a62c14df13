/*
 * Joins a relative path to the compiled-in source folder; empty gives the folder.
 */
#include "source_tree.h"

namespace kivora::test {

QString sourcePath(const QString& relative) {
  const QString root = QStringLiteral(KIVORA_SOURCE_DIR);
  return relative.isEmpty() ? root : root + QLatin1Char('/') + relative;
}

}  // namespace kivora::test
