#pragma once
// System-wide hot keys on an X server: each combination is grabbed on the
// root window over a connection of our own, whose key presses are read on
// the event loop. A combination that another client already grabbed is
// refused by the server.
#include <QHash>
#include <QList>
#include <memory>

#include "platform/hot_key_registrar.h"

namespace kivora {

class X11HotKeyRegistrar final : public HotKeyRegistrar {
  Q_OBJECT
 public:
  // Null when no X server can be reached (no DISPLAY, or it refuses us).
  static std::unique_ptr<X11HotKeyRegistrar> open(QObject* parent = nullptr);
  ~X11HotKeyRegistrar() override;

  bool supported() const override { return true; }
  QCoro::Task<bool> registerHotKey(QString identifier, HotKey keys, std::function<void()> onKeyDown) override;
  QCoro::Task<void> unregisterAll() override;

  // Reads what the server sent; the socket notifier calls it.
  void readEvents();

 private:
  struct Connection;
  struct Grab {
    QString identifier;
    unsigned int keycode = 0;
    unsigned int modifiers = 0;
    std::function<void()> onKeyDown;
  };
  explicit X11HotKeyRegistrar(std::unique_ptr<Connection> connection, QObject* parent);
  void ungrab(const Grab& grab);

  std::unique_ptr<Connection> connection_;
  QList<Grab> grabs_;
};

}  // namespace kivora
