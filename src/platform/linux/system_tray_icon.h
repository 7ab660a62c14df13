#pragma once
// The tray icon on the desktop's notification area through QSystemTrayIcon
// (StatusNotifierItem or the XEmbed tray, whichever the desktop offers).
// Without a notification area (the offscreen platform, a bare X server) add()
// answers false.
#include <QIcon>
#include <memory>

#include "platform/tray_icon.h"

class QMenu;
class QSystemTrayIcon;

namespace kivora {

class SystemTrayIcon final : public TrayIcon {
  Q_OBJECT
 public:
  explicit SystemTrayIcon(QIcon programIcon, QObject* parent = nullptr);
  ~SystemTrayIcon() override;

  bool add(const TrayIconLook& look, const QList<TrayMenuItem>& menu) override;
  bool modify(const TrayIconLook& look, const QList<TrayMenuItem>& menu) override;
  void remove() override;
  bool present() const override;

 private:
  void apply(const TrayIconLook& look, const QList<TrayMenuItem>& menu);

  QIcon programIcon_;
  std::unique_ptr<QMenu> menu_;
  QSystemTrayIcon* icon_ = nullptr;
};

}  // namespace kivora
