#pragma once
// Window activation on this desktop: on X11 the window takes the later
// start's startup id (_NET_STARTUP_ID), the id's time as its last user time,
// and asks the window manager for the focus with that time; the launcher's
// busy feedback for that start ends. On Wayland the activation token goes
// to Qt's xdg-activation request. Elsewhere (offscreen) the window is only
// raised and activated.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

#include "platform/window_activation.h"

namespace kivora {

class DesktopWindowActivation final : public WindowActivation {
 public:
  void activate(QWidget& window, const QList<ActivationId>& ids) override;
};

namespace activation {

enum class Route {
  // Raise and activate only.
  Plain,
  // X11: _NET_STARTUP_ID, user time, _NET_ACTIVE_WINDOW and the end of the
  // launch feedback.
  X11,
  // Wayland: XDG_ACTIVATION_TOKEN for Qt's activation request.
  Wayland,
};

// How a window of the Qt platform `platformName` comes to the front.
Route routeFor(const QString& platformName);

// The id that route uses out of a start's `ids`: the startup id on X11, the
// token on Wayland; one of the other kind serves when it is the only one
// (launchers give both the same value, and the compositor of an XWayland
// window knows its Wayland token). None for the plain route or no ids.
std::optional<ActivationId> chooseId(Route route, const QList<ActivationId>& ids);

// The X server time of the user's action from a startup id's "_TIME"
// suffix; none without one, or when it is not a 32-bit number.
std::optional<quint32> startupTime(QByteArrayView startupId);

// The startup-notification message that ends the launch feedback of `id`
// ("remove: ID=" and the id), cut into the 20-byte pieces of the client
// messages that carry it, the last one padded with NULs; the first goes as
// _NET_STARTUP_INFO_BEGIN, the others as _NET_STARTUP_INFO.
QList<QByteArray> startupRemovalPieces(QByteArrayView id);

}  // namespace activation

}  // namespace kivora
