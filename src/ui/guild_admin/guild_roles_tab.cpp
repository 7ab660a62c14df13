/*
 * Lists a server's roles and edits one of them in a dialog. The editor keeps its state in a draft:
 * the controls write each change into it, and saving builds the request body from it. A successful
 * reply goes into the community state before the dialog closes. The tab itself is a snapshot of
 * the record it was given, so it runs the caller's reload after each editor closes. The network
 * and dialog steps are coroutines, which is why widgets are held by guarded pointers across them.
 */
#include "ui/guild_admin/guild_roles_tab.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "model/records/guild.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "ui/design/kivora_theme.h"
#include "ui/guild_admin/guild_admin_controls.h"
#include "ui/guild_admin/guild_admin_metrics.h"
#include "ui/guild_admin/guild_choice_group.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_tip.h"
#include "ui/kit/k_text_controller.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

namespace {

// A round role mark in the role's colour.
class RoleMark : public QWidget {
 public:
  RoleMark(QColor color, QWidget* parent = nullptr) : QWidget(parent), color_(color) {
    setFixedSize(kGuildAdminMetrics.roleIcon, kGuildAdminMetrics.roleIcon);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    // The circle is inset by 3 on each side, so its diameter is the widget's size less 6.
    p.drawEllipse(QRectF(rect()).adjusted(3, 3, -3, -3));
  }

 private:
  QColor color_;
};

}  // namespace

// draft_ is made from the member role_, because the parameter has already been moved from. This
// relies on role_ being declared before draft_ in the class, as members are initialised in that
// order. Without a role the draft is the one roleDraftFor() gives for none.
GuildRoleEditor::GuildRoleEditor(GuildAdminDeps deps, std::optional<Json> role, KDialogHost* host, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), role_(std::move(role)), host_(host), draft_(roleDraftFor(role_)) {
  setObjectName(QStringLiteral("guild-role-editor"));
  const GuildAdminMetrics& m = kGuildAdminMetrics;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFixedSize(m.roleDialogWidth, m.roleDialogHeight);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setSpacing(10);
  name_ = new KTextController(draft_.name, this);
  connect(name_, &KTextController::changed, this, [this](const QString& text) { draft_.name = text; });
  nameField_ = new KField(QStringLiteral("name"), name_, KField::Options{}, content);
  column->addWidget(nameField_);
  swatches_ = new GuildChoiceGroup(GuildChoiceGroup::Kind::swatches, content);
  QList<GuildChoiceGroup::Choice> choices;
  // The colour string serves as both key and label, so the chosen key can go straight into
  // draft_.color.
  for (const QString& c : roleColorSwatches()) choices.append({c, c, QColor::fromRgba(roleColorValue(Json(c.toStdString())))});
  swatches_->setChoices(choices, draft_.color);
  connect(swatches_, &GuildChoiceGroup::chosen, this, [this](const QString& key) { draft_.color = key; });
  column->addWidget(swatches_);
  for (const RolePermissionRow& row : rolePermissionRows()) {
    auto* check = new QCheckBox(guildText(deps_, row.label), content);
    // A row starts checked when its bit is in the mask: with a mask of 6, the row for bit 4 is
    // checked and the one for bit 1 is not.
    check->setChecked((draft_.permissions & row.bit) != 0);
    const quint64 bit = row.bit;
    // Each toggle changes just its own bit in the current mask, so the order in which rows are
    // clicked does not matter.
    connect(check, &QCheckBox::toggled, this,
            [this, bit](bool on) { draft_.permissions = roleMaskWith(draft_.permissions, bit, on); });
    rows_.append({row.bit, check});
    column->addWidget(check);
  }
  column->addStretch(1);
  scroll->setWidget(content);
  outer->addWidget(scroll);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  QPointer<GuildRoleEditor> self(this);
  // Closes with no value, whereas a completed save closes with true.
  cancel_ = new KButton(QStringLiteral("cancel"), [self] {
    if (self && self->host_) self->host_->close(std::nullopt);
  }, guildButton(true), this);
  save_ = new KButton(QStringLiteral("save"), [self] {
    if (self) detach(self->save(), "role save");
  }, this);
  actions->addWidget(cancel_);
  actions->addWidget(save_);
  outer->addLayout(actions);
}

// Returns null for a bit that has no row in the editor.
QCheckBox* GuildRoleEditor::permissionRow(quint64 bit) const {
  for (const auto& [b, check] : rows_)
    if (b == bit) return check;
  return nullptr;
}

// Return and Enter save from wherever the key press reaches the editor, except while Cancel has
// the focus, so that the key does not save for someone about to cancel.
void GuildRoleEditor::keyPressEvent(QKeyEvent* e) {
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !cancel_->hasFocus()) {
    detach(save(), "role save");
    return;
  }
  QWidget::keyPressEvent(e);
}

