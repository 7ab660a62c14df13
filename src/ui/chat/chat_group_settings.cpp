/*
 * Runs the settings of a group conversation from one button, and the banner that offers to join a
 * group by invite. A click opens a menu or a sheet that yields the key of the chosen entry, and
 * act() turns that key into its own dialogs and HTTP requests. Each wait can outlive the widget,
 * the account or the open channel, so the flow notes the user and session family at its start and
 * compares them through current() before it goes on. The banner follows the navigation and session
 * areas to decide whether it shows, and locks its buttons while a join is running.
 */
#include "ui/chat/chat_group_settings.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>
#include <any>
#include <memory>

#include "data/api_error.h"
#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "model/build_settings.h"
#include "platform/file_picker.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/chat/chat_metrics.h"
#include "ui/chat/group_settings_rules.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/dialog_file_picker.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/mobile_sheet.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

namespace {

// Looks at the pointer before calling in, since the button may be gone by the time the task
// starts. From then on openSettings() guards itself with its own pointer.
QCoro::Task<void> runSettings(QPointer<ChatGroupSettings> self) {
  if (!self) co_return;
  QCoro::Task<void> flow = self->openSettings();
  co_await std::move(flow);
}

// A card of the flow's dialogs: the title over the given rows.
QWidget* flowCard(KDialogHost& dialog, const QString& title, const QList<QWidget*>& rows, int width, const char* name) {
  const GroupSettingsMetrics& m = kGroupSettingsMetrics;
  auto* card = new QWidget;
  card->setObjectName(QLatin1String(name));
  card->setAttribute(Qt::WA_StyledBackground);
  // The object name doubles as the style sheet's id selector, so background and radius apply to
  // the card alone and are not taken over by the labels and tiles inside it. Two widgets of one
  // dialog should therefore not share this name.
  const QString selector = QLatin1String(name);
  setThemedStyleSheet(card, [selector](const KivoraTheme& t) {
    return QStringLiteral("#%1 { background: %2; border-radius: %3px; }")
        .arg(selector, cssColor(KivoraSurfaces::ofTheme(t).high))
        .arg(t.components.dialogRadius);
  });
  auto* v = new QVBoxLayout(card);
  v->setContentsMargins(m.dialogPadding, m.dialogPadding, m.dialogPadding, m.dialogPadding);
  v->setSpacing(m.rowGap);
  auto* heading = new QLabel(title, card);
  heading->setFont(KivoraTheme::of(&dialog).text.titleMedium.font());
  setThemedTextColor(heading, [](const KivoraTheme& t) { return t.colors.onSurface; });
  v->addWidget(heading);
  for (QWidget* row : rows) {
    // The rows arrive without a parent; from here the card owns them and deletes them with itself.
    row->setParent(card);
    v->addWidget(row);
  }
  card->setFixedWidth(width);
  return card;
}

}  // namespace

// ---- the settings button ----------------------------------------------------------

