// Whether this client may still be used and whether a newer one exists.
#include "data/http_api.h"
#include "model/build_settings.h"
#include "state/kivora_state.h"
#include "state/voice/voice_area.h"

namespace kivora {

// Only one check runs at a time: a call made while another waits for its reply returns at once.
// Failures are swallowed, so the flag is cleared after them too.
QCoro::Task<void> KivoraState::checkClientVersion() {
  if (_disposed || _checkingClientVersion) co_return;
  QPointer<KivoraState> self(this);
  _checkingClientVersion = true;
  // Remembered before the request. If _clientOutdated runs meanwhile, the counter moves, say from
  // 3 to 4, and the late reply is dropped instead of replacing the unsupported verdict.
  const qint64 generation = _clientOutdatedGeneration;
  QueryMap query = {{QStringLiteral("platform"), platformWord()}};
  if (auto channelName = clientVersionChannel(distributionChannel()))
    query.append({QStringLiteral("channel"), *channelName});
  query.append({QStringLiteral("version"), kivora::clientVersion()});
  try {
    const Json reply = co_await api->request(QStringLiteral("GET"), QStringLiteral("/client/version"), std::nullopt, query);
    if (!self) co_return;
    if (!_disposed && _clientOutdatedGeneration == generation) {
      this->clientVersion = ClientVersionInfo::fromJson(reply);
      // Applied before the revision steps, so listeners get the combined verdict in one
      // notification.
      _useUpdaterVersion();
      ++clientVersionRevision;
      notifyListeners();
    }
  } catch (...) {
    // The previous verdict stays.
  }
  if (self) _checkingClientVersion = false;
}

// Turns a service error into an unsupported verdict, whatever status the error itself carries.
// Stepping the generation first invalidates a check still under way.
void KivoraState::_clientOutdated(const Json& error) {
  if (_disposed) return;
  ++_clientOutdatedGeneration;
  const ClientVersionInfo reported = ClientVersionInfo::fromJson(error);
  ClientVersionInfo next;
  next.status = ClientVersionStatus::unsupported;
  // An error without a minimum keeps the one already known; the latest release is carried over as
  // well.
  next.minimum = reported.minimum ? reported.minimum : this->clientVersion.minimum;
  next.latest = this->clientVersion.latest;
  const Json& message = field(error, "message");
  // The parsed reason wins, then the trimmed "message" text, and otherwise the reason stays empty.
  next.reason = !reported.reason.isEmpty() ? reported.reason : message.is_string() ? string(message).trimmed() : QString();
  this->clientVersion = std::move(next);
  ++clientVersionRevision;
  notifyListeners();
}

// Raises the verdict to outdated when the updater offers a release newer than both the running one
// and the known latest. Running 1.2 with latest 1.3, an offer of 1.4 is taken, while an offer of
// 1.3 changes nothing.
void KivoraState::_useUpdaterVersion() {
  static const QStringList platforms = {QStringLiteral("windows"), QStringLiteral("macos"), QStringLiteral("android"),
                                        QStringLiteral("linux")};
  if (!platforms.contains(platformWord())) return;
  // Unsupported is the stronger verdict and must not be softened to outdated.
  if (this->clientVersion.status == ClientVersionStatus::unsupported) return;
  const Json manifest = updater->manifest();
  if (manifest.is_null()) return;
  const std::optional<ClientRelease> offered = ClientRelease::fromJson(manifest);
  const std::optional<ClientRelease> running = ClientRelease::parse(kivora::clientVersion());
  const std::optional<ClientRelease>& latest = this->clientVersion.latest;
  if (!offered || !running || !(*running < *offered)) return;
  if (latest && !(*latest < *offered)) return;
  this->clientVersion.status = ClientVersionStatus::outdated;
  this->clientVersion.latest = offered;
}

// Compares status and latest label before and after, so an updater change that leaves the verdict
// alone causes no revision step and no notification.
void KivoraState::_updaterVersionChanged() {
  if (_disposed) return;
  auto snapshot = [this] {
    const auto& latest = this->clientVersion.latest;
    return qMakePair(int(this->clientVersion.status), latest ? latest->label() : QString());
  };
  const auto before = snapshot();
  _useUpdaterVersion();
  if (snapshot() == before) return;
  ++clientVersionRevision;
  notifyListeners();
}

std::optional<ClientUpdateRoute> KivoraState::updateRoute() const { return clientUpdateRoute(distributionChannel()); }

// A second call during a running update does nothing. A failure is held until the running flag is
// cleared and listeners are told, then rethrown to the caller; otherwise the flag would stay set
// and block later attempts.
QCoro::Task<void> KivoraState::runClientUpdate() {
  if (runningClientUpdate) co_return;
  const std::optional<ClientUpdateRoute> route = updateRoute();
  if (!route) co_return;
  QPointer<KivoraState> self(this);
  runningClientUpdate = true;
  notifyListeners();
  std::exception_ptr failed;
  try {
    // An update that is ready is installed by restarting; in the other stages the updater is asked
    // to check first.
    if (*route == ClientUpdateRoute::backgroundInstaller) {
      if (updater->stage() == UpdateStage::ready)
        co_await restartForUpdate();
      else
        co_await updater->check(false, true);
    } else {
      const BuildSettings& build = BuildSettings::current();
      const QString listing = *route == ClientUpdateRoute::playStore
                                  ? QStringLiteral("https://") + build.playStoreHost +
                                        QStringLiteral("/store/apps/details?id=") + build.androidPackageId
                                  : QStringLiteral("https://") + build.appStoreHost + QStringLiteral("/app/id") +
                                        build.appStoreListingId;
      co_await openExternal(listing);
    }
  } catch (...) {
    failed = std::current_exception();
  }
  if (!self) co_return;
  runningClientUpdate = false;
  if (!_disposed) notifyListeners();
  if (failed) std::rethrow_exception(failed);
}

// Refuses during a call or in a voice channel, which a restart would cut off.
QCoro::Task<void> KivoraState::restartForUpdate() {
  if (voice().call() || voice().voiceChannel()) co_return;
  QPointer<KivoraState> self(this);
  const bool started = co_await updater->install();
  if (!self) co_return;
  // Both are required: install() must report a start and the updater must really be in the
  // installing stage. Otherwise the program keeps running.
  if (!started || updater->stage() != UpdateStage::installing) co_return;
  if (exitHandler) {
    co_await exitHandler();
    co_return;
  }
  // Without the orderly shutdown the window must not hide to the tray.
  settings["close_to_tray"] = false;
  notifyListeners();
}

// The verdict itself stays as it is; the revision steps so that its listeners see the dismissal.
void KivoraState::dismissClientUpdate() {
  clientUpdateDismissed = true;
  ++clientVersionRevision;
  notifyListeners();
}

}  // namespace kivora
