#pragma once
// The program's icon in the desktop's notification area (system tray), with
// its tooltip and its context menu. The runner decides what it shows; this is
// only the desktop's end.
#include <QList>
#include <QObject>
#include <QString>

namespace kivora {

struct TrayIconLook {
  enum class Image {
    // The program's own icon.
    Program,
    // The red unread badge with `count`.
    Badge,
    // The in-call icon.
    InCall,
  };
  Image image = Image::Program;
  qint32 count = 0;
  QString tip;
  bool operator==(const TrayIconLook&) const = default;
};

struct TrayMenuItem {
  QString label;
  bool enabled = true;
  bool operator==(const TrayMenuItem&) const = default;
};

class TrayIcon : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~TrayIcon() override = default;

  // Adds the icon; false when the desktop has no notification area or
  // refuses it.
  virtual bool add(const TrayIconLook& look, const QList<TrayMenuItem>& menu) = 0;
  // Changes the icon that add() put there; false when it is not (or no
  // longer) shown.
  virtual bool modify(const TrayIconLook& look, const QList<TrayMenuItem>& menu) = 0;
  // Takes the icon away; nothing happens when it is not shown.
  virtual void remove() = 0;
  // Whether the icon is in the notification area now: false once the
  // desktop's notification area went away (its host ended) and until one
  // takes the icon again.
  virtual bool present() const = 0;

 signals:
  // A left click or a double click on the icon.
  void opened();
  // The menu item at `index` of the last menu given was chosen.
  void menuChosen(int index);
};

}  // namespace kivora
