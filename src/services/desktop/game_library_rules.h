#pragma once
// How the installed-game scan reads the launchers' own files: which paths it
// trusts, Steam's library list and app manifests, where Steam keeps a game's
// art, and Heroic's list of Epic games. Pure functions of their text, so a
// file from outside never does more than yield a game or nothing.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "services/desktop/game_library_interface.h"

namespace kivora {

// An absolute POSIX path of at most 1024 characters, without ".." anywhere
// and without control characters.
bool localPath(const QString& path);
// A non-empty relative path (after backslashes became slashes): no leading
// "/", no ":", no ".." segment, no control characters.
bool relativePath(const QString& path);

// Every double-quoted value after the key "path" in libraryfolders.vdf, a
// backslash escaping the next character, doubled backslashes made single.
QStringList steamLibraries(const QString& text);
// The game an app manifest (.acf) describes in `library`: an app id of 1 to
// 12 digits, a name, and an install folder name without "/", "\", ":" and
// other than "..".
std::optional<InstalledGame> steamManifest(const QString& text, const QString& library);
// Candidates for a game's portrait art and square icon under a Steam root:
// the library cache's "<id>_library_600x900.jpg" and "<id>/library_600x900.jpg",
// then "<id>_icon.jpg" and each "<id>/<40 hex digits>.jpg" of `iconFiles`.
QPair<QStringList, QStringList> steamArtPaths(const QString& root, const QString& appId,
                                              const QStringList& iconFiles = {});

// The Epic games of Heroic's installed.json: "app_name", "title" and
// "install_path" for every entry not marked "is_dlc", whose install path
// passes localPath.
std::vector<InstalledGame> heroicGames(const QByteArray& installedJson);

// The first game of each lower-cased name, in the order given, sorted by
// lower-cased name.
std::vector<InstalledGame> distinctByName(const std::vector<InstalledGame>& games);

}  // namespace kivora
