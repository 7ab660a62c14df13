#pragma once
// The key-value preference store: typed values kept as one JSON file per
// profile and written atomically, so a crash never leaves a torn file.
//
// Every key is stored under a prefix ("kivora." by default, "kivora.qa." in the
// QA profile). The prefix is chosen once, before the first store is opened;
// changing it afterwards is refused, so two profiles never share keys.
#include <QString>
#include <QStringList>
#include <optional>
#include "model/json.h"

namespace kivora {

class Preferences {
 public:
  static constexpr const char* kDefaultPrefix = "kivora.";

  // Refused (false) once any store has been opened in this process.
  static bool setPrefix(const QString& prefix);
  static QString prefix();

  // The default file: "preferences.json" in the application data folder.
  static QString defaultPath();

  // Opens (or creates) the store at path. A file that is not a JSON object is
  // set aside as path + ".corrupt" and the store starts empty.
  explicit Preferences(QString path = defaultPath());
  // A store with an explicit prefix (profiles side by side in one file).
  Preferences(QString path, QString prefix);

  QString path() const { return path_; }

  bool contains(const QString& key) const;
  // Keys under this store's prefix, without the prefix, in stored order.
  QStringList keys() const;

  std::optional<QString> getString(const QString& key) const;
  std::optional<bool> getBool(const QString& key) const;
  std::optional<qint64> getInt(const QString& key) const;
  std::optional<double> getDouble(const QString& key) const;
  std::optional<QStringList> getStringList(const QString& key) const;
  // The raw stored value, null when missing.
  Json getJson(const QString& key) const;

  // Each setter writes the file before returning; false when the write failed
  // (the value stays in memory either way).
  bool setString(const QString& key, const QString& value);
  bool setBool(const QString& key, bool value);
  bool setInt(const QString& key, qint64 value);
  bool setDouble(const QString& key, double value);
  bool setStringList(const QString& key, const QStringList& value);
  bool setJson(const QString& key, const Json& value);

  bool remove(const QString& key);
  // Removes every key whose name (without prefix) starts with start.
  int removeWhere(const QString& start);
  // Removes every key under this store's prefix; others' keys stay.
  bool clear();

  // Re-reads the file (another process of the same profile wrote it).
  void reload();

  // While one lives, setters and removals change the values in memory only
  // and the file is written once, when the outermost batch ends: for bursts
  // of writes (one frame's history of many channels) that would otherwise
  // rewrite the whole file each time.
  class Batch {
   public:
    explicit Batch(Preferences& store) : store_(store) { ++store_.batchDepth_; }
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    Preferences& store_;
  };

 private:
  std::string storedKey(const QString& key) const;
  bool write();
  void load();

  QString path_;
  QString prefix_;
  Json data_ = Json::object();
  int batchDepth_ = 0;
  bool batchDirty_ = false;
};

}  // namespace kivora
