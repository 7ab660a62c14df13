#pragma once
// Test double of the notification area: available or not, and what it shows.
#include "platform/tray_icon.h"

namespace kivora {

class FakeTrayIcon final : public TrayIcon {
  Q_OBJECT
 public:
  explicit FakeTrayIcon(bool available = true, QObject* parent = nullptr) : TrayIcon(parent), available_(available) {}

  bool add(const TrayIconLook& look, const QList<TrayMenuItem>& menu) override;
  bool modify(const TrayIconLook& look, const QList<TrayMenuItem>& menu) override;
  void remove() override;
  bool present() const override { return shown_; }

  // A desktop whose notification area goes away drops the icon.
  void setAvailable(bool available);
  bool shown() const { return shown_; }
  const TrayIconLook& look() const { return look_; }
  const QList<TrayMenuItem>& menu() const { return menu_; }
  int adds() const { return adds_; }

  // What a person does on the icon.
  void click() { emit opened(); }
  void choose(int index) { emit menuChosen(index); }

 private:
  bool available_;
  bool shown_ = false;
  int adds_ = 0;
  TrayIconLook look_;
  QList<TrayMenuItem> menu_;
};

}  // namespace kivora
