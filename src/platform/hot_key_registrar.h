#pragma once
// System-wide hot keys: key combinations that reach the application while
// another program has the focus. They name physical key positions and react
// on key down. A desktop without such keys answers every registration with
// false, as a refusal.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace kivora {

struct HotKey {
  Qt::KeyboardModifiers modifiers;
  // A letter (Qt::Key_A .. Qt::Key_Z) or a digit (Qt::Key_0 .. Qt::Key_9).
  Qt::Key key = Qt::Key_unknown;
  bool operator==(const HotKey&) const = default;
};

class HotKeyRegistrar : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~HotKeyRegistrar() override = default;

  // Whether this desktop has system-wide hot keys at all.
  virtual bool supported() const = 0;
  // Takes `keys` for the process under `identifier`; false when the desktop
  // refuses them (another program holds them, or none exist here).
  virtual QCoro::Task<bool> registerHotKey(QString identifier, HotKey keys, std::function<void()> onKeyDown) = 0;
  // Gives back every hot key of the process.
  virtual QCoro::Task<void> unregisterAll() = 0;
};

// The registrar of a desktop without system-wide hot keys.
class UnsupportedHotKeys final : public HotKeyRegistrar {
 public:
  using HotKeyRegistrar::HotKeyRegistrar;
  bool supported() const override { return false; }
  QCoro::Task<bool> registerHotKey(QString, HotKey, std::function<void()>) override { co_return false; }
  QCoro::Task<void> unregisterAll() override { co_return; }
};

// Whether the desktop session is a Wayland one (XDG_SESSION_TYPE "wayland",
// or WAYLAND_DISPLAY set).
bool waylandSession();

// The registrar of this desktop: X11 where an X server is reachable and the
// session is no Wayland one, otherwise UnsupportedHotKeys.
std::unique_ptr<HotKeyRegistrar> systemHotKeys(QObject* parent = nullptr);

}  // namespace kivora
