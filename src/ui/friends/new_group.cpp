/*
 * Lists the user's friends as checkboxes and makes a group conversation of the ticked ones.
 * newGroup chooses an anchored menu or a dialog and builds a GroupDialog inside it. Each click
 * goes through tick into selected_, and refresh copies that list back to the boxes and the create
 * button. create passes a copy of the list to createIn, which closes the popup once the answer
 * carries an id. The widget can go away while a request runs, so create and createIn hold it by
 * QPointer and test it after waiting.
 */
#include "ui/friends/new_group.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "data/http_api.h"
#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/friends/friends_metrics.h"
#include "ui/friends/friends_rules.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/perform.h"
#include "ui/people/open_dm.h"

namespace kivora {

// Recipients "a" and "b" give type "group_dm" and recipients ["a", "b"]. Starting from Json::array
// keeps an empty list as [] instead of null.
Json groupDmBody(const QStringList& recipients) {
  Json list = Json::array();
  for (const QString& id : recipients) list.push_back(id.toStdString());
  return Json{{"type", "group_dm"}, {"recipients", list}};
}

// As a popover the widget brings its own padding, title and button row. In the dialog form the
// card made by newGroup supplies the title and takes the buttons, so those parts are left out
// here.
GroupDialog::GroupDialog(FriendsDeps deps, bool popover, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), popover_(popover) {
  setObjectName(QStringLiteral("new-group"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(popover_ ? kGroupDialog.padding : 0, popover_ ? kGroupDialog.padding : 0,
                             popover_ ? kGroupDialog.padding : 0, popover_ ? kGroupDialog.padding : 0);
  column->setSpacing(kGroupDialog.gap);
  if (popover_) {
    auto* title = new QLabel(deps_.texts.t(QStringLiteral("newGroup")), this);
    title->setObjectName(QStringLiteral("new-group-title"));
    title->setFont(KivoraTheme::of(this).text.titleMedium.font());
    setThemedTextColor(title, [](const KivoraTheme& t) { return t.colors.onSurface; });
    column->addWidget(title);
  }
  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  for (const Json& r : deps_.community.relationships()) {
    if (stringAt(r, "type") != QLatin1String("friend")) continue;
    const Json& user = field(r, "user");
    const QString id = stringAt(user, "id");
    // The id is the key for selected_ and for finding the box again, so a friend without one
    // cannot be offered.
    if (id.isEmpty()) continue;
    auto* box = new QCheckBox(groupCandidateLabel(user), list);
    box->setObjectName(QStringLiteral("group-candidate-") + id);
    box->setMinimumHeight(kGroupDialog.rowHeight);
    setThemedTextColor(box, [](const KivoraTheme& t) { return t.colors.onSurface; });
    // clicked fires for the user's presses but not for setChecked, so refresh can set the boxes
    // without coming back into tick.
    connect(box, &QCheckBox::clicked, this, [this, id](bool on) { tick(id, on); });
    rows->addWidget(box);
    boxes_.append({id, box});
  }
  rows->addStretch(1);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The list was created without a parent; the scroll area takes ownership of it here.
  scroll->setWidget(list);
  scroll->viewport()->setAutoFillBackground(false);
  list->setAttribute(Qt::WA_TranslucentBackground);
  const QWidget* window = parent ? parent->window() : nullptr;
  const int half = window ? window->height() / 2 : 400;
  scroll->setMaximumHeight(half);
  // The list asks for the height of all its rows up to half the window, 350 in a window 700 high,
  // and scrolls beyond that. Without a parent window the cap is 400.
  scroll->setMinimumHeight(boxes_.isEmpty() ? 0 : qMin(half, int(boxes_.size()) * kGroupDialog.rowHeight));
  if (!popover_) scroll->setFixedWidth(kGroupDialog.dialogListWidth);
  column->addWidget(scroll, 1);
  // The callbacks hold the widget weakly, so a press does nothing once it is gone.
  QPointer<GroupDialog> self(this);
  cancel_ = new KButton(
      QStringLiteral("cancel"), [self] {
        if (self) closeEnclosingPopup(self);
      },
      KButton::Options{std::nullopt, true}, this);
  create_ = new KButton(QStringLiteral("newGroup"), [self] {
    if (self) detach(self->create(), "new group");
  }, this);
  create_->setObjectName(QStringLiteral("new-group-create"));
  if (popover_) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(create_);
    column->addLayout(buttons);
  } else {
    // No layout here holds the buttons in this form, so they stay hidden until newGroup shows them
    // and passes them to the card.
    cancel_->hide();
    create_->hide();
  }
  refresh();
}

QCheckBox* GroupDialog::candidate(const QString& userId) const {
  for (const auto& [id, box] : boxes_)
    if (id == userId) return box;
  return nullptr;
}

void GroupDialog::tick(const QString& userId, bool ticked) {
  tickGroupMember(selected_, userId, ticked);
  // Needed even when the tick was refused: with nine selected, the tenth box has already checked
  // itself on the click, and refresh unchecks it again.
  refresh();
}

void GroupDialog::refresh() {
  for (const auto& [id, box] : boxes_) box->setChecked(selected_.contains(id));
  create_->setEnabled(!selected_.isEmpty() && !creating_);
}

namespace {

QCoro::Task<void> createIn(QPointer<GroupDialog> dialog, FriendsDeps deps, QStringList recipients) {
  OpenDmDeps opening{deps.session, deps.community, deps.navigation, deps.api, deps.texts};
  QCoro::Task<Json> making = makeAndOpenConversation(opening, groupDmBody(recipients));
  const Json answer = co_await std::move(making);
  // Without an id in the answer the popup stays open with its ticks, so the user can try again.
  if (!dialog || stringAt(answer, "id").isEmpty()) co_return;
  if (whole(field(answer, "pending_invite_count")) > 0)
    showKToast(dialog, deps.texts.t(QStringLiteral("socialInviteSent")));
  // Comes after the toast, which takes the dialog as its context.
  closeEnclosingPopup(dialog);
}

}  // namespace

QCoro::Task<void> GroupDialog::create() {
  if (creating_ || selected_.isEmpty()) co_return;
  QPointer<GroupDialog> self(this);
  // Set before the first wait, so a second call made meanwhile returns at the check above.
  creating_ = true;
  refresh();
  // Copies, because the request may outlive the dialog and the boxes can still be ticked while it
  // runs.
  FriendsDeps deps = deps_;
  QStringList recipients = selected_;
  QCoro::Task<void> running = perform(this, [self, deps, recipients] { return createIn(self, deps, recipients); });
  co_await std::move(running);
  // createIn may have closed the popup and with it this widget, after which no member may be
  // touched.
  if (!self) co_return;
  creating_ = false;
  refresh();
}

QCoro::Task<void> newGroup(FriendsDeps deps, QWidget* context) {
  if (!context) co_return;
  QPointer<QWidget> view(context);
  // The builders capture deps by value and create the chooser with the host as its parent, so the
  // host owns it.
  if (desktopPopovers(context)) {
    KMenuBuilder builder = [deps](KMenuHost& host) -> QWidget* {
      auto* dialog = new GroupDialog(deps, true, &host);
      return new KMenuPanel({dialog}, kGroupDialog.panelWidth, 0);
    };
    AnchoredMenuOptions options;
    QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(context, anchorRectOf(context), builder, options);
    co_await std::move(shown);
    co_return;
  }
  KDialogBuilder builder = [deps](KDialogHost& host) -> QWidget* {
    auto* dialog = new GroupDialog(deps, false, &host);
    QList<QWidget*> buttons{dialog->cancelButton(), dialog->createButton()};
    for (QWidget* b : buttons) b->show();
    return kDialogCard(host, deps.texts.t(QStringLiteral("newGroup")), false, dialog, buttons);
  };
  QCoro::Task<std::optional<std::any>> shown = showKivoraDialog(builder, context);
  co_await std::move(shown);
}

}  // namespace kivora
