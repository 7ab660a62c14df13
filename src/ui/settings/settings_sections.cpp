#include "ui/settings/settings_sections.h"

namespace kivora {

namespace {

const QList<SettingsGroup>& desktopGroups() {
  static const QList<SettingsGroup> groups = {
      {QStringLiteral("accountSettingsGroup"),
       {QStringLiteral("myAccount"), QStringLiteral("profile"), QStringLiteral("privacy"), QStringLiteral("family"),
        QStringLiteral("sessions"), QStringLiteral("connections"), QStringLiteral("usage")}},
      {QStringLiteral("billingSettingsGroup"), {QStringLiteral("store")}},
      {QStringLiteral("appSettingsGroup"),
       {QStringLiteral("learn"), QStringLiteral("appearance"), QStringLiteral("accessibility"), QStringLiteral("voice"),
        QStringLiteral("notifications"), QStringLiteral("appBehavior"), QStringLiteral("keybinds"),
        QStringLiteral("language"), QStringLiteral("streamer"), QStringLiteral("activity")}},
      {QStringLiteral("supportSettingsGroup"),
       {QStringLiteral("news"), QStringLiteral("help"), QStringLiteral("safety"), QStringLiteral("about"),
        QStringLiteral("sendFeedback"), QStringLiteral("logout")}},
  };
  return groups;
}

}  // namespace

bool settingsSectionVisible(const QString& id, bool guardianLocked) {
  // A guardian-locked account keeps only what concerns its standing and
  // its family, whatever else the page offers.
  static const QStringList whileLocked = {
      QStringLiteral("myAccount"), QStringLiteral("privacy"), QStringLiteral("usage"),
      QStringLiteral("family"),    QStringLiteral("language"), QStringLiteral("help"),
      QStringLiteral("safety"),    QStringLiteral("about"),    QStringLiteral("logout")};
  return !guardianLocked || whileLocked.contains(id);
}

QList<SettingsGroup> settingsNavigationGroups(bool guardianLocked, bool admin) {
  QList<SettingsGroup> out;
  for (const SettingsGroup& group : desktopGroups()) {
    SettingsGroup shown{group.titleKey, {}};
    for (const QString& id : group.sections)
      if (settingsSectionVisible(id, guardianLocked)) shown.sections << id;
    if (!shown.sections.isEmpty()) out << shown;
  }
  if (admin && settingsSectionVisible(QStringLiteral("admin"), guardianLocked))
    out << SettingsGroup{QStringLiteral("administration"), {QStringLiteral("admin")}};
  return out;
}

QString settingsOpenSection(const QString& tab) { return tab.isEmpty() ? QStringLiteral("myAccount") : tab; }

QString settingsHeaderTitleKey(const QString& id) {
  if (id == QLatin1String("voice")) return QStringLiteral("voiceTitle");
  if (id == QLatin1String("profile")) return QStringLiteral("profilesTitle");
  return id;
}

}  // namespace kivora
