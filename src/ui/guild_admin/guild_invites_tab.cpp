/*
 * Lists a server's invites with a revoke button each, and opens the panel that makes new ones. A
 * row asks, deletes its invite and then calls the reload it was given. inviteDialog settles the
 * channel, picks the phone sheet or the anchored menu, records that choice for the whole process
 * and puts a GuildInviteSheet inside. The sheet posts the invite and keeps the resulting link for
 * its copy button; it does not reload the list.
 */
#include "ui/guild_admin/guild_invites_tab.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "model/records/channel.h"
#include "model/records/guild.h"
#include "state/navigation/navigation_area.h"
#include "ui/chat/chat_dates.h"
#include "ui/design/kivora_context.h"
#include "ui/design/themed_sheet.h"
#include "ui/guild_admin/guild_admin_controls.h"
#include "ui/guild_admin/guild_admin_metrics.h"
#include "ui/guild_admin/guild_admin_rules.h"
#include "ui/guild_admin/guild_tab_content.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

namespace {

// Plain text keeps codes, labels and channel names from being read as markup. The parent may be
// null, since adding the label to a widget's layout gives it one.
QLabel* inviteLabel(const QString& text, QWidget* parent = nullptr) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  return l;
}

std::optional<InvitePanelOpened>& lastPanelOpened() {
  // Created on the first call and shared by the whole process; it stays empty until inviteDialog
  // first opens a panel.
  static std::optional<InvitePanelOpened> last;
  return last;
}

QString inviteUses(const GuildAdminDeps& deps, const Json& invite) {
  const qint64 uses = whole(field(invite, "uses"));
  const qint64 max = whole(field(invite, "max_uses"));
  // A maximum of zero or less counts as no limit: 3 uses of 10 read "3 / 10", while 3 uses with a
  // maximum of 0 read "3 / " and the word for unlimited.
  return max > 0 ? QStringLiteral("%1 / %2").arg(uses).arg(max)
                 : QStringLiteral("%1 / %2").arg(uses).arg(guildText(deps, QStringLiteral("unlimited")));
}

}  // namespace

