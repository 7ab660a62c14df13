#pragma once
// The "roles" tab, read from the open server's record, and the role editor:
// the name, five colour swatches (radio buttons), one check row per
// permission and "save", which sends the role and puts the saved one last
// in the server's record. Bits the editor has no row for stay as they were.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "ui/guild_admin/guild_admin_deps.h"
#include "ui/guild_admin/guild_admin_rules.h"

class QCheckBox;

namespace kivora {

class GuildChoiceGroup;
class KButton;
class KDialogHost;
class KField;
class KTextController;

class GuildRoleEditor : public QWidget {
  Q_OBJECT
 public:
  GuildRoleEditor(GuildAdminDeps deps, std::optional<Json> role, KDialogHost* host, QWidget* parent = nullptr);
  const RoleDraft& draft() const { return draft_; }
  GuildChoiceGroup* swatches() const { return swatches_; }
  QCheckBox* permissionRow(quint64 bit) const;
  KField* nameField() const { return nameField_; }
  KButton* saveButton() const { return save_; }
  KButton* cancelButton() const { return cancel_; }
  QCoro::Task<void> save();

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  GuildAdminDeps deps_;
  std::optional<Json> role_;
  QPointer<KDialogHost> host_;
  RoleDraft draft_;
  KTextController* name_;
  KField* nameField_;
  GuildChoiceGroup* swatches_;
  QList<QPair<quint64, QCheckBox*>> rows_;
  KButton* save_;
  KButton* cancel_;
  bool saving_ = false;
};

// Opens the editor for `role` (none: a new role); completes when it closes.
QCoro::Task<void> roleDialog(QWidget* context, GuildAdminDeps deps, std::optional<Json> role);

// The tab body; `reload` runs when an editor closes.
QWidget* guildRolesTab(GuildAdminDeps deps, Json guild, std::function<void()> reload, QWidget* parent);

}  // namespace kivora
