/*
 * Turns what Steam and Heroic write about their installed games into InstalledGame entries, and
 * checks the paths found there. The functions work on text and names passed in and never touch the
 * disk, so a returned path may not exist. Entries that break a rule are left out instead of
 * raising an error. distinctByName then merges the lists of several sources into one.
 */
#include "services/desktop/game_library_rules.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "model/json.h"

namespace kivora {

namespace {

bool hasControl(const QString& text) {
  for (QChar c : text)
    if (c.unicode() < 0x20) return true;
  return false;
}

// The first double-quoted value after the double-quoted key and white space:
// one or more characters, no double quote and no line break inside.
QString acfValue(const QString& text, const QString& key) {
  // The key is escaped so that it matches literally, in either case: for appid, the text "AppID"
  // "440" gives 440. An empty value does not match, so callers see it as they see a missing key.
  const QRegularExpression shape(QStringLiteral("\"%1\"\\s+\"([^\"\\r\\n]+)\"").arg(QRegularExpression::escape(key)),
                                 QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = shape.match(text);
  return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace

// Accepts absolute paths of up to 1024 UTF-16 units. Two dots are refused anywhere, so even
// "/games/a..b" fails.
bool localPath(const QString& path) {
  if (path.isEmpty() || path.size() > 1024 || !path.startsWith(QLatin1Char('/'))) return false;
  if (path.contains(QStringLiteral(".."))) return false;
  return !hasControl(path);
}

// Compares whole segments, unlike localPath: "a..b/c" passes while "a/../c" fails. The colon rules
// out drive letters and URL schemes.
bool relativePath(const QString& path) {
  if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char(':'))) return false;
  if (hasControl(path)) return false;
  for (const QString& segment : path.split(QLatin1Char('/')))
    if (segment == QLatin1String("..")) return false;
  return true;
}

QStringList steamLibraries(const QString& text) {
  // A backslash is consumed together with the character after it, so an escaped quote does not end
  // the value.
  static const QRegularExpression shape(QStringLiteral("\"path\"\\s+\"((?:[^\"\\\\]|\\\\.)*)\""),
                                        QRegularExpression::CaseInsensitiveOption);
  QStringList out;
  // Doubled backslashes become single: D:\\Games in the text comes out as D:\Games. Other escapes
  // stay as written.
  QRegularExpressionMatchIterator it = shape.globalMatch(text);
  while (it.hasNext()) out << it.next().captured(1).replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
  return out;
}

std::optional<InstalledGame> steamManifest(const QString& text, const QString& library) {
  static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,12}")));
  const QString appId = acfValue(text, QStringLiteral("appid"));
  const QString name = acfValue(text, QStringLiteral("name"));
  const QString folder = acfValue(text, QStringLiteral("installdir"));
  if (!digits.match(appId).hasMatch() || name.isEmpty() || folder.isEmpty()) return std::nullopt;
  // The folder is joined below steamapps/common, so it has to be a single name: a separator, a
  // colon or ".." could lead elsewhere.
  if (folder.contains(QLatin1Char('/')) || folder.contains(QLatin1Char('\\')) || folder.contains(QLatin1Char(':')) ||
      folder == QLatin1String(".."))
    return std::nullopt;
  InstalledGame game;
  game.id = QStringLiteral("steam:") + appId;
  game.name = name;
  game.source = QStringLiteral("Steam");
  game.installPath = library + QStringLiteral("/steamapps/common/") + folder;
  return game;
}

QPair<QStringList, QStringList> steamArtPaths(const QString& root, const QString& appId, const QStringList& iconFiles) {
  static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,12}")));
  static const QRegularExpression iconName(
      QRegularExpression::anchoredPattern(QStringLiteral("[a-fA-F0-9]{40}\\.jpg")));
  // The id becomes part of file names below, so anything but 1 to 12 digits yields two empty
  // lists.
  if (!digits.match(appId).hasMatch()) return {};
  const QString cache = root + QStringLiteral("/appcache/librarycache");
  // Candidates in order of preference: the flat file name first, then the one in the app's own
  // folder.
  QStringList art{cache + QLatin1Char('/') + appId + QStringLiteral("_library_600x900.jpg"),
                  cache + QLatin1Char('/') + appId + QStringLiteral("/library_600x900.jpg")};
  QStringList icons{cache + QLatin1Char('/') + appId + QStringLiteral("_icon.jpg")};
  QStringList named = iconFiles;
  // Sorting makes the result independent of the order in which the folder was listed. Only names
  // of 40 hex digits plus ".jpg" are then taken as icons.
  std::sort(named.begin(), named.end());
  for (const QString& file : named)
    if (iconName.match(file).hasMatch()) icons << cache + QLatin1Char('/') + appId + QLatin1Char('/') + file;
  return {art, icons};
}

std::vector<InstalledGame> heroicGames(const QByteArray& installedJson) {
  const Json decoded = parseJson(installedJson);
  std::vector<InstalledGame> out;
  if (!decoded.is_object()) return out;
  for (const auto& [key, entry] : decoded.items()) {
    // One unusable entry is skipped and the rest still count; add-on content is not listed as a
    // game of its own.
    if (!entry.is_object() || isTrue(entry, "is_dlc")) continue;
    const QString appName = stringAt(entry, "app_name");
    const QString title = stringAt(entry, "title");
    const QString path = stringAt(entry, "install_path");
    if (appName.isEmpty() || title.isEmpty() || !localPath(path)) continue;
    InstalledGame game;
    game.id = QStringLiteral("epic:") + appName;
    game.name = title;
    game.source = QStringLiteral("Epic Games");
    game.installPath = path;
    out.push_back(game);
  }
  return out;
}

// The first game of a name wins, ignoring case, so the order of the input decides which source is
// kept: "portal" from Epic, "Portal" from Steam and "Abzu" give "Abzu" and Epic's "portal".
std::vector<InstalledGame> distinctByName(const std::vector<InstalledGame>& games) {
  std::vector<InstalledGame> kept;
  QSet<QString> names;
  for (const InstalledGame& game : games) {
    const QString lower = game.name.toLower();
    if (names.contains(lower)) continue;
    names.insert(lower);
    kept.push_back(game);
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const InstalledGame& a, const InstalledGame& b) { return a.name.toLower() < b.name.toLower(); });
  return kept;
}

}  // namespace kivora
