/*
 * Keeps the process-wide list of licence names and file paths, and reads a licence's text from
 * disk anew on each request.
 */
#include "app/licence_registry.h"

#include <QDir>
#include <QFile>

#include "ui/design/kivora_fonts.h"

namespace kivora {

LicenceRegistry& LicenceRegistry::application() {
  static LicenceRegistry registry;
  return registry;
}

// Appends without looking for duplicates; ProgramEntry::run() registers only into an empty
// registry, so a second run does not list the licences twice.
void LicenceRegistry::add(QString package, QString path) { entries_.push_back({std::move(package), std::move(path)}); }

QString LicenceRegistry::text(const LicenceEntry& entry) {
  QFile file(entry.path);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

void registerApplicationLicences(LicenceRegistry& registry, const QString& fontFolder, const QString& dataFolder) {
  const QDir fonts(fontFolder);
  for (const KivoraFonts::Licence& licence : KivoraFonts::licences())
    registry.add(licence.family, fonts.filePath(licence.file));
  registry.add(QStringLiteral("RNNoise"), QDir(dataFolder).filePath(QStringLiteral("rnnoise-license.txt")));
}

}  // namespace kivora
