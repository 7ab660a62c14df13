/*
 * Keeps one JSON object in memory and maps typed getters and setters onto it under prefixed keys.
 * Getters read memory only; setters and removals change memory first and then go through write(),
 * which replaces the whole file, or just marks it dirty while a batch is open. load() fills the
 * object on construction and again on reload(). The default prefix is shared by the whole process
 * and freezes when the first store is constructed.
 */
#include "platform/preferences.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <atomic>
#include <utility>

namespace kivora {

namespace {
QString& currentPrefix() {
  static QString p = QString::fromLatin1(Preferences::kDefaultPrefix);
  return p;
}
// Never reset, so the prefix stays frozen even after the first store is gone.
std::atomic<bool> opened{false};
}  // namespace

bool Preferences::setPrefix(const QString& prefix) {
  if (opened.load()) return false;
  currentPrefix() = prefix;
  return true;
}

QString Preferences::prefix() { return currentPrefix(); }

QString Preferences::defaultPath() {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return QDir(dir).filePath(QStringLiteral("preferences.json"));
}

Preferences::Preferences(QString path) : Preferences(std::move(path), currentPrefix()) {}

// The other constructor delegates here, so a store with an explicit prefix freezes the default one
// too.
Preferences::Preferences(QString path, QString prefix) : path_(std::move(path)), prefix_(std::move(prefix)) {
  opened.store(true);
  load();
}

// Starts from an empty object, so a reload drops what memory held, including changes an open batch
// has not written yet.
void Preferences::load() {
  data_ = Json::object();
  QFile f(path_);
  if (!f.exists()) return;
  if (!f.open(QIODevice::ReadOnly)) {
    qDebug() << "Kivora: preferences unreadable, starting empty";
    return;
  }
  const QByteArray bytes = f.readAll();
  f.close();
  Json parsed = parseJson(bytes);
  if (parsed.is_object()) {
    data_ = std::move(parsed);
    return;
  }
  // Keep the damaged file for inspection instead of overwriting it on the
  // next write.
  const QString aside = path_ + QStringLiteral(".corrupt");
  // QFile::rename does not overwrite an existing file, so an older copy must go first; only the
  // latest damaged file is kept.
  QFile::remove(aside);
  QFile::rename(path_, aside);
  qDebug() << "Kivora: preferences file was damaged; set aside as" << QFileInfo(aside).fileName();
}

void Preferences::reload() { load(); }

std::string Preferences::storedKey(const QString& key) const { return (prefix_ + key).toStdString(); }

bool Preferences::contains(const QString& key) const { return data_.contains(storedKey(key)); }

// With the prefix "kivora.", a stored "kivora.theme" comes out as "theme", while "kivora.qa.theme"
// leaves "qa.theme" and is skipped. removeWhere() and clear() pick their keys from this list, so
// they spare the same keys.
QStringList Preferences::keys() const {
  QStringList out;
  const std::string p = prefix_.toStdString();
  for (auto it = data_.begin(); it != data_.end(); ++it) {
    const std::string& k = it.key();
    if (k.size() >= p.size() && k.compare(0, p.size(), p) == 0) {
      const QString rest = QString::fromStdString(k.substr(p.size()));
      // With the default prefix, keys of a longer prefix ("kivora.qa.") are
      // another profile's and not ours.
      if (prefix_ == QLatin1String(kDefaultPrefix) && rest.startsWith(QLatin1String("qa."))) continue;
      out << rest;
    }
  }
  return out;
}

Json Preferences::getJson(const QString& key) const { return field(data_, storedKey(key)); }

std::optional<QString> Preferences::getString(const QString& key) const {
  const Json& v = field(data_, storedKey(key));
  if (!v.is_string()) return std::nullopt;
  return QString::fromStdString(v.get<std::string>());
}

std::optional<bool> Preferences::getBool(const QString& key) const {
  const Json& v = field(data_, storedKey(key));
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

std::optional<qint64> Preferences::getInt(const QString& key) const {
  const Json& v = field(data_, storedKey(key));
  if (!v.is_number_integer()) return std::nullopt;
  return v.get<qint64>();
}

std::optional<double> Preferences::getDouble(const QString& key) const {
  const Json& v = field(data_, storedKey(key));
  // Integers pass as well: a stored 3 reads as 3.0 here, whereas getInt() gives nothing for a
  // stored 3.5.
  if (!v.is_number()) return std::nullopt;
  return v.get<double>();
}

std::optional<QStringList> Preferences::getStringList(const QString& key) const {
  const Json& v = field(data_, storedKey(key));
  if (!v.is_array()) return std::nullopt;
  QStringList out;
  for (const auto& e : v) {
    // One element that is not a string voids the whole list; no partial list is returned.
    if (!e.is_string()) return std::nullopt;
    out << QString::fromStdString(e.get<std::string>());
  }
  return out;
}

bool Preferences::setJson(const QString& key, const Json& value) {
  data_[storedKey(key)] = value;
  return write();
}

bool Preferences::setString(const QString& key, const QString& value) { return setJson(key, value.toStdString()); }
bool Preferences::setBool(const QString& key, bool value) { return setJson(key, value); }
bool Preferences::setInt(const QString& key, qint64 value) { return setJson(key, value); }
bool Preferences::setDouble(const QString& key, double value) { return setJson(key, value); }

bool Preferences::setStringList(const QString& key, const QStringList& value) {
  Json arr = Json::array();
  for (const QString& s : value) arr.push_back(s.toStdString());
  return setJson(key, arr);
}

bool Preferences::remove(const QString& key) {
  // A key that was not there counts as removed and costs no rewrite of the file.
  if (data_.erase(storedKey(key)) == 0) return true;
  return write();
}

int Preferences::removeWhere(const QString& start) {
  int n = 0;
  // keys() returns its own list, so erasing from data_ inside the loop does not disturb the
  // iteration.
  for (const QString& k : keys()) {
    if (k.startsWith(start)) {
      data_.erase(storedKey(k));
      ++n;
    }
  }
  if (n) write();
  return n;
}

bool Preferences::clear() {
  const QStringList mine = keys();
  if (mine.isEmpty()) return true;
  for (const QString& k : mine) data_.erase(storedKey(k));
  return write();
}

Preferences::Batch::~Batch() {
  // With two nested batches the inner end takes the depth from 2 to 1 and writes nothing; the
  // outer one reaches 0 and writes if anything changed. The exchange clears the flag, so a later
  // batch without changes leaves the file alone.
  if (--store_.batchDepth_ == 0 && std::exchange(store_.batchDirty_, false)) store_.write();
}

bool Preferences::write() {
  // Inside a batch, true means only that the change is noted, not that it is on disk.
  if (batchDepth_ > 0) {
    batchDirty_ = true;
    return true;
  }
  // QSaveFile does not create missing folders, so a first run would fail to open the file without
  // this.
  QDir().mkpath(QFileInfo(path_).absolutePath());
  // QSaveFile writes a temporary file, flushes it and renames it over the
  // old one on commit: readers see the old or the new file, never half.
  QSaveFile f(path_);
  if (!f.open(QIODevice::WriteOnly)) {
    qDebug() << "Kivora: preferences could not be written";
    return false;
  }
  const std::string text = dumpJson(data_);
  // The result needs no check here: QSaveFile remembers a write error, and commit() then fails and
  // leaves the old file in place.
  f.write(text.data(), static_cast<qint64>(text.size()));
  if (!f.commit()) {
    qDebug() << "Kivora: preferences could not be written";
    return false;
  }
  return true;
}

}  // namespace kivora
