/*
 * Gathers what the discovery views need from the state into one DiscoveryDeps. The areas are
 * passed directly, while the callbacks hold guarded pointers and check them at each call, so they
 * may outlive the state.
 */
#include "ui/shell/discovery_deps.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include "model/build_settings.h"
#include "model/links/site_hosts.h"
#include "platform/linux/xdg_downloads_folder.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "ui/shell/app_visibility.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

DiscoveryDeps discoveryDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  DiscoveryDeps deps{state.session(),     state.community(), state.navigation(), state.desktop(),
                     state.api(),         state.preferences(), screenTexts(state), state.clock(),
                     {},                  SiteHosts::production().primary, distributionChannel()};
  deps.stateChanges = [root](QObject* receiver, std::function<void()> changed) {
    // The receiver owns the connection's lifetime: destroying it ends the notifications.
    if (root) QObject::connect(root.data(), &KivoraState::notified, receiver, std::move(changed));
  };
  QPointer<DesktopArea> desktop(&state.desktop());
  deps.foreground = [desktop](const QWidget* view) {
    // Without a desktop area the window counts as shown, leaving the application state and the
    // minimized flag to decide.
    const bool shown = !desktop || desktop->windowVisible().value();
    const bool minimized = view && view->window() && view->window()->isMinimized();
    return appVisibilityOn(shown, QGuiApplication::applicationState(), minimized);
  };
  deps.foregroundChanges = [desktop](QObject* receiver, std::function<void()> changed) {
    // The inner lambda drops the signal's state argument. Both sources report to the same
    // callback, which has to ask foreground again for the combined answer.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, receiver, [changed] { changed(); });
    if (desktop) QObject::connect(&desktop->windowVisible(), &ValueSignalBase::changed, receiver, changed);
  };
  deps.downloads = std::make_shared<XdgDownloadsFolder>();
  return deps;
}

}  // namespace kivora