GuildInviteRow::GuildInviteRow(GuildAdminDeps deps, Json invite, std::function<void()> changed, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), invite_(std::move(invite)), changed_(std::move(changed)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  auto* texts = new QVBoxLayout;
  const QString code = stringAt(invite_, "code");
  texts->addWidget(inviteLabel(code));
  QStringList details;
  // The inviter is a bare user object, so it is wrapped under "user" to have the shape of a member
  // record, which memberDisplayName is given elsewhere.
  details << memberDisplayName(Json{{"user", object(field(invite_, "inviter"))}});
  details << inviteUses(deps_, invite_);
  const QString expires = stringAt(invite_, "expires_at");
  const QDateTime expiresAt = QDateTime::fromString(expires, Qt::ISODateWithMs);
  const QString language = deps_.texts.language ? deps_.texts.language() : QStringLiteral("en");
  // Three cases: no expiry shows the word for never, a readable ISO time shows as a date in the
  // current language, and text that does not parse, such as "soon", is shown unchanged.
  details << (expires.isEmpty()        ? guildText(deps_, QStringLiteral("never"))
              : expiresAt.isValid() ? formatDateSkeleton(expiresAt, QStringLiteral("yMMMd"), language)
                                    : expires);
  // Added only when present, so the joined line does not end in a bare separator.
  if (!stringAt(invite_, "label").isEmpty()) details << stringAt(invite_, "label");
  auto* detail = inviteLabel(details.join(QStringLiteral(" · ")));
  setThemedTextColor(detail, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  texts->addWidget(detail);
  row->addLayout(texts, 1);
  QPointer<GuildInviteRow> self(this);
  revoke_ = new KButton(QStringLiteral("revokeInvite"), [self] {
    if (self) detach(self->revoke(), "revoke invite");
  }, guildButton(true), this);
  row->addWidget(revoke_);
}

QCoro::Task<void> GuildInviteRow::revoke() {
  // The row can be destroyed while the question is open, so it is watched from before the first
  // suspension and tested after it.
  QPointer<GuildInviteRow> self(this);
  QCoro::Task<bool> asking = confirmAction(this, QStringLiteral("revokeInviteConfirm"));
  const bool yes = co_await std::move(asking);
  if (!yes || !self) co_return;
  // The action works on copies and not on the row, because the list may be rebuilt, and this row
  // deleted, while the request runs or when changed is called.
  GuildAdminDeps deps = deps_;
  const QString code = stringAt(invite_, "code");
  std::function<void()> changed = changed_;
  KAction action = [deps, code, changed]() -> QCoro::Task<void> {
    QCoro::Task<Json> sent = deps.api().request(QStringLiteral("DELETE"), apiPath({QStringLiteral("invites"), code}));
    co_await std::move(sent);
    // Runs only after the DELETE has completed; if the request throws, the list is not reloaded.
    if (changed) changed();
  };
  QCoro::Task<void> run = perform(this, std::move(action));
  co_await std::move(run);
}

GuildInviteSheet::GuildInviteSheet(GuildAdminDeps deps, std::optional<Json> channel, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), channel_(std::move(channel)) {
  setObjectName(QStringLiteral("guild-invite-sheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(10);
  auto* title = inviteLabel(guildText(deps_, QStringLiteral("invite")));
  title->setFont(KivoraTheme::of(this).text.titleMedium.font());
  column->addWidget(title);
  // Without a channel the sheet ends here, and create_, copy_ and linkLabel_ stay null.
  // createInvite tests the channel too, so it returns before touching them.
  if (!channel_) {
    column->addWidget(inviteLabel(guildText(deps_, QStringLiteral("inviteNoChannel"))));
    return;
  }
  column->addWidget(inviteLabel(QStringLiteral("#") + stringAt(*channel_, "name")));
  linkLabel_ = inviteLabel(QString());
  linkLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // A hidden widget takes no room in the layout; the label and the copy button appear with the
  // first link.
  linkLabel_->hide();
  column->addWidget(linkLabel_);
  auto* buttons = new QHBoxLayout;
  QPointer<GuildInviteSheet> self(this);
  create_ = new KButton(QStringLiteral("createInvite"), [self] {
    if (self) detach(self->createInvite(), "create invite");
  }, this);
  copy_ = new KButton(QStringLiteral("copy"), [self] {
    // Reads the link at the time of the click, so after several invites the newest one is copied.
    if (self && !self->link_.isEmpty()) QApplication::clipboard()->setText(self->link_);
  }, guildButton(true), this);
  copy_->hide();
  buttons->addWidget(create_);
  buttons->addWidget(copy_);
  buttons->addStretch(1);
  column->addLayout(buttons);
}

QCoro::Task<void> GuildInviteSheet::createInvite() {
  if (!channel_) co_return;
  QPointer<GuildInviteSheet> self(this);
  GuildAdminDeps deps = deps_;
  const QString channelId = stringAt(*channel_, "id");
  // The empty JSON object sends no limits or label of its own. Each run makes another invite and
  // replaces the link shown before.
  KAction action = [self, deps, channelId]() -> QCoro::Task<void> {
    QCoro::Task<Json> made = deps.api().request(
        QStringLiteral("POST"), apiPath({QStringLiteral("channels"), channelId, QStringLiteral("invites")}),
        Json::object());
    const Json invite = co_await std::move(made);
    // Closing the sheet during the request destroys it. The invite has been made by then, but
    // there is nowhere left to show its link.
    if (!self) co_return;
    const QString code = stringAt(invite, "code");
    self->link_ = QStringLiteral("kivora://invite/") + QString::fromUtf8(QUrl::toPercentEncoding(code));
    self->linkLabel_->setText(self->link_);
    self->linkLabel_->show();
    self->copy_->show();
  };
  QCoro::Task<void> run = perform(this, std::move(action));
  co_await std::move(run);
}

const std::optional<InvitePanelOpened>& lastInvitePanel() { return lastPanelOpened(); }

QCoro::Task<void> inviteDialog(QWidget* context, GuildAdminDeps deps, std::optional<QRectF> anchor,
                               std::optional<Json> channel) {
  if (!context) co_return;
  std::optional<Json> openChannel;
  if (const std::optional<Channel> c = deps.navigation.channel()) openChannel = c->json();
  std::optional<Json> openGuild;
  if (const std::optional<Guild> g = deps.navigation.guild()) openGuild = g->json();
  // The open channel and server are read once, here; moving elsewhere while the panel is open does
  // not change the channel it invites to.
  const std::optional<Json> chosen = inviteDialogChannel(channel, openChannel, openGuild);
  if (!desktopPopovers(context) && KivoraContext(context).mobile()) {
    // Recorded before the dialog is awaited, so the value can be read while the panel is still
    // open.
    lastPanelOpened() = InvitePanelOpened{InvitePanelKind::phoneSheet, chosen};
    KDialogBuilder sheet = [deps, chosen](KDialogHost&) -> QWidget* { return new GuildInviteSheet(deps, chosen); };
    QCoro::Task<std::optional<std::any>> shown =
        showKivoraDialog(std::move(sheet), context, true, KDialogPlacement::bottomSheet);
    co_await std::move(shown);
    co_return;
  }
  lastPanelOpened() = InvitePanelOpened{InvitePanelKind::anchored, chosen};
  KMenuBuilder builder = [deps, chosen](KMenuHost&) -> QWidget* {
    return new KMenuPanel({new GuildInviteSheet(deps, chosen)}, kGuildAdminMetrics.invitePanelWidth);
  };
  // A caller's rectangle wins; otherwise the panel hangs on the context widget, which for the tab
  // is its invite button.
  const QRectF at = anchor ? *anchor : anchorRectOf(context);
  QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(context, at, std::move(builder));
  co_await std::move(shown);
}

QWidget* guildInvitesTab(GuildAdminDeps deps, QString guildId, int reloadCount, std::function<void()> reload,
                         QWidget* parent) {
  auto* body = new QWidget(parent);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kGuildAdminMetrics.sectionGap);
  QPointer<QWidget> view(body);
  KButton* invite = nullptr;
  // The callback is made while invite is still null, so capturing the pointer would keep a null.
  // It looks the button up by object name at the click instead, and the name set below must match.
  invite = new KButton(QStringLiteral("invite"), [deps, view] {
    // Closing the panel leaves the list as it is.
    if (view) detach(inviteDialog(view->findChild<KButton*>(QStringLiteral("guild-invite-button")), deps), "invite");
  }, body);
  invite->setObjectName(QStringLiteral("guild-invite-button"));
  auto* line = new QHBoxLayout;
  line->addWidget(invite);
  line->addStretch(1);
  column->addLayout(line);
  const QString path = apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("invites")});
  // Runs after this function has returned, so it captures deps and reload by value.
  GuildTabBuilder build = [deps, reload](QWidget* context, const Json& value) -> QWidget* {
    auto* list = new QWidget(context);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(kGuildAdminMetrics.rowGap);
    for (Json& invite : objects(value))
      rows->addWidget(new Panel(new GuildInviteRow(deps, std::move(invite), reload)));
    // Takes the spare height, so a short list stays at the top instead of spreading its rows.
    rows->addStretch(1);
    return list;
  };
  column->addWidget(
      guildTabContent(deps, path, QStringLiteral("invites-%1").arg(reloadCount), std::move(build), true, body), 1);
  return body;
}

}  // namespace kivora
