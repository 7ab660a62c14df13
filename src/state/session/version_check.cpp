// Whether this client may still be used and whether a newer one exists.
#include "data/http_api.h"
#include "model/async/detach.h"
#include "model/build_settings.h"
#include "platform/window_manager.h"
#include "services/desktop/desktop_updater_interface.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

// Keeps a verdict on whether this build is supported and current, and carries out the update. A
// check runs at once and then on a timer. Its reply replaces the stored verdict and is then merged
// with the release the updater offers, while an error that reports the client as outdated sets the
// verdict directly and outranks a check still under way. Changes to the verdict raise its revision
// before they are published. Updating follows the distribution channel: the updater checks or
// installs, or a store listing opens.
void SessionArea::startClientVersionChecks() {
  QPointer<SessionArea> self(this);
  detach(checkClientVersion(), "client version check");
  _clientVersionTimer_.startPeriodic(kClientVersionPeriodMs, [self] {
    if (self) detach(self->checkClientVersion(), "client version check");
  });
}

// Overlapping calls return at once, so a slow request is not doubled by the next timer tick. A
// failed request is swallowed and leaves the verdict untouched.
QCoro::Task<void> SessionArea::checkClientVersion() {
  if (disposed() || _checkingClientVersion_) co_return;
  QPointer<SessionArea> self(this);
  _checkingClientVersion_ = true;
  // Remembered so a late reply cannot undo a rejection. If this reads 3 and _clientOutdated raises
  // it to 4 during the request, the reply is dropped.
  const qint64 generation = _clientOutdatedGeneration_;
  QueryMap query = {{QStringLiteral("platform"), platformWord()}};
  if (auto channelName = clientVersionChannel(distributionChannel()))
    query.append({QStringLiteral("channel"), *channelName});
  query.append({QStringLiteral("version"), kivora::clientVersion()});
  try {
    const Json reply =
        co_await root().api().request(QStringLiteral("GET"), QStringLiteral("/client/version"), std::nullopt, query);
    if (!self) co_return;
    if (!disposed() && _clientOutdatedGeneration_ == generation) {
      clientVersion_ = ClientVersionInfo::fromJson(reply);
      // Merged before the revision goes up, so listeners get one finished verdict instead of two.
      _useUpdaterVersion();
      ++clientVersionRevision_;
      publish();
    }
  } catch (...) {
    // The previous verdict stays.
  }
  // Reached after success and failure alike; left set, the flag would make later checks return at
  // the guard.
  if (self) _checkingClientVersion_ = false;
}

// Raising the generation first makes a check in flight discard its reply. The latest release is
// carried over from the old verdict.
void SessionArea::_clientOutdated(const Json& error) {
  if (disposed()) return;
  ++_clientOutdatedGeneration_;
  const ClientVersionInfo reported = ClientVersionInfo::fromJson(error);
  ClientVersionInfo next;
  next.status = ClientVersionStatus::unsupported;
  next.minimum = reported.minimum ? reported.minimum : clientVersion_.minimum;
  next.latest = clientVersion_.latest;
  const Json& message = field(error, "message");
  // The parsed reason comes first, then the trimmed message text, then an empty string.
  next.reason = !reported.reason.isEmpty() ? reported.reason
                : message.is_string()      ? string(message).trimmed()
                                           : QString();
  clientVersion_ = std::move(next);
  ++clientVersionRevision_;
  publish();
}

