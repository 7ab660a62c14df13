#pragma once
// The sections of the settings page and which of them a person sees: the
// navigation's groups in their order, the titles of the header, and the
// guardian lock's narrower set. The section id is its title key as well.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace kivora {

struct SettingsGroup {
  QString titleKey;
  QStringList sections;
};

// The groups of the desktop navigation with the sections `visible` lets
// through, in order; a group left with none is left out, and
// "administration" comes last for an administrator.
QList<SettingsGroup> settingsNavigationGroups(const std::function<bool(const QString&)>& visible, bool admin);

// The open section: the tab, or "myAccount" for none.
QString settingsOpenSection(const QString& tab);

// The key of the header's title over a section's panel.
QString settingsHeaderTitleKey(const QString& id);

}  // namespace kivora
