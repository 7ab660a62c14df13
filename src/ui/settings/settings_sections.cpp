/*
 * Turns one fixed table of section ids into the navigation groups a person sees, and ids into
 * header title keys. The caller's `visible` is asked about each section, so the table holds order
 * and grouping while the rules for hiding live with the caller.
 */
#include "ui/settings/settings_sections.h"

namespace kivora {

namespace {

// Built once, on the first call. "admin" is left out on purpose of the loop below, which never
// adds it.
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

QList<SettingsGroup> settingsNavigationGroups(const std::function<bool(const QString&)>& visible, bool admin) {
  QList<SettingsGroup> out;
  for (const SettingsGroup& group : desktopGroups()) {
    SettingsGroup shown{group.titleKey, {}};
    for (const QString& id : group.sections)
      if (visible(id)) shown.sections << id;
    // With only "store" and "logout" visible, two groups of one section each remain.
    if (!shown.sections.isEmpty()) out << shown;
  }
  // Both tests must pass: an administrator whose `visible` refuses "admin" gets no such group.
  if (admin && visible(QStringLiteral("admin")))
    out << SettingsGroup{QStringLiteral("administration"), {QStringLiteral("admin")}};
  return out;
}

QString settingsOpenSection(const QString& tab) { return tab.isEmpty() ? QStringLiteral("myAccount") : tab; }

// Two ids have a header title of their own; an id not named here comes back unchanged.
QString settingsHeaderTitleKey(const QString& id) {
  if (id == QLatin1String("voice")) return QStringLiteral("voiceTitle");
  if (id == QLatin1String("profile")) return QStringLiteral("profilesTitle");
  return id;
}

}  // namespace kivora
