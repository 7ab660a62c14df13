/*
 * Draws the community area's social invitations, either as a list or as one opened invitation, and
 * sends the user's answers back to it. Clicks do not change the page directly: they start detached
 * coroutines on the area, and its change signal leads to rebuild, which draws the page anew from
 * the area's fields. rebuild compares a summary of those fields with the last one and leaves the
 * widgets alone when nothing differs. Widgets can vanish while a coroutine waits, so the answering
 * code holds them by QPointer and checks again after each wait.
 */
#include "ui/social_invitations/social_invitations_page.h"

#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/avatar.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/k_wrap_layout.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

namespace {

// An upper limit, not a fixed width: a narrower window shrinks the column, a wider one leaves it
// centred.
constexpr int kInvitationsPageWidth = 640;

QLabel* invitationLine(const QString& text, bool secondary, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Names are chosen by other users, so markup in them is shown as typed and not interpreted.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  setThemedTextColor(label, [secondary](const KivoraTheme& t) {
    return secondary ? t.colors.onSurfaceVariant : t.colors.onSurface;
  });
  return label;
}

// The parameters are taken by value so that they live in the coroutine's frame; references could
// dangle once the click handler that started it has returned.
QCoro::Task<void> openOneInvitation(DiscoveryDeps deps, QString id) {
  QCoro::Task<void> opening = deps.community.openSocialInvitation(std::move(id));
  co_await std::move(opening);
}

QCoro::Task<void> openInvitationList(DiscoveryDeps deps) {
  QCoro::Task<void> opening = deps.community.openSocialInvitations();
  co_await std::move(opening);
}

QCoro::Task<void> refreshInvitationList(DiscoveryDeps deps) {
  QCoro::Task<void> refreshing = deps.community.refreshSocialInvitations();
  co_await std::move(refreshing);
}

// The answer to one invitation: "block" is asked first; "saved" once done.
QCoro::Task<void> answerInvitation(QPointer<InvitationDetail> detail, DiscoveryDeps deps, QString id, QString action) {
  // Only blocking needs a confirmation; accepting and declining go straight to the request.
  if (action == QLatin1String("block")) {
    QCoro::Task<bool> asking = confirmAction(detail, QStringLiteral("socialInviteConfirmBlock"));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed) co_return;
  }
  // The detail may have been destroyed while the question was open, in which case no answer is
  // sent.
  if (!detail) co_return;
  QCoro::Task<bool> responding = deps.community.respondToSocialInvitation(id, action);
  const bool done = co_await std::move(responding);
  // A rebuild hides an old detail before it is really deleted, so a pointer that is still set is
  // not enough: isVisible() keeps the toast off a detail on its way out.
  if (done && detail && detail->isVisible()) showKToast(detail, deps.texts.t(QStringLiteral("saved")));
}

QCoro::Task<void> respondFromDetail(QPointer<InvitationDetail> detail, DiscoveryDeps deps, QString id, QString action,
                              std::function<void()> done) {
  // The lambda is no coroutine itself. It hands its captures by value to answerInvitation, whose
  // frame keeps them for as long as the answer runs.
  QCoro::Task<void> run = perform(detail, [detail, deps, id, action] { return answerInvitation(detail, deps, id, action); });
  co_await std::move(run);
  // Also reached when the user declines the block question, so the buttons come back to life then
  // too.
  if (detail) done();
}

}  // namespace

QString socialInvitationOrigin(const SocialInvitation& invitation, const std::function<QString(const QString&)>& t) {
  // The team text is the fallback for every originKind not named below.
  QString key = QStringLiteral("socialInviteTeam");
  if (invitation.originKind == QLatin1String("relationship")) key = QStringLiteral("socialInviteContact");
  else if (invitation.originKind == QLatin1String("group_dm")) key = QStringLiteral("socialInviteGroup");
  else if (invitation.originKind == QLatin1String("guild")) key = QStringLiteral("socialInviteServer");
  const QString name = invitation.originName.trimmed();
  // `kind` and `originKind` are separate fields: an invitation of kind "contact" never shows a
  // name, whatever its origin. A "guild" origin named " Chess " gives the server text followed by
  // " · Chess".
  if (invitation.kind != QLatin1String("contact") && !name.isEmpty()) return t(key) + QStringLiteral(" · ") + name;
  return t(key);
}

