/*
 * Turns the reply of a server's members request into rows that are built only when the lazy list
 * asks for them. Each member lives in a shared handle that the list owns. The rows' build and
 * update callbacks reach it weakly, and a built row holds it while showing it. Pressing a row's
 * edit button starts the member actions on that handle. When they change the member, the handle's
 * callback asks the list to update the row by key, which fills it again from the same handle.
 */
#include "ui/guild_admin/guild_members_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "ui/design/kivora_tokens.h"
#include "ui/design/themed_sheet.h"
#include "ui/guild_admin/guild_admin_metrics.h"
#include "ui/guild_admin/guild_admin_rules.h"
#include "ui/guild_admin/guild_tab_content.h"
#include "ui/kit/avatar.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_tip.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

MemberAdminRow::MemberAdminRow(std::function<void(MemberAdminRow*)> edit, std::function<QString(const QString&)> t,
                               QWidget* parent)
    : QWidget(parent), t_(std::move(t)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 6, 12, 6);
  row->setSpacing(12);
  avatarBox_ = new QWidget(this);
  avatarBox_->setFixedSize(kGuildAdminMetrics.memberAvatar, kGuildAdminMetrics.memberAvatar);
  row->addWidget(avatarBox_);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = new QLabel(this);
  title_->setTextFormat(Qt::PlainText);
  nick_ = new QLabel(this);
  nick_->setTextFormat(Qt::PlainText);
  setThemedTextColor(nick_, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  texts->addWidget(title_);
  texts->addWidget(nick_);
  row->addLayout(texts, 1);
  // The button's handler holds the row through a QPointer, so a press that arrives after the row
  // is gone does nothing.
  QPointer<MemberAdminRow> self(this);
  // The tooltip is set with the member's name below.
  edit_ = new KIcon(lineIcon(KLineGlyph::edit), QString(), [self, edit] {
    if (self && edit) edit(self);
  }, this);
  row->addWidget(edit_);
}

QString MemberAdminRow::name() const { return member_ ? memberDisplayName(member_->member) : QString(); }

// Runs for a new row and again on every update, so it must replace whatever the row showed before.
// The handle must not be null, since it is dereferenced for the nickname.
void MemberAdminRow::setMember(std::shared_ptr<GuildMemberHandle> member) {
  member_ = std::move(member);
  // The local variable hides the method, hence `this->`. name() reads member_, so the handle has
  // to be stored first.
  const QString name = this->name();
  title_->setText(name);
  nick_->setText(stringAt(member_->member, "nick"));
  // On the first call avatar_ is null and the delete does nothing. Later calls drop the old
  // picture, and the new one needs show() because a child added to a visible parent stays hidden.
  delete avatar_;
  avatar_ = new Avatar(name, kGuildAdminMetrics.memberAvatar, avatarBox_);
  avatar_->show();
  // A screen reader hears whose edit button it is.
  const QString label = t_ ? t_(QStringLiteral("edit")) : QStringLiteral("edit");
  edit_->setToolTip(label);
  KTip::attach(edit_, label);
  edit_->setAccessibleName(label + QLatin1Char(' ') + name);
  setAccessibleName(name);
}

MemberAdminList::MemberAdminList(GuildAdminDeps deps, QString guildId, const Json& members, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), guildId_(std::move(guildId)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  rows_ = new LazyRows(0, this);
  rows_->setObjectName(QStringLiteral("guild-members-list"));
  column->addWidget(rows_);
  QList<LazyRow> rows;
  int index = 0;
  for (Json& m : objects(members)) {
    auto handle = std::make_shared<GuildMemberHandle>();
    handle->member = std::move(m);
    members_.push_back(handle);
    // The key is the user id, which is what rowOf() looks up. A member without one gets its
    // position instead, so the first entry would become "#0".
    const QString key = memberUserId(handle->member).isEmpty() ? QStringLiteral("#%1").arg(index)
                                                                : memberUserId(handle->member);
    ++index;
    QPointer<MemberAdminList> self(this);
    std::weak_ptr<GuildMemberHandle> weak = handle;
    auto edit = [self](MemberAdminRow* row) {
      if (!self || !row->member()) return;
      // The coroutine takes the handle by value, so the member stays alive while the menu is open
      // even if this list is destroyed.
      detach(memberActions(row->editButton(), self->deps_, self->guildId_, row->member()), "member actions");
    };
    LazyRow lazy;
    lazy.key = key;
    lazy.kind = QStringLiteral("member");
    // The avatar's height plus the row's top and bottom margins of 6 each.
    lazy.estimate = kGuildAdminMetrics.memberAvatar + 12;
    std::function<QString(const QString&)> t = deps_.texts.t;
    lazy.build = [edit, weak, t]() -> QWidget* {
      auto* row = new MemberAdminRow(edit, t);
      if (auto h = weak.lock()) row->setMember(h);
      return row;
    };
    lazy.update = [weak](QWidget* w) {
      if (auto h = weak.lock()) static_cast<MemberAdminRow*>(w)->setMember(h);
    };
    // The callback is stored inside the handle, so it captures the key and a guarded list pointer.
    // Capturing the handle itself would make a cycle that never frees it.
    handle->changed = [self, key] {
      if (self) self->rows_->updateRow(key);
    };
    rows.append(std::move(lazy));
  }
  rows_->setRows(std::move(rows));
}

// Returns null when the list has no widget for that id at the moment, so callers must check the
// result.
MemberAdminRow* MemberAdminList::rowOf(const QString& userId) const {
  return qobject_cast<MemberAdminRow*>(rows_->rowWidget(userId));
}

// The reload count is part of the block's key: after the third reload it is "members-3", distinct
// from the block before it.
QWidget* guildMembersTab(GuildAdminDeps deps, QString guildId, int reloadCount, QWidget* parent) {
  const QString path = apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("members")});
  GuildTabBuilder build = [deps, guildId](QWidget* context, const Json& value) -> QWidget* {
    return new MemberAdminList(deps, guildId, value, context);
  };
  return guildTabContent(deps, path, QStringLiteral("members-%1").arg(reloadCount), std::move(build), true, parent);
}

}  // namespace kivora