// Changes the verdict without publishing; both callers do that. With 1.2 running, 1.3 known as
// latest and 1.4 offered, the status becomes outdated and latest becomes 1.4.
void SessionArea::_useUpdaterVersion() {
  static const QStringList platforms = {QStringLiteral("windows"), QStringLiteral("macos"), QStringLiteral("android"),
                                        QStringLiteral("linux")};
  if (!platforms.contains(platformWord())) return;
  // Unsupported is the stronger verdict, and writing outdated over it would weaken it.
  if (clientVersion_.status == ClientVersionStatus::unsupported) return;
  const Json manifest = root().updater().manifest();
  if (manifest.is_null()) return;
  const std::optional<ClientRelease> offered = ClientRelease::fromJson(manifest);
  const std::optional<ClientRelease> running = ClientRelease::parse(kivora::clientVersion());
  const std::optional<ClientRelease>& latest = clientVersion_.latest;
  if (!offered || !running || !(*running < *offered)) return;
  // An offer equal to the known latest adds nothing, so the status stays too.
  if (latest && !(*latest < *offered)) return;
  clientVersion_.status = ClientVersionStatus::outdated;
  clientVersion_.latest = offered;
}

void SessionArea::_updaterVersionChanged() {
  if (disposed()) return;
  // Returns copies, so the pair taken before the merge does not change along with clientVersion_.
  auto snapshot = [this] {
    const auto& latest = clientVersion_.latest;
    return qMakePair(int(clientVersion_.status), latest ? latest->label() : QString());
  };
  const auto before = snapshot();
  _useUpdaterVersion();
  if (snapshot() == before) return;
  ++clientVersionRevision_;
  publish();
}

std::optional<ClientUpdateRoute> SessionArea::updateRoute() const { return clientUpdateRoute(distributionChannel()); }

QCoro::Task<void> SessionArea::runClientUpdate() {
  if (runningClientUpdate_) co_return;
  const std::optional<ClientUpdateRoute> route = updateRoute();
  if (!route) co_return;
  QPointer<SessionArea> self(this);
  runningClientUpdate_ = true;
  publish();
  std::exception_ptr failed;
  try {
    if (*route == ClientUpdateRoute::backgroundInstaller) {
      // The background route takes two calls: one makes the updater check, and a later one that
      // finds the update ready restarts.
      if (root().updater().stage() == UpdateStage::ready)
        co_await restartForUpdate();
      else
        co_await root().updater().check(false, true);
    } else {
      const BuildSettings& build = BuildSettings::current();
      const QString listing =
          *route == ClientUpdateRoute::playStore
              ? QStringLiteral("https://") + build.playStoreHost + QStringLiteral("/store/apps/details?id=") +
                    build.androidPackageId
              : QStringLiteral("https://") + build.appStoreHost + QStringLiteral("/app/id") + build.appStoreListingId;
      co_await root().desktop().openExternal(listing);
    }
  } catch (...) {
    // Held back so the running flag is cleared and published before the caller sees the error.
    failed = std::current_exception();
  }
  if (!self) co_return;
  runningClientUpdate_ = false;
  if (!disposed()) publish();
  if (failed) std::rethrow_exception(failed);
}

// Does nothing during a call or in a voice channel, which a restart would cut off.
QCoro::Task<void> SessionArea::restartForUpdate() {
  if (root().voice().call() || root().voice().voiceChannel()) co_return;
  QPointer<SessionArea> self(this);
  const bool started = co_await root().updater().install();
  if (!self) co_return;
  // Quitting needs both a started install and the installing stage; otherwise the client would
  // close with no installer at work.
  if (!started || root().updater().stage() != UpdateStage::installing) co_return;
  KivoraState& s = root();
  if (s.exitHandler()) {
    // A copy: the shutdown it runs may end the state that holds the handler.
    const std::function<QCoro::Task<void>()> exit = s.exitHandler();
    QCoro::Task<void> exiting = exit();
    co_await std::move(exiting);
    co_return;
  }
  // Without the orderly shutdown the window must not hide to the tray: the
  // close it is asked for here then quits, and the installer can replace
  // the program.
  s.desktop().quitOnClose();
  publish();
  if (WindowManager* window = s.window()) window->close();
}

void SessionArea::dismissClientUpdate() {
  clientUpdateDismissed_ = true;
  // The verdict is unchanged, but the new revision lets anything comparing revisions notice the
  // dismissal.
  ++clientVersionRevision_;
  publish();
}

}  // namespace kivora