// Both the button and the Enter key lead here, and saving_ turns away a second call while a
// request is running. It is cleared afterwards, so a save that did not go through can be tried
// again from the same draft.
QCoro::Task<void> GuildRoleEditor::save() {
  if (saving_) co_return;
  saving_ = true;
  // The action works on copies taken here, because the editor can be destroyed while the request
  // is under way. Edits made after this point are not part of the request.
  QPointer<GuildRoleEditor> self(this);
  GuildAdminDeps deps = deps_;
  const std::optional<Json> role = role_;
  const Json body = roleSaveBody(draft_);
  bool saved = false;
  // `saved` is captured by reference. It lives in this coroutine's frame, which stays in place
  // while perform() is awaited below.
  KAction action = [deps, role, body, &saved]() -> QCoro::Task<void> {
    const std::optional<Guild> guild = deps.navigation.guild();
    // Leaving here keeps `saved` false, so the dialog stays open when there is no open server to
    // save to.
    if (!guild) co_return;
    const QString guildId = guild->id();
    Json reply;
    // An existing role is patched under its own id, while a new one is posted to the collection.
    // The body has the same form for both.
    if (role) {
      QCoro::Task<Json> sent = deps.api().request(
          QStringLiteral("PATCH"), apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("roles"), stringAt(*role, "id")}),
          body);
      reply = co_await std::move(sent);
    } else {
      QCoro::Task<Json> sent =
          deps.api().request(QStringLiteral("POST"), apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("roles")}), body);
      reply = co_await std::move(sent);
    }
    // The saved role goes last in the server's record, replacing its id.
    deps.community.receiveRole(Json(guildId.toStdString()), reply, false);
    // Told only after the record holds the role, so a listener that reads the state finds the new
    // version.
    if (deps.changed) deps.changed();
    saved = true;
  };
  QCoro::Task<void> run = perform(this, std::move(action));
  co_await std::move(run);
  // From here on members are used again, so the editor must still exist.
  if (!self) co_return;
  saving_ = false;
  // Closing comes last because it may take the editor down with it. After an unsuccessful save the
  // dialog stays open with the draft intact.
  if (saved && host_) host_->close(std::any(true));
}

// Returns at once when the context is already gone. The dialog's result is dropped, so a caller
// cannot tell a save from a cancel.
QCoro::Task<void> roleDialog(QWidget* context, GuildAdminDeps deps, std::optional<Json> role) {
  if (!context) co_return;
  KDialogBuilder builder = [deps, role](KDialogHost& dialog) -> QWidget* {
    auto* editor = new GuildRoleEditor(deps, role, &dialog);
    return kDialogCard(dialog, guildText(deps, QStringLiteral("roles")), false, editor, {});
  };
  QCoro::Task<std::optional<std::any>> shown = showKivoraDialog(std::move(builder), context);
  co_await std::move(shown);
}

QWidget* guildRolesTab(GuildAdminDeps deps, Json guild, std::function<void()> reload, QWidget* parent) {
  auto* body = new QWidget(parent);
  body->setObjectName(QStringLiteral("guild-roles-tab"));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kGuildAdminMetrics.rowGap);
  QPointer<QWidget> view(body);
  auto open = [view, deps, reload](QWidget* at, std::optional<Json> role) {
    if (!view) return;
    QPointer<QWidget> anchor(at);
    std::function<void()> after = reload;
    // The lambda captures nothing and gets its values as parameters, which are copied into the
    // coroutine's frame. Captures would belong to the temporary closure, which is gone once the
    // coroutine first suspends.
    detach([](QPointer<QWidget> anchor, GuildAdminDeps deps, std::optional<Json> role,
              std::function<void()> after) -> QCoro::Task<void> {
      QCoro::Task<void> shown = roleDialog(anchor, deps, role);
      co_await std::move(shown);
      // Saved or not, the page reloads its lists.
      if (after) after();
    }(anchor, deps, std::move(role), after), "role editor");
  };
  auto* line = new QHBoxLayout;
  KButton* add = nullptr;
  add = new KButton(QStringLiteral("newRole"), [open, body] {
    // `add` is still null when this lambda is created, so the click finds the button by its object
    // name. The name set below must stay the same as the one searched for here.
    open(body->findChild<KButton*>(QStringLiteral("guild-new-role")), std::nullopt);
  }, guildButton(false, lineIcon(KLineGlyph::add)), body);
  add->setObjectName(QStringLiteral("guild-new-role"));
  line->addWidget(add);
  line->addStretch(1);
  column->addLayout(line);
  for (const Json& role : objects(field(guild, "roles"))) {
    auto* title = new QLabel(stringAt(role, "name"));
    title->setTextFormat(Qt::PlainText);
    auto* edit = new KIcon(lineIcon(KLineGlyph::edit), QString(), nullptr);
    edit->setToolTip(guildText(deps, QStringLiteral("edit")));
    KTip::attach(edit, edit->toolTip());
    QPointer<KIcon> editAt(edit);
    // Set after construction because the handler needs the icon itself as the dialog's anchor. The
    // role is captured by copy, so the editor opens with the values this list was built from.
    edit->setOnPressed([open, editAt, role] { open(editAt, role); });
    edit->setAccessibleName(guildText(deps, QStringLiteral("edit")) + QLatin1Char(' ') + stringAt(role, "name"));
    auto* tile = new KivoraTile(
        title, guildTile(new RoleMark(QColor::fromRgba(roleColorValue(field(role, "color")))), nullptr, edit));
    column->addWidget(new Panel(tile));
  }
  column->addStretch(1);
  return body;
}

}  // namespace kivora
