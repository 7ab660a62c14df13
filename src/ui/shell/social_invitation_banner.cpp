/*
 * Announces a social invitation in a banner that can be opened by mouse or keyboard and dismissed
 * with a close button. rebuild reads the current invitation from the community area, compares it
 * with what was built last and replaces the parts if it differs. inviteId_ links this to the input
 * handlers: it is set while an invitation is shown and cleared otherwise, and openInvitation does
 * nothing while it is empty.
 */
#include "ui/shell/social_invitation_banner.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "model/async/detach.h"
#include "model/records/user.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/avatar.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_live_text.h"
#include "ui/shell/shell_metrics.h"

namespace kivora {

namespace {

constexpr double kAvatarSize = 32;
constexpr double kCloseSize = 19;

QCoro::Task<void> openIn(QPointer<CommunityArea> community, QString id) {
  if (!community) co_return;
  QCoro::Task<void> opening = community->openSocialInvitation(std::move(id));
  co_await std::move(opening);
}

}  // namespace

SocialInvitationBanner::SocialInvitationBanner(KivoraState& state, QWidget* parent)
    : QWidget(parent), state_(state), community_(&state.community()) {
  setObjectName(QStringLiteral("socialInvitationBanner"));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(kNoticeMetrics.margins);
  line->setSpacing(kNoticeMetrics.spacing);
  connect(&state_.community().revision(), &ValueSignalBase::changed, this, &SocialInvitationBanner::rebuild);
  // A change of language comes without a new invitation, so the general notification is followed
  // as well. When both signals fire for one change, the key in rebuild makes the second call end
  // early.
  connect(&state_, &KivoraState::notified, this, &SocialInvitationBanner::rebuild);
  // Has to come before rebuild: with no invitation the key is empty, equals the initial
  // builtFrom_, and rebuild returns before it reaches its own hide.
  hide();
  rebuild();
}

QString SocialInvitationBanner::text() const { return title_ ? title_->text() : QString(); }

void SocialInvitationBanner::rebuild() {
  const std::optional<Json>& banner = state_.community().invitationBanner();
  // The whole payload is part of the key, so a change of the author's name or picture rebuilds the
  // banner even under the same invitation id.
  const QString from = banner ? QString::fromStdString(dumpJson(*banner)) + state_.language() : QString();
  if (from == builtFrom_) return;
  builtFrom_ = from;
  // The close button's own click can lead here through the dismissal and the revision signal. The
  // parts are therefore hidden now and deleted later, once that handler has returned.
  for (QWidget* part : {avatar_, static_cast<QWidget*>(title_), static_cast<QWidget*>(close_)}) {
    if (!part) continue;
    layout()->removeWidget(part);
    part->hide();
    part->deleteLater();
  }
  // These are plain pointers that do not clear themselves; text() and the next rebuild test them
  // for null.
  avatar_ = nullptr;
  title_ = nullptr;
  close_ = nullptr;
  if (!banner) {
    inviteId_.clear();
    hide();
    return;
  }
  inviteId_ = string(field(*banner, "invite_id"));
  const User author(object(field(*banner, "author")));
  // An author without a name is announced under the application's name, so the notice has no gap.
  const QString name = author.name().isEmpty() ? QStringLiteral("Kivora") : author.name();
  auto* line = static_cast<QHBoxLayout*>(layout());
  Avatar::Options picture;
  picture.image = stringAt(field(*banner, "author"), "avatar_url");
  avatar_ = new Avatar(name, kAvatarSize, picture, this);
  // The picture and the text let the mouse through, so a press on them reaches the banner and
  // opens the invitation. The close button keeps its own presses.
  avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
  line->addWidget(avatar_, 0, Qt::AlignVCenter);
  const QString notice = state_.t(QStringLiteral("socialInviteNotice")).replace(QStringLiteral("{name}"), name);
  title_ = new KLiveText(QString(), this);
  title_->setObjectName(QStringLiteral("socialInvitationNotice"));
  title_->setTextFormat(Qt::PlainText);
  title_->setWordWrap(true);
  title_->setAttribute(Qt::WA_TransparentForMouseEvents);
  setThemedTextColor(title_, [](const KivoraTheme& t) { return t.colors.onSurface; });
  line->addWidget(title_, 1, Qt::AlignVCenter);
  QPointer<CommunityArea> community = community_;
  close_ = new KIcon(
      lineIcon(KLineGlyph::close), QStringLiteral("close"),
      [community] {
        if (community) community->dismissSocialInvitationBanner();
      },
      KIcon::Options{false, std::nullopt, kCloseSize}, this);
  close_->setObjectName(QStringLiteral("socialInvitationClose"));
  line->addWidget(close_, 0, Qt::AlignVCenter);
  // The banner itself takes the focus, so it carries the full notice as its name for screen
  // readers.
  setAccessibleName(notice);
  show();
  // Shown first, then given its text: the change is what is announced.
  title_->setLiveText(notice);
}

void SocialInvitationBanner::openInvitation() {
  if (inviteId_.isEmpty()) return;
  detach(openIn(community_, inviteId_), "social invitation");
}

void SocialInvitationBanner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), KivoraSurfaces::of(this).base);
  if (hasFocus()) {
    // The 2 pixel pen is centred on the outline, so the rectangle is moved in by 1 to keep it
    // whole. At a width of 300 the side lines lie on x = 1 and x = 299 and cover 0 to 2 and 298 to
    // 300.
    painter.setPen(QPen(KivoraTheme::of(this).colors.primary, 2));
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
  }
}

void SocialInvitationBanner::mouseReleaseEvent(QMouseEvent* e) {
  // Opens on release inside the banner, so a press can still be called off by dragging away from
  // it.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
    openInvitation();
    return;
  }
  QWidget::mouseReleaseEvent(e);
}

void SocialInvitationBanner::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
    openInvitation();
    return;
  }
  QWidget::keyPressEvent(e);
}

}  // namespace kivora
