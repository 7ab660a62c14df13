#pragma once
// Reads the reduced-motion wish through the desktop portal's settings
// (org.freedesktop.portal.Settings on the session bus), which answers for
// GNOME, KDE and the other portal desktops alike, and follows its changes.
// Where no portal answers, GNOME's own switch is read with the gsettings
// tool once.
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include "platform/reduced_motion_reader.h"

class QDBusConnection;
class QDBusVariant;

namespace kivora {

// The settings the portal hands out, by namespace, as far as they speak of
// motion:
// - "org.freedesktop.appearance" "reduced-motion" (uint: 1 reduced motion,
//   0 no preference, anything else no preference),
// - "org.gnome.desktop.interface" "enable-animations" (bool),
// - "org.kde.kdeglobals.KDE" "AnimationDurationFactor" (double, 0 means no
//   animations).
// Any of them asking for less motion wins; otherwise one that lets
// animations run says false; without any, no preference.
std::optional<bool> reducedMotionFromPortal(const QMap<QString, QVariantMap>& settings);

// GNOME's "gsettings get org.gnome.desktop.interface enable-animations"
// output: "false" asks for reduced motion, "true" lets animations run,
// anything else is no preference.
std::optional<bool> reducedMotionFromGsettings(const QByteArray& output);

class PortalReducedMotionReader : public QObject, public ReducedMotionReader {
  Q_OBJECT
 public:
  struct Options {
    // The bus the portal is asked on; empty: the session bus.
    QString busAddress;
    // The gsettings tool for desktops without a portal; empty: none.
    QString gsettings;
  };
  explicit PortalReducedMotionReader(Options options, QObject* parent = nullptr);
  ~PortalReducedMotionReader() override;

  void read(Answer answer) override;

  static const char* const portalService;
  static const char* const portalPath;
  static const char* const settingsInterface;

 private slots:
  void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  QDBusConnection bus() const;
  void readWithGsettings();
  void tell(std::optional<bool> reduced);

  Options options_;
  QString connectionName_;
  Answer answer_;
  QMap<QString, QVariantMap> settings_;
  bool watching_ = false;
};

}  // namespace kivora
