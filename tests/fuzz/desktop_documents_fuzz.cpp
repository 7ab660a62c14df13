// Fuzz target for the documents the desktop side reads from outside: the
// update's release manifest (under its size cap, then its installer fields
// against the download hosts), the product site's release and stores
// documents, the version gate's answer, the language list's entries, and the
// game launchers' own files (Steam's library list and app manifests,
// Heroic's installed list). A reader may refuse, never throw; any crash, and
// any value taken that breaks the rule its reader states, is a finding.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include "data/app_releases.h"
#include "data/client_version.h"
#include "data/i18n_central.h"
#include "data/json_body.h"
#include "fuzz_check.h"
#include "model/json.h"
#include "services/desktop/game_library_rules.h"
#include "services/desktop/release_manifest.h"
#include "services/desktop/update_artifact_rules.h"

using namespace kivora;

namespace {

volatile size_t sink;

const QStringList& downloadHosts() {
  static const QStringList hosts{QStringLiteral("https://downloads.kivora.example"),
                                 QStringLiteral("http://127.0.0.1:8790")};
  return hosts;
}

bool isAsciiDigits(const QString& text) {
  if (text.isEmpty()) return false;
  for (QChar c : text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

void readManifest(const QByteArray& bytes) {
  // The updater refuses a longer answer before it decodes anything.
  if (bytes.size() > kReleaseManifestCap) return;
  auto decoded = decodeReleaseManifest(bytes);
  if (std::holds_alternative<ManifestRefusal>(decoded)) {
    KIVORA_FUZZ_FAIL_IF(std::get<ManifestRefusal>(decoded).step.isEmpty());
    return;
  }
  ReleaseManifest& manifest = std::get<ReleaseManifest>(decoded);
  const QStringList parts = manifest.version.split(QLatin1Char('.'));
  KIVORA_FUZZ_FAIL_IF(parts.size() != 3);
  for (const QString& part : parts) KIVORA_FUZZ_FAIL_IF(!isAsciiDigits(part));
  KIVORA_FUZZ_FAIL_IF(manifest.build <= 0);
  KIVORA_FUZZ_FAIL_IF(manifest.size && *manifest.size <= 0);
  sink = manifest.label().size() + isNewerRelease(manifest.version, manifest.build, QStringLiteral("0.3.88+101")) +
         static_cast<size_t>(compareVersions(manifest.version, QStringLiteral("1.0.0")) + 1);

  if (const std::optional<ManifestRefusal> refusal = readInstallerMetadata(manifest, downloadHosts())) {
    KIVORA_FUZZ_FAIL_IF(refusal->step != QLatin1String("installer_metadata"));
    return;
  }
  // Every source may serve the package, the package address first, none of
  // them twice, and at most the address and four mirrors.
  KIVORA_FUZZ_FAIL_IF(manifest.sources.isEmpty() || manifest.sources.size() > 5);
  KIVORA_FUZZ_FAIL_IF(!updateDigestWellFormed(manifest.sha256));
  QSet<QUrl> seen;
  for (const QUrl& source : manifest.sources) {
    KIVORA_FUZZ_FAIL_IF(!installerUrlAllowed(source, downloadHosts()));
    KIVORA_FUZZ_FAIL_IF(updateArtifactExtension(source).isEmpty());
    KIVORA_FUZZ_FAIL_IF(seen.contains(source));
    seen.insert(source);
  }
}

void readSiteDocuments(const Json& value) {
  for (const char* platform : {"windows", "android", "ios"}) {
    const QString name = QString::fromLatin1(platform);
    for (const char* channel : {"site", "play", "appstore"}) {
      const PublicAppRelease release = PublicAppRelease::fromManifest(name, value, QString::fromLatin1(channel));
      KIVORA_FUZZ_FAIL_IF(release.platform != name);
      // A listing shown is an official one; a release with a version can be
      // had.
      if (!release.url.isEmpty()) KIVORA_FUZZ_FAIL_IF(officialStoreUrl(name, Json(release.url.toStdString())).isEmpty());
      KIVORA_FUZZ_FAIL_IF(release.state == PublicReleaseState::comingSoon && !release.version.isEmpty());
      sink = release.versionLabel().size();
    }
    const PublicAppRelease listed = PublicAppRelease::fromStoreMetadata(name, value);
    if (!listed.url.isEmpty()) KIVORA_FUZZ_FAIL_IF(officialStoreUrl(name, Json(listed.url.toStdString())).isEmpty());
    KIVORA_FUZZ_FAIL_IF(listed.state == PublicReleaseState::available && listed.url.isEmpty());
  }
}

void checkRelease(const std::optional<ClientRelease>& release) {
  if (!release) return;
  // The label reads back as the same release.
  const std::optional<ClientRelease> again = ClientRelease::parse(release->label());
  KIVORA_FUZZ_FAIL_IF(!again || !(*again == *release));
}

void readVersionGate(const QByteArray& bytes, const Json& value) {
  checkRelease(ClientRelease::parse(QString::fromUtf8(bytes)));
  checkRelease(ClientRelease::fromJson(value));
  const ClientVersionInfo info = ClientVersionInfo::fromJson(value);
  checkRelease(info.minimum);
  checkRelease(info.latest);
  KIVORA_FUZZ_FAIL_IF(!info.minimum && info.status != ClientVersionStatus::unknown);
  sink = info.reason.size();
}

void readLanguageList(const Json& value) {
  const Json& entries = value.is_array() ? value : field(value, "idiomas");
  if (!entries.is_array()) return;
  for (const Json& entry : entries) {
    const std::optional<IdiomaInfo> info = IdiomaInfo::deJson(entry);
    if (!info) continue;
    // An entry with a member of the wrong type makes the whole list
    // unreadable, so none may be taken.
    KIVORA_FUZZ_FAIL_IF(!field(entry, "codigo").is_string() || !field(entry, "nome").is_string());
    for (const char* text : {"locale", "status", "hash", "url", "dir"}) {
      const Json& member = field(entry, text);
      KIVORA_FUZZ_FAIL_IF(!member.is_null() && !member.is_string());
    }
    const Json& versao = field(entry, "versao");
    KIVORA_FUZZ_FAIL_IF(!versao.is_null() && !versao.is_number_integer());
    sink = info->codigo.size() + info->nome.size() + info->completo() + I18nCentral::normalizar(info->locale).size();
  }
}

void checkGame(const InstalledGame& game) {
  KIVORA_FUZZ_FAIL_IF(game.id.isEmpty() || game.name.isEmpty() || game.source.isEmpty());
}

void readLauncherFiles(const QByteArray& bytes) {
  const QString text = QString::fromUtf8(bytes);
  const QString library = QStringLiteral("/home/player/.local/share/Steam");
  std::vector<InstalledGame> found;
  for (const QString& listed : steamLibraries(text)) sink = localPath(listed) + relativePath(listed);
  if (const std::optional<InstalledGame> game = steamManifest(text, library)) {
    checkGame(*game);
    // The install folder is one name inside the library's common folder.
    const QString prefix = library + QStringLiteral("/steamapps/common/");
    KIVORA_FUZZ_FAIL_IF(!game->installPath.startsWith(prefix));
    const QString folder = game->installPath.mid(prefix.size());
    KIVORA_FUZZ_FAIL_IF(folder.isEmpty() || folder.contains(QLatin1Char('/')) || folder == QLatin1String(".."));
    KIVORA_FUZZ_FAIL_IF(!isAsciiDigits(game->id.mid(6)));
    const auto art = steamArtPaths(library, game->id.mid(6), {QStringLiteral("0123456789abcdef0123456789abcdef01234567.jpg")});
    KIVORA_FUZZ_FAIL_IF(art.first.size() != 2 || art.second.size() != 2);
    found.push_back(*game);
  }
  for (const InstalledGame& game : heroicGames(bytes)) {
    checkGame(game);
    KIVORA_FUZZ_FAIL_IF(!localPath(game.installPath));
    found.push_back(game);
  }
  QSet<QString> names;
  for (const InstalledGame& game : distinctByName(found)) {
    KIVORA_FUZZ_FAIL_IF(names.contains(game.name.toLower()));
    names.insert(game.name.toLower());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  readManifest(bytes);
  const std::optional<Json> value = parseJsonBody(bytes);
  const Json decoded = value ? object(*value) : Json::object();
  readSiteDocuments(decoded);
  readVersionGate(bytes, value ? *value : Json());
  if (value) readLanguageList(*value);
  readLauncherFiles(bytes);
  return 0;
}
