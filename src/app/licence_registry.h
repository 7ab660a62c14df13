#pragma once
// The licences the application shows (font and library licences). Sources
// are registered at start as names and files; a text is read only when
// someone asks for it, so registering costs the start nothing.
#include <QList>
#include <QString>

namespace kivora {

struct LicenceEntry {
  QString package;
  QString path;
  bool operator==(const LicenceEntry&) const = default;
};

class LicenceRegistry {
 public:
  static LicenceRegistry& application();

  void add(QString package, QString path);
  const QList<LicenceEntry>& entries() const { return entries_; }
  // The file's text; empty when it cannot be read.
  static QString text(const LicenceEntry& entry);
  void clear() { entries_.clear(); }

 private:
  QList<LicenceEntry> entries_;
};

// The font licences, one per font, from `fontFolder`, then the noise
// suppression's licence from `dataFolder`.
void registerApplicationLicences(LicenceRegistry& registry, const QString& fontFolder, const QString& dataFolder);

}  // namespace kivora