ChatGroupSettings::ChatGroupSettings(ChatDeps deps, Channel channel, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), channel_(std::move(channel)) {
  setObjectName(QStringLiteral("chat-group-settings"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  QPointer<ChatGroupSettings> self(this);
  KIcon::Options o;
  o.size = kGroupSettingsMetrics.buttonIcon;
  button_ = new KIcon(
      lineIcon(KLineGlyph::settings), QStringLiteral("chatGroupSettings"),
      [self] {
        if (self) detach(perform(self, [self] { return runSettings(self); }), "group settings");
      },
      o, this);
  button_->setObjectName(QStringLiteral("header-group-settings"));
  row->addWidget(button_);
}

// Tells whether the flow still acts for the situation it began in. userId_ and family_ are what
// openSettings() noted, so the answer means nothing before that has run. A signed-out user counts
// as an empty id. For example, a menu opened by user "7" and answered after a switch to user "9"
// compares "9" with "7" and gives false, as does moving on to another channel.
bool ChatGroupSettings::current() const {
  const std::optional<User>& user = deps_.session.user();
  return (user ? user->id() : QString()) == userId_ && deps_.session.sessionFamily() == family_ &&
         deps_.navigation.channelId() == channel_.id();
}

// Shows the entries that groupMenuEntries() gives for this channel, waits for one key and hands it
// to act(). Both layouts end in the same optional key, so what follows does not depend on which
// one was shown.
QCoro::Task<void> ChatGroupSettings::openSettings() {
  QPointer<ChatGroupSettings> self(this);
  const std::optional<User>& user = deps_.session.user();
  // Noted before the first wait; taken any later, current() would compare the new state with
  // itself and miss a switch made while the menu was open.
  userId_ = user ? user->id() : QString();
  family_ = deps_.session.sessionFamily();
  const std::vector<GroupMenuEntry> entries = groupMenuEntries(channel_);
  const std::function<QString(const QString&)> t = deps_.texts.t;
  std::optional<QString> chosen;
  if (desktopPopovers(button_)) {
    // Entries and texts are captured by value, so building the menu reads nothing of this widget.
    KMenuBuilder builder = [entries, t](KMenuHost& host) -> QWidget* {
      QPointer<KMenuHost> owner(&host);
      QList<QWidget*> items;
      for (const GroupMenuEntry& e : entries) {
        KMenuItem::Options o;
        o.icon = lineIcon(e.glyph);
        // Leaving the group is the one entry marked as destructive.
        o.destructive = e.key == u"chatGroupLeave";
        const QString key = e.key;
        // The key given to close() becomes the menu's result. The host is held weakly because the
        // tap handler belongs to an item and must not reach a host that is already gone.
        o.onTap = [owner, key] {
          if (owner) owner->close(std::any(key));
        };
        auto* item = new KMenuItem(t(e.key), o);
        item->setObjectName(QStringLiteral("group-menu-") + e.key);
        items << item;
      }
      auto* panel = new KMenuPanel(items, kGroupSettingsMetrics.menuWidth, kGroupSettingsMetrics.menuPadding);
      panel->setObjectName(QStringLiteral("group-menu"));
      return panel;
    };
    AnchoredMenuOptions o;
    o.alignEnd = true;
    QCoro::Task<std::optional<QString>> shown =
        showAnchoredMenu<QString>(button_, anchorRectOf(button_), std::move(builder), o);
    chosen = co_await std::move(shown);
  } else {
    // The phone layout's sheet, one row per entry.
    KMobileSheetBuilder builder = [entries, t](KDialogHost& dialog) -> QWidget* {
      QPointer<KDialogHost> owner(&dialog);
      auto* body = new QWidget;
      body->setObjectName(QStringLiteral("group-menu-sheet"));
      auto* column = new QVBoxLayout(body);
      column->setContentsMargins(0, 0, 0, kGroupSettingsMetrics.sheetBottom);
      column->setSpacing(0);
      for (const GroupMenuEntry& e : entries) {
        auto* label = new QLabel(t(e.key));
        const QString key = e.key;
        KivoraTile::Options o;
        o.leading = new KIcon(lineIcon(e.glyph), QString(), nullptr);
        o.onTap = [owner, key] {
          if (owner) owner->close(std::any(key));
        };
        auto* tile = new KivoraTile(label, o, body);
        tile->setObjectName(QStringLiteral("group-menu-") + e.key);
        column->addWidget(tile);
      }
      return body;
    };
    QCoro::Task<std::optional<std::any>> shown =
        showMobileSheet(button_, t(QStringLiteral("chatGroupSettings")), std::move(builder));
    const std::optional<std::any> answer = co_await std::move(shown);
    // A sheet closed without a choice gives no answer or an empty one. The pointer form of
    // any_cast yields null for another type instead of throwing, so chosen then simply stays
    // unset.
    if (answer && answer->has_value())
      if (const QString* key = std::any_cast<QString>(&*answer)) chosen = *key;
  }
  // The order matters: current() reads members, so the widget's own existence is tested first. A
  // dismissed menu and a changed user, session or channel end the flow silently.
  if (!self || !chosen || !current()) co_return;
  QCoro::Task<void> acting = act(*chosen);
  co_await std::move(acting);
}

// Lists the candidates as tiles and returns the id of the tapped one, or nothing when the dialog
// is dismissed. No member is read after the wait, so it may finish after the widget is gone; the
// caller has to check that itself.
QCoro::Task<std::optional<QString>> ChatGroupSettings::chooseUser(QString titleKey, std::vector<Json> candidates) {
  const std::function<QString(const QString&)> t = deps_.texts.t;
  KDialogBuilder builder = [t, titleKey, candidates](KDialogHost& dialog) -> QWidget* {
    QPointer<KDialogHost> owner(&dialog);
    QList<QWidget*> rows;
    // Without candidates the dialog still opens, with a line of text in place of tiles, and can
    // then only end without an id.
    if (candidates.empty()) {
      auto* none = new QLabel(t(QStringLiteral("chatPreviewEmpty")));
      none->setObjectName(QStringLiteral("group-candidates-empty"));
      setThemedTextColor(none, [](const KivoraTheme& th) { return th.colors.onSurfaceVariant; });
      rows << none;
    }
    for (const Json& user : candidates) {
      const QString id = stringAt(user, "id");
      auto* label = new QLabel(groupCandidateName(user));
      // QLabel guesses the format by default, so a name containing tags would be rendered as rich
      // text; this shows it as it was typed.
      label->setTextFormat(Qt::PlainText);
      KivoraTile::Options o;
      o.onTap = [owner, id] {
        if (owner) owner->close(std::any(id));
      };
      auto* tile = new KivoraTile(label, o);
      tile->setObjectName(QStringLiteral("group-candidate-") + id);
      rows << tile;
    }
    return flowCard(dialog, t(titleKey), rows, kGroupSettingsMetrics.dialogWidth, "group-candidates");
  };
  QCoro::Task<std::optional<QString>> shown = kivoraDialog<QString>(std::move(builder), button_);
  const std::optional<QString> id = co_await std::move(shown);
  co_return id;
}

// Carries out one menu entry; an unknown key does nothing. The key is taken by value so that it
// lives in the coroutine's own frame across the waits. Errors of the requests are not caught here
// and travel to the caller.
QCoro::Task<void> ChatGroupSettings::act(QString key) {
  QPointer<ChatGroupSettings> self(this);
  // Held weakly, as the API object may be destroyed during a wait; it is tested again before each
  // request.
  QPointer<HttpApi> api(&deps_.api);
  const QString channelId = channel_.id();
  // Adding a member and naming an admin share the person dialog, whose title is the menu key
  // itself. They differ in the candidates and in where the id goes: in the body's "recipients"
  // list for a member, at the end of the path for an admin.
  if (key == u"chatGroupAdd" || key == u"chatGroupAdmin") {
    const bool add = key == u"chatGroupAdd";
    std::vector<Json> candidates =
        add ? groupAddCandidates(deps_.community.relationships(), channel_) : groupAdminCandidates(channel_, userId_);
    QCoro::Task<std::optional<QString>> choosing = chooseUser(key, std::move(candidates));
    const std::optional<QString> id = co_await std::move(choosing);
    if (!self || !id || !current() || !api) co_return;
    if (add) {
      QCoro::Task<Json> adding =
          api->request(QStringLiteral("POST"),
                       apiPath({QStringLiteral("dms"), QStringLiteral("groups"), channelId, QStringLiteral("members")}),
                       Json{{"recipients", Json::array({id->toStdString()})}});
      co_await std::move(adding);
    } else {
      QCoro::Task<Json> granting = api->request(
          QStringLiteral("PUT"),
          apiPath({QStringLiteral("dms"), QStringLiteral("groups"), channelId, QStringLiteral("admins"), *id}));
      co_await std::move(granting);
    }
    co_return;
  }
  if (key == u"chatGroupRename") {
    PromptOptions o;
    o.initial = channel_.name();
    QCoro::Task<std::optional<QString>> asking = prompt(button_, QStringLiteral("chatGroupRename"), o);
    const std::optional<QString> answer = co_await std::move(asking);
    if (!self || !answer) co_return;
    // An answer such as "  Trip " is sent as "Trip", and one of spaces alone becomes empty and
    // ends the flow without a request.
    const QString name = answer->trimmed();
    if (name.isEmpty() || !current() || !api) co_return;
    QCoro::Task<Json> renaming =
        api->request(QStringLiteral("PATCH"), apiPath({QStringLiteral("dms"), QStringLiteral("groups"), channelId}),
                     Json{{"name", name.toStdString()}});
    co_await std::move(renaming);
    co_return;
  }
  if (key == u"chatGroupPhoto") {
    FilePicker* picker = deps_.filePicker ? deps_.filePicker : &DialogFilePicker::instance();
    QCoro::Task<QList<PickedFile>> picking = picker->pickFiles();
    const QList<PickedFile> files = co_await std::move(picking);
    if (!self) co_return;
    std::optional<PickedFile> file;
    // The first picked file whose name groupPictureExtension() accepts is used. If the second of
    // three is the first to pass, the first and third are ignored.
    for (const PickedFile& f : files)
      if (groupPictureExtension(f.name)) {
        file = f;
        break;
      }
    if (!file || !current()) co_return;
    // A picker may deliver the content at once or only a path with a length; content already in
    // memory gives the size that counts.
    const qint64 size = file->bytes ? file->bytes->size() : file->length;
    // Refused before anything is read or sent.
    if (!groupPictureAccepted(size))
      throw ApiErrorDisplay(deps_.texts.t(QStringLiteral("attach")) + QStringLiteral(" · 8 MB"));
    QByteArray bytes;
    if (file->bytes) {
      bytes = *file->bytes;
    } else {
      // Only a file delivered as a path is read here, away from the interface thread and with the
      // picture limit passed along.
      QCoro::Task<QByteArray> reading = readFileOffThread(file->path, kGroupPictureLimit);
      bytes = co_await std::move(reading);
    }
    if (!self || !current() || !api) co_return;
    // The picture is set in two steps: it is uploaded as an attachment of the channel, then the
    // group's icon_id is pointed at the id that came back. The upload names the user the flow
    // began with.
    QCoro::Task<Json> uploading =
        api->upload(apiPath({QStringLiteral("channels"), channelId, QStringLiteral("attachments")}), file->name, bytes,
                    Json{{"expected_user_id", userId_.toStdString()}});
    const Json uploaded = co_await std::move(uploading);
    // A switch during the upload stops here, which leaves the group's picture as it was although
    // the file has been sent.
    if (!self || !current() || !api) co_return;
    const QString iconId = stringAt(uploaded, "id");
    if (iconId.isEmpty()) co_return;
    QCoro::Task<Json> setting =
        api->request(QStringLiteral("PATCH"), apiPath({QStringLiteral("dms"), QStringLiteral("groups"), channelId}),
                     Json{{"icon_id", iconId.toStdString()}});
    co_await std::move(setting);
    co_return;
  }
  if (key == u"chatGroupRemovePhoto") {
    // openSettings() tested current() right before calling, and nothing has been awaited since, so
    // only the API object is tested.
    if (!api) co_return;
    QCoro::Task<Json> removing =
        api->request(QStringLiteral("PATCH"), apiPath({QStringLiteral("dms"), QStringLiteral("groups"), channelId}),
                     Json{{"icon_id", nullptr}});
    co_await std::move(removing);
    co_return;
  }
  if (key == u"chatGroupInviteLink") {
    if (!api) co_return;
    QCoro::Task<Json> creating =
        api->request(QStringLiteral("POST"),
                     apiPath({QStringLiteral("dms"), QStringLiteral("groups"), channelId, QStringLiteral("invite")}));
    const Json answer = co_await std::move(creating);
    if (!self || !current()) co_return;
    // The link is built from the host of the configured site and the code in the answer. An empty
    // result ends the flow before the clipboard is touched.
    const QString link = groupInviteLink(QUrl(BuildSettings::current().siteBase).host(), stringAt(answer, "code"));
    if (link.isEmpty()) co_return;
    // Copied before the dialog opens, so the link is on the clipboard however the dialog is
    // closed.
    QGuiApplication::clipboard()->setText(link);
    // Changing the clipboard can run handlers connected to its signals, so the widget is tested
    // again before its members are read.
    if (!self) co_return;
    const std::function<QString(const QString&)> t = deps_.texts.t;
    KDialogBuilder builder = [t, link](KDialogHost& dialog) -> QWidget* {
      QPointer<KDialogHost> owner(&dialog);
      auto* text = new QLabel(link);
      text->setObjectName(QStringLiteral("group-invite-link"));
      text->setTextFormat(Qt::PlainText);
      text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      text->setWordWrap(true);
      auto* close = new KButton(QStringLiteral("close"), [owner] {
        if (owner) owner->close(std::nullopt);
      });
      return kDialogCard(dialog, t(QStringLiteral("chatGroupInviteLink")), false, text, {close});
    };
    QCoro::Task<std::optional<std::any>> shown = showKivoraDialog(std::move(builder), button_);
    co_await std::move(shown);
    co_return;
  }
  if (key == u"chatGroupLeave") {
    const std::function<QString(const QString&)> t = deps_.texts.t;
    KDialogBuilder builder = [t](KDialogHost& dialog) -> QWidget* {
      QPointer<KDialogHost> owner(&dialog);
      auto* text = new QLabel(t(QStringLiteral("chatGroupLeaveConfirm")));
      text->setWordWrap(true);
      KButton::Options secondary;
      secondary.secondary = true;
      auto* cancel = new KButton(
          QStringLiteral("cancel"),
          [owner] {
            if (owner) owner->close(std::nullopt);
          },
          secondary);
      auto* leave = new KButton(QStringLiteral("chatGroupLeave"), [owner] {
        if (owner) owner->close(std::any(true));
      });
      return kDialogCard(dialog, t(QStringLiteral("chatGroupLeave")), false, text, {cancel, leave});
    };
    QCoro::Task<std::optional<bool>> asking = kivoraDialog<bool>(std::move(builder), button_);
    const std::optional<bool> answer = co_await std::move(asking);
    // Only the leave button closes the dialog with true. Cancelling or dismissing it gives no
    // value, and the group is left only if user, session and channel are still the same.
    if (!self || !answer || !*answer || !current() || !api) co_return;
    QCoro::Task<Json> leaving =
        api->request(QStringLiteral("POST"),
                     apiPath({QStringLiteral("dms"), QStringLiteral("groups"), channelId, QStringLiteral("leave")}));
    co_await std::move(leaving);
  }
}

// ---- the invite banner ------------------------------------------------------------

namespace {

QCoro::Task<void> runJoin(QPointer<ChatGroupInviteBanner> self) {
  if (!self) co_return;
  QCoro::Task<void> joining = self->joinGroup();
  co_await std::move(joining);
}

}  // namespace

ChatGroupInviteBanner::ChatGroupInviteBanner(ChatDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  const GroupSettingsMetrics& m = kGroupSettingsMetrics;
  setObjectName(QStringLiteral("group-invite-banner"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(m.bannerPadding, m.bannerPadding, m.bannerPadding, m.bannerPadding);
  row->setSpacing(m.bannerGap);
  row->addStretch(1);
  auto* text = new QLabel(deps_.texts.t(QStringLiteral("chatGroupJoinConfirm")), this);
  text->setObjectName(QStringLiteral("group-invite-text"));
  setThemedTextColor(text, [](const KivoraTheme& t) { return t.colors.onSurface; });
  row->addWidget(text);
  QPointer<ChatGroupInviteBanner> self(this);
  KButton::Options secondary;
  secondary.secondary = true;
  NavigationArea* navigation = &deps_.navigation;
  cancel_ = new KButton(
      QStringLiteral("cancel"),
      [self, navigation] {
        // The banner does not hide itself here; dropping the pending invite is enough, since
        // follow() derives visibility from it.
        if (self) navigation->dismissGroupInvite();
      },
      secondary, this);
  row->addWidget(cancel_);
  join_ = new KButton(
      QStringLiteral("chatGroupJoin"),
      [self] {
        if (self) detach(perform(self, [self] { return runJoin(self); }), "group invite");
      },
      this);
  row->addWidget(join_);
  row->addStretch(1);
  connect(&deps_.navigation.revision(), &ValueSignalBase::changed, this, [this] { follow(); });
  connect(&deps_.session.revision(), &ValueSignalBase::changed, this, [this] { follow(); });
  // The notifier is known only as a QObject, so the connection is made by signature. It repaints
  // the banner, whose background is looked up in paintEvent().
  if (deps_.notifier) connect(deps_.notifier, SIGNAL(notified()), this, SLOT(update()));
  // The signals report later changes only, so the first state has to be applied by hand.
  follow();
}

// Derives everything from the present state, so it can be called at any time and in any order. The
// banner needs a pending invite and a signed-in user who is neither guardian-locked, restricted
// nor under a sanction; a single failing condition hides it.
void ChatGroupInviteBanner::follow() {
  const SessionArea& s = deps_.session;
  const bool shown = deps_.navigation.pendingGroupInvite().has_value() && s.user().has_value() && !s.guardianLocked() &&
                     !s.restricted() && !s.sanction().has_value();
  setVisible(shown);
  join_->setEnabled(!busy_);
  cancel_->setEnabled(!busy_);
}

// Accepts the pending invite with both buttons disabled meanwhile. The banner may be destroyed
// during the wait, so members are touched afterwards only through the weak pointer.
QCoro::Task<void> ChatGroupInviteBanner::joinGroup() {
  QPointer<ChatGroupInviteBanner> self(this);
  busy_ = true;
  follow();
  QPointer<CommunityArea> community(&deps_.community);
  std::exception_ptr failure;
  try {
    if (community) {
      QCoro::Task<void> accepting = community->acceptGroupInvite();
      co_await std::move(accepting);
    }
  } catch (...) {
    // The failure is kept rather than passed on at once, so that the buttons are enabled again
    // before the caller sees the error; otherwise a failed join could not be retried.
    failure = std::current_exception();
  }
  if (self) {
    self->busy_ = false;
    self->follow();
  }
  if (failure) std::rethrow_exception(failure);
}

void ChatGroupInviteBanner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), KivoraSurfaces::of(this).container);
}

}  // namespace kivora
