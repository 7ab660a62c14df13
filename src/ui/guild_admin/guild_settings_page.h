#pragma once
// The server settings page: the open server's tab chips (those the user may
// change, in their fixed order) and the selected tab's body. The member,
// emoji and invite lists load again when a tab asks for a reload; a change
// of open server or account loads every body again, so no body ever shows
// another server's or account's data.
#include <QPointer>
#include <QWidget>

#include "ui/guild_admin/guild_admin_deps.h"
#include "ui/guild_admin/guild_admin_rules.h"

class QLabel;
class QVBoxLayout;

namespace kivora {

class EmptyState;
class GuildChoiceGroup;

class GuildSettingsPage : public QWidget {
  Q_OBJECT
 public:
  explicit GuildSettingsPage(GuildAdminDeps deps, QWidget* parent = nullptr);

  const QString& selectedTab() const { return selectedTab_; }
  int reloadCount() const { return reloadCount_; }
  GuildChoiceGroup* chips() const { return chips_; }
  // The selected tab's body, and the server it was built for.
  QWidget* body() const { return body_; }
  const QString& bodyGuild() const { return bodyGuild_; }
  EmptyState* emptyState() const { return empty_; }
  // Chooses a tab as its chip does.
  void selectTab(const QString& tab);
  // A tab body's reload request: the member, emoji and invite lists load
  // again.
  void reload();

 private:
  void refresh();
  GuildTabFacts facts(const Json& guild) const;
  QWidget* buildBody(const QString& tab, const QString& guildId, const Json& guild);
  QWidget* registered(const QString& tab, const GuildTabInput& input);
  QWidget* placeholder(const QString& tab);
  QString account() const;

  GuildAdminDeps deps_;
  QString selectedTab_ = QStringLiteral("overview");
  int reloadCount_ = 0;
  QLabel* title_;
  GuildChoiceGroup* chips_;
  QVBoxLayout* bodyHolder_;
  EmptyState* empty_ = nullptr;
  QPointer<QWidget> body_;
  QString bodyTab_;
  QString bodyGuild_;
  QString bodyAccount_;
  int bodyReload_ = -1;
  std::string bodyStamp_;
};

}  // namespace kivora
