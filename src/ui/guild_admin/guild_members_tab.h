#pragma once
// The "members" tab: the open server's members as a virtualised list (only
// the rows near the viewport exist), each with its avatar, name, nickname
// and an edit button that opens the member's actions.
#include <QWidget>
#include <memory>
#include <vector>

#include "ui/guild_admin/guild_admin_deps.h"
#include "ui/guild_admin/guild_member_actions.h"

class QLabel;

namespace kivora {

class Avatar;
class KIcon;
class LazyRows;

class MemberAdminRow : public QWidget {
  Q_OBJECT
 public:
  MemberAdminRow(std::function<void(MemberAdminRow*)> edit, std::function<QString(const QString&)> t,
                 QWidget* parent = nullptr);
  void setMember(std::shared_ptr<GuildMemberHandle> member);
  const std::shared_ptr<GuildMemberHandle>& member() const { return member_; }
  KIcon* editButton() const { return edit_; }
  QString name() const;

 private:
  std::shared_ptr<GuildMemberHandle> member_;
  std::function<QString(const QString&)> t_;
  QWidget* avatarBox_;
  Avatar* avatar_ = nullptr;
  QLabel* title_;
  QLabel* nick_;
  KIcon* edit_;
};

// The list a members reply becomes.
class MemberAdminList : public QWidget {
  Q_OBJECT
 public:
  MemberAdminList(GuildAdminDeps deps, QString guildId, const Json& members, QWidget* parent = nullptr);
  LazyRows* rows() const { return rows_; }
  int count() const { return int(members_.size()); }
  MemberAdminRow* rowOf(const QString& userId) const;

 private:
  GuildAdminDeps deps_;
  QString guildId_;
  std::vector<std::shared_ptr<GuildMemberHandle>> members_;
  LazyRows* rows_;
};

// The tab body: its content block "members-" + the reload count.
QWidget* guildMembersTab(GuildAdminDeps deps, QString guildId, int reloadCount, QWidget* parent);

}  // namespace kivora