InvitationRetry::InvitationRetry(const QString& errorText, std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("invitationRetry"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  // The stretch of 1 gives the text all the spare width and keeps the button at the right edge.
  row->addWidget(invitationLine(errorText, false, this), 1);
  retry_ = new KButton(QStringLiteral("retry"), std::move(onRetry), KButton::Options{std::nullopt, true}, this);
  row->addWidget(retry_);
}

// The invitation is held by value, so the detail does not depend on the area's own record, which
// may be replaced while an answer is running.
InvitationDetail::InvitationDetail(DiscoveryDeps deps, SocialInvitation invitation, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), invitation_(std::move(invitation)) {
  setObjectName(QStringLiteral("invitationDetail"));
  const auto t = deps_.texts.t;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(0);
  auto* head = new QHBoxLayout;
  const QString name = invitation_.sender.name();
  Avatar::Options picture;
  picture.image = invitation_.sender.avatar();
  head->addWidget(new Avatar(name, 48, picture, this));
  head->addSpacing(12);
  auto* names = new QVBoxLayout;
  QLabel* title = invitationLine(name, false, this);
  title->setFont(KivoraTheme::of(this).text.titleMedium.font());
  names->addWidget(title);
  if (!invitation_.sender.username().isEmpty())
    names->addWidget(invitationLine(QStringLiteral("@") + invitation_.sender.username(), true, this));
  head->addLayout(names, 1);
  column->addLayout(head);
  column->addSpacing(12);
  column->addWidget(invitationLine(socialInvitationOrigin(invitation_, t), true, this));
  // An invitation without an expiry date gets no line, and expiryText() stays empty.
  if (invitation_.expiresAt) {
    const QLocale locale(deps_.texts.language ? deps_.texts.language() : QString());
    // Converted before it is split, since the day can change with the time: 23:30 UTC is 01:30 of
    // the next day at UTC+2.
    const QDateTime local = invitation_.expiresAt->toLocalTime();
    const QString when = locale.toString(local.date(), QLocale::ShortFormat) + QStringLiteral(" · ") +
                         locale.toString(local.time(), QStringLiteral("HH:mm"));
    expiry_ = t(QStringLiteral("socialInviteExpiry")).replace(QStringLiteral("{date}"), when);
    column->addWidget(invitationLine(expiry_, true, this));
  }
  column->addSpacing(16);
  auto* row = new QWidget(this);
  auto* wrap = new KWrapLayout(8, row);
  // Each pair is the button's text key and the action sent. They differ for the second button,
  // which reads "reject" but sends "decline".
  const QList<QPair<QString, QString>> choices{{QStringLiteral("accept"), QStringLiteral("accept")},
                                               {QStringLiteral("reject"), QStringLiteral("decline")},
                                               {QStringLiteral("block"), QStringLiteral("block")}};
  for (const auto& [key, action] : choices) {
    const QString chosen = action;
    auto* button = new KButton(key, [this, chosen] { respond(chosen); },
                               KButton::Options{std::nullopt, key != QLatin1String("accept")}, row);
    wrap->addWidget(button);
    buttons_ << button;
  }
  column->addWidget(row);
}

void InvitationDetail::setResponding(bool value) {
  responding_ = value;
  // as_const keeps the loop from detaching the shared list, which would copy it.
  for (KButton* b : std::as_const(buttons_)) b->setEnabled(!value);
}

void InvitationDetail::respond(QString action) {
  // Lets one answer run at a time. The flag is raised before the coroutine starts, so a second
  // click during the block question or the request does nothing.
  if (responding_) return;
  setResponding(true);
  QPointer<InvitationDetail> self(this);
  detach(respondFromDetail(self, deps_, invitation_.id, std::move(action),
                     [self] {
                       // The detail can be gone by the time the answer ends, hence the check
                       // before the buttons are enabled again.
                       if (self) self->setResponding(false);
                     }),
         "social invitation answer");
}

SocialInvitationsPage::SocialInvitationsPage(DiscoveryDeps deps, std::function<void()> openPendingFriends,
                                             QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), openPendingFriends_(std::move(openPendingFriends)) {
  setObjectName(QStringLiteral("socialInvitationsPage"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  outer->addWidget(scroll);
  // Created without a parent because setWidget() below makes the scroll area its owner. Its layout
  // has to be in place before that call, or Qt does not show the widget.
  auto* holder = new QWidget;
  auto* centre = new QHBoxLayout(holder);
  body_ = new QWidget(holder);
  body_->setMaximumWidth(kInvitationsPageWidth);
  centre->addWidget(body_, 1, Qt::AlignTop | Qt::AlignHCenter);
  column_ = new QVBoxLayout(body_);
  column_->setContentsMargins(16, 16, 16, 16);
  column_->setSpacing(8);
  scroll->setWidget(holder);
  // Connected with the page as context, so the connection ends with it. The signals only say that
  // something changed; rebuild works out whether the page is affected.
  connect(&deps_.community.revision(), &ValueSignalBase::changed, this, [this] { rebuild(); });
  if (deps_.stateChanges) deps_.stateChanges(this, [this] { rebuild(); });
  // The first drawing; it needs column_, so it follows the set-up above.
  rebuild();
}

QStringList SocialInvitationsPage::lines() const {
  QStringList out;
  for (QLabel* label : body_->findChildren<QLabel*>())
    if (label->isVisibleTo(body_) && !label->text().isEmpty()) out << label->text();
  for (KivoraTile* tile : body_->findChildren<KivoraTile*>()) out << tile->titleText() << tile->subtitleText();
  return out;
}

void SocialInvitationsPage::rebuild() {
  const CommunityArea& c = deps_.community;
  const auto t = deps_.texts.t;
  // A summary of what the page is drawn from. A value drawn below but not added here cannot cause
  // a redraw by itself. An empty list that has loaded, in language "en" and with no friend
  // requests, reads "-|001000|en".
  QString from;
  from += c.openInvitation().value_or(QStringLiteral("-"));
  from += QStringLiteral("|%1%2%3%4%5%6|%7")
              .arg(c.loadingSocialInvitations())
              .arg(c.socialInvitationsFailed())
              .arg(c.socialInvitationsLoaded().value_or(false))
              .arg(c.loadingInvitation())
              .arg(c.invitationFailed())
              .arg(c.incomingFriendRequests())
              .arg(deps_.texts.language ? deps_.texts.language() : QString());
  for (const SocialInvitation& i : c.socialInvitations())
    from += QLatin1Char('|') + i.id + i.sender.name() + i.originName + i.originKind;
  if (c.shownInvitation()) from += QStringLiteral("|shown:") + c.shownInvitation()->id;
  // Keeping the widgets also keeps the state of an open detail, such as its disabled buttons
  // during an answer.
  if (from == builtFrom_) return;
  builtFrom_ = from;
  while (QLayoutItem* item = column_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // This can run while a click on one of these widgets is still being handled, so deletion
      // waits for the event loop; hiding takes the widget off the screen at once.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  // The callbacks below carry their own copy and pass it on by value, so a running request does
  // not read the page's member.
  const DiscoveryDeps deps = deps_;
  auto* head = new QHBoxLayout;
  QLabel* title = invitationLine(t(QStringLiteral("invitations")), false, body_);
  title->setFont(KivoraTheme::of(this).text.titleLarge.font());
  head->addWidget(title, 1);
  if (c.openInvitation()) {
    // Going back only asks the area to open the list; the page follows when the area reports the
    // change.
    head->addWidget(new KButton(QStringLiteral("back"),
                                [this, deps] { detach(perform(this, [deps] { return openInvitationList(deps); }), "invitations"); },
                                KButton::Options{std::nullopt, true}, body_));
  }
  column_->addLayout(head);
  const auto progress = [this] {
    auto* bar = new QProgressBar(body_);
    // A range of 0 to 0 is Qt's busy indicator, for work of unknown length.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(3);
    column_->addWidget(bar);
  };
  // The order decides when several fields are set: loading hides an invitation already shown, and
  // a shown one hides a failure. With none of the three, the invitation is reported as
  // unavailable.
  if (c.openInvitation()) {
    // A copy, because the retry callback may run after the area's own value has changed.
    const QString id = *c.openInvitation();
    if (c.loadingInvitation()) {
      progress();
    } else if (c.shownInvitation()) {
      detail_ = new InvitationDetail(deps_, *c.shownInvitation(), body_);
      detail_->setObjectName(QStringLiteral("invitationDetail-") + id);
      column_->addWidget(detail_);
    } else if (c.invitationFailed()) {
      retry_ = new InvitationRetry(t(QStringLiteral("error")), [this, deps, id] {
        detach(perform(this, [deps, id] { return openOneInvitation(deps, id); }), "invitation");
      }, body_);
      column_->addWidget(retry_);
    } else {
      column_->addWidget(invitationLine(t(QStringLiteral("socialInviteUnavailable")), true, body_));
    }
    column_->addStretch(1);
    return;
  }
  const QList<SocialInvitation>& list = c.socialInvitations();
  // While a refresh runs over entries already held, the list stays and no bar is shown.
  if (c.loadingSocialInvitations() && list.isEmpty()) progress();
  // Does not end the function: entries from an earlier load are still listed under the error line.
  if (c.socialInvitationsFailed()) {
    retry_ = new InvitationRetry(t(QStringLiteral("error")), [this, deps] {
      detach(perform(this, [deps] { return refreshInvitationList(deps); }), "invitations");
    }, body_);
    column_->addWidget(retry_);
  }
  // An unknown load state counts as not loaded. With 2 friend requests waiting, the tile to the
  // friends page appears as long as the invitations have not loaded; once they have and the list
  // is empty, the "empty" line takes its place.
  if (!c.socialInvitationsLoaded().value_or(false) && c.incomingFriendRequests() > 0) {
    auto* glyph = new QLabel(QStringLiteral("•"), body_);
    column_->addWidget(new KivoraTile(invitationLine(t(QStringLiteral("pending")), false, nullptr),
                                      KivoraTile::Options{glyph, nullptr, nullptr, openPendingFriends_}, body_));
  } else if (!c.loadingSocialInvitations() && !c.socialInvitationsFailed() && list.isEmpty()) {
    column_->addWidget(invitationLine(t(QStringLiteral("socialInvitesEmpty")), true, body_));
  }
  for (const SocialInvitation& invitation : list) {
    Avatar::Options picture;
    picture.image = invitation.sender.avatar();
    // Copied for the click callback, since the reference into the area's list may no longer be
    // valid when the tile is pressed.
    const QString id = invitation.id;
    auto* tile = new KivoraTile(
        invitationLine(invitation.sender.name(), false, nullptr),
        KivoraTile::Options{new Avatar(invitation.sender.name(), 36, picture), invitationLine(socialInvitationOrigin(invitation, t), true, nullptr),
                            nullptr,
                            [this, deps, id] {
                              detach(perform(this, [deps, id] { return openOneInvitation(deps, id); }), "invitation");
                            }},
        body_);
    tile->setObjectName(QStringLiteral("invitation-") + id);
    column_->addWidget(tile);
  }
  // Takes up the spare height so that the rows stay together at the top.
  column_->addStretch(1);
}

}  // namespace kivora
