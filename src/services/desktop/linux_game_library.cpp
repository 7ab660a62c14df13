#include "services/desktop/linux_game_library.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QSet>
#include <QStringDecoder>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>

#include "services/desktop/game_library_rules.h"

namespace kivora {

namespace {

constexpr qint64 kTextLimit = 524'288;
// Heroic keeps every game in one file.
constexpr qint64 kHeroicLimit = qint64{4} * 1024 * 1024;
constexpr int kManifestLimit = 1000;
constexpr int kLibraryLimit = 32;

std::optional<QString> readText(const QString& path, qint64 limit) {
  const QFileInfo info(path);
  if (!info.isFile() || info.size() > limit) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.read(limit + 1);
  if (bytes.size() > limit) return std::nullopt;
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(bytes);
  if (utf8.hasError()) return std::nullopt;
  return text;
}

// The folder's own plain files with the extension, links not followed.
QStringList manifests(const QString& folder, const QString& extension) {
  QStringList out;
  QDirIterator it(folder, QDir::Files | QDir::NoSymLinks | QDir::Hidden);
  while (it.hasNext() && out.size() < kManifestLimit) {
    const QString path = it.next();
    if (path.toLower().endsWith(extension)) out << path;
  }
  return out;
}

std::optional<QString> firstFile(const QStringList& paths) {
  for (const QString& p : paths)
    if (QFileInfo(p).isFile()) return p;
  return std::nullopt;
}

// The same folder by every spelling: the path with its links resolved.
QString canonical(const QString& path) {
  if (!localPath(path)) return QString();
  const QString resolved = QFileInfo(path).canonicalFilePath();
  return localPath(resolved) && QFileInfo(resolved).isDir() ? resolved : QString();
}

void findSteamArt(InstalledGame& game, const QStringList& roots, const std::atomic<bool>& disposed) {
  const QString appId = game.id.mid(6);
  for (const QString& root : roots) {
    if (disposed.load() || (!game.artPath.isEmpty() && !game.iconPath.isEmpty())) return;
    auto [art, icons] = steamArtPaths(root, appId);
    if (game.artPath.isEmpty()) game.artPath = firstFile(art).value_or(QString());
    if (game.iconPath.isEmpty()) game.iconPath = firstFile(icons).value_or(QString());
    if (game.iconPath.isEmpty()) {
      const QString folder = root + QStringLiteral("/appcache/librarycache/") + appId;
      QStringList names;
      for (const QString& path : manifests(folder, QStringLiteral(".jpg"))) names << QFileInfo(path).fileName();
      game.iconPath = firstFile(steamArtPaths(root, appId, names).second).value_or(QString());
    }
  }
}

}  // namespace

GameHomes GameHomes::fromEnvironment() {
  GameHomes homes;
  homes.home = QDir::homePath();
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  homes.configHome = localPath(config) ? config : homes.home + QStringLiteral("/.config");
  return homes;
}

std::vector<InstalledGame> scanGameHomes(const GameHomes& homes, const std::atomic<bool>& disposed) {
  if (disposed.load()) return {};
  QStringList roots;
  for (const QString& candidate :
       {homes.home + QStringLiteral("/.steam/steam"), homes.home + QStringLiteral("/.local/share/Steam"),
        homes.home + QStringLiteral("/.var/app/com.valvesoftware.Steam/.local/share/Steam")}) {
    const QString root = canonical(candidate);
    if (!root.isEmpty() && !roots.contains(root)) roots << root;
  }
  QStringList libraries = roots;
  for (const QString& root : std::as_const(roots)) {
    const std::optional<QString> text = readText(root + QStringLiteral("/steamapps/libraryfolders.vdf"), kTextLimit);
    if (!text) continue;
    for (const QString& listed : steamLibraries(*text)) {
      const QString library = canonical(listed);
      if (!library.isEmpty() && !libraries.contains(library)) libraries << library;
    }
  }
  std::vector<InstalledGame> found;
  for (const QString& library : libraries.mid(0, kLibraryLimit)) {
    QStringList artRoots = roots;
    if (!artRoots.contains(library)) artRoots << library;
    artRoots = artRoots.mid(0, kLibraryLimit);
    for (const QString& manifest : manifests(library + QStringLiteral("/steamapps"), QStringLiteral(".acf"))) {
      if (disposed.load()) return {};
      const std::optional<QString> text = readText(manifest, kTextLimit);
      if (!text) continue;
      std::optional<InstalledGame> game = steamManifest(*text, library);
      if (!game || !QFileInfo(game->installPath).isDir()) continue;
      findSteamArt(*game, artRoots, disposed);
      found.push_back(*game);
    }
  }
  for (const QString& folder :
       {homes.configHome + QStringLiteral("/heroic/legendaryConfig/legendary"),
        homes.home + QStringLiteral("/.var/app/com.heroicgameslauncher.hgl/config/heroic/legendaryConfig/legendary")}) {
    if (disposed.load()) return {};
    const std::optional<QString> text = readText(folder + QStringLiteral("/installed.json"), kHeroicLimit);
    if (!text) continue;
    for (const InstalledGame& game : heroicGames(text->toUtf8()))
      if (QFileInfo(game.installPath).isDir()) found.push_back(game);
  }
  if (disposed.load()) return {};
  return distinctByName(found);
}

LinuxGameLibrary::LinuxGameLibrary(GameHomes homes, Clock& clock) : homes_(std::move(homes)), clock_(clock) {}

QCoro::Task<std::vector<InstalledGame>> LinuxGameLibrary::scan() {
  const std::shared_ptr<std::atomic<bool>> disposed = disposed_;
  // The caller gets its task back before any file is read, so a dispose
  // right after asking is seen before the walk starts.
  const GameHomes homes = homes_;
  co_await clock_.sleep(0);
  if (disposed->load()) co_return std::vector<InstalledGame>{};
  auto promise = std::make_shared<QPromise<std::vector<InstalledGame>>>();
  QFuture<std::vector<InstalledGame>> future = promise->future();
  promise->start();
  // Plain values only: the worker never touches this object, which may be
  // gone by the time it ends.
  QThreadPool::globalInstance()->start([promise, homes, disposed] {
    promise->addResult(scanGameHomes(homes, *disposed));
    promise->finish();
  });
  std::vector<InstalledGame> games = co_await future;
  if (disposed->load()) co_return std::vector<InstalledGame>{};
  co_return games;
}

void LinuxGameLibrary::dispose() { disposed_->store(true); }

}  // namespace kivora
