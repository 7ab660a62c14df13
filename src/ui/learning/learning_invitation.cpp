/*
 * Decides when the learning offer is shown, keeps its card in place, and turns closing it into a
 * save of the account's progress. A state change runs refresh(), which works out visible_ and
 * hands over to place(); the buttons, Escape and a press outside lead to dismiss(). The card goes
 * away before the save has finished, and the save's result then decides whether the learn page
 * opens or the card returns with a retry. The account and place noted at closing are compared with
 * later states, so a late result doesn't move a user who has gone elsewhere.
 */
#include "ui/learning/learning_invitation.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "model/async/detach.h"
#include "model/records/user.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_live_text.h"
#include "ui/learning/learning_metrics.h"

namespace kivora {

namespace {

// Takes its arguments by value, so they live in the coroutine's frame while the save is awaited.
// The view is a QPointer because the widget may be destroyed meanwhile; done runs after success
// and after a caught exception alike, and has to check the pointer itself.
QCoro::Task<void> runInvitationSave(QPointer<LearningInvitation> view, LearningDeps deps, LearningProgress next,
                                    std::function<void(QPointer<LearningInvitation>, bool)> done) {
  bool ok = true;
  try {
    QCoro::Task<void> saving = deps.save(next);
    co_await std::move(saving);
  } catch (const std::exception&) {
    ok = false;
  }
  done(view, ok);
}

}  // namespace

LearningInvitationCard::LearningInvitationCard(LearningInvitation* owner, const LearningDeps& deps, QWidget* parent)
    : QWidget(parent), owner_(owner) {
  setObjectName(QStringLiteral("learning-invitation-card"));
  setAccessibleName(deps.t(QStringLiteral("learnInvitationTitle")));
  const KivoraTheme& theme = KivoraTheme::of(this);
  const int inset = kLearningMetrics.inviteInset;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // With no sideways scrolling and a resizable body, long text wraps to the card's width.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Inline the card grows with its text; only the floating one is limited.
  if (parent == owner) scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setAutoFillBackground(false);
  body_ = new QWidget(scroll);
  body_->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(inset, inset, inset, inset);
  auto* row = new QHBoxLayout;
  row->setSpacing(kLearningMetrics.inviteIconGap);
  row->addWidget(new KAdaptiveIcon(KIconData(KLineGlyph::learn), kLearningMetrics.inviteIcon, theme.colors.primary));
  auto* title = new QLabel(deps.t(QStringLiteral("learnInvitationTitle")));
  title->setTextFormat(Qt::PlainText);
  title->setWordWrap(true);
  title->setFont(theme.text.titleSmall.font());
  row->addWidget(title, 1);
  auto* close = new KIcon(KIconData(KLineGlyph::close), QStringLiteral("learnLater"),
                          [owner] { owner->dismiss(false, true); },
                          KIcon::Options{false, std::nullopt, double(kLearningMetrics.inviteCloseIcon)});
  close->setObjectName(QStringLiteral("learning-dismiss"));
  row->addWidget(close, 0, Qt::AlignTop);
  column->addLayout(row);
  failed_ = new KLiveText;
  failed_->setObjectName(QStringLiteral("learnSaveFailed"));
  column->addWidget(failed_);
  // Repeats the choice that failed: refresh() keeps the owner's "lastStart" property current, so a
  // failed start is retried as a start and a failed close as a close.
  retry_ = new KButton(QStringLiteral("retry"), [owner] { owner->dismiss(owner->property("lastStart").toBool(), true); },
                       KButton::Options{std::nullopt, true});
  column->addWidget(retry_, 0, Qt::AlignLeft);
  auto* start = new KButton(QStringLiteral("learnStartHere"), [owner] { owner->dismiss(true, true); });
  column->addWidget(start, 0, Qt::AlignLeft);
  scroll->setWidget(body_);
  outer->addWidget(scroll);
  failed_->hide();
  retry_->hide();
}

// The text is set after the label is shown, and a call with failed false leaves the old text in
// the hidden label.
void LearningInvitationCard::setFailed(bool failed, const QString& text) {
  failed_->setVisible(failed);
  retry_->setVisible(failed);
  if (failed) failed_->setLiveText(text);
}

// Only a new width leads to a new height. setMaxCardHeight() itself resizes the card, and that
// second event has an unchanged width, so the two don't call each other endlessly.
void LearningInvitationCard::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Inline in a column the card is as tall as its text needs at this width.
  if (parentWidget() == owner_ && e->size().width() != e->oldSize().width()) setMaxCardHeight(QWIDGETSIZE_MAX);
}

// Fixes the height at what the text needs, but no more than the given limit. With 150 needed and
// 120 allowed the card becomes 120 high and its body scrolls; with QWIDGETSIZE_MAX, as inline, it
// becomes 150. The card's width must be settled first, since the wrapping depends on it.
void LearningInvitationCard::setMaxCardHeight(int height) {
  // The wrapped title needs the height for the card's own width.
  QLayout* column = body_->layout();
  const int need = column->hasHeightForWidth() ? column->heightForWidth(width()) : column->sizeHint().height();
  setFixedHeight(std::min(height, std::max(need, column->minimumSize().height())));
}

void LearningInvitationCard::paintEvent(QPaintEvent*) {
  const KivoraSurfaces s = KivoraSurfaces::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(s.line, 1));
  p.setBrush(s.container);
  const double r = kLearningMetrics.inviteRadius;
  // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside the
  // widget: a card 300 wide is outlined from 0.5 to 299.5.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}

LearningInvitation::LearningInvitation(LearningDeps deps, QWidget* anchor, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), anchor_(anchor) {
  setObjectName(QStringLiteral("LearningInvitation"));
  if (anchor_) {
    // The floating card lives in the anchor's window, over everything (see
    // place(): the anchor may reach its window later).
    card_ = new LearningInvitationCard(this, deps_, anchor_->window());
    card_->setFixedWidth(kLearningMetrics.inviteWidth);
    anchor_->installEventFilter(this);
    anchor_->window()->installEventFilter(this);
    // With an anchor this widget draws nothing itself; it only steers the card, so it takes no
    // room in its layout.
    setFixedSize(0, 0);
  } else {
    card_ = new LearningInvitationCard(this, deps_, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, kLearningMetrics.inviteInlineGap);
    column->addWidget(card_);
  }
  card_->hide();
  // Filtering on the application shows Escape and mouse presses whichever widget they go to, not
  // only those sent to this one.
  qApp->installEventFilter(this);
  if (deps_.follow) deps_.follow(this, [this] { onStateChanged(); });
  refresh();
}

// A floating card is a child of the window and would outlive this widget, so it is deleted here.
// The inline card is a child of this widget and goes with it.
LearningInvitation::~LearningInvitation() {
  qApp->removeEventFilter(this);
  if (anchor_ && card_) card_->deleteLater();
}

// While a closing is being saved, a change of account, page, settings tab, guild or channel, or an
// entered call, marks it as interrupted. The mark stays even if the user comes back to the same
// place before the save ends.
void LearningInvitation::onStateChanged() {
  if (dismissing_) {
    const std::pair<QString, QString> account{deps_.userId(), deps_.family()};
    const LearningScene scene = deps_.scene();
    Place now{scene.page, scene.settingsTab, deps_.navigation ? deps_.navigation->guildId() : QString(),
              deps_.navigation ? deps_.navigation->channelId() : QString(), scene.inCall};
    if (account != closingAccount_ || now.inCall || !(now == closingAt_)) interrupted_ = true;
  }
  refresh();
}

void LearningInvitation::refresh() {
  if (!card_) return;
  const std::pair<QString, QString> account{deps_.userId(), deps_.family()};
  // closed_ and saveFailed_ belong to one account; another account starts without them and can get
  // its own offer. On the first run account_ is empty, so this branch is taken then too.
  if (account_ != account) {
    account_ = account;
    closed_ = false;
    saveFailed_ = false;
  }
  const LearningProgress p = deps_.progress();
  const LearningScene scene = deps_.scene();
  const Json created = deps_.session && deps_.session->user() ? field(deps_.session->user()->json(), "created_at")
                                                              : Json();
  // closed_ keeps the card away from the moment of closing, before the progress itself counts as
  // invited. The learn page and the learn section of the settings hide the offer, while other
  // settings sections don't.
  visible_ = !closed_ && scene.signedIn && scene.ready && !scene.blocked && !scene.inCall && !p.active &&
             !p.invited && learningInvitationEligible(created) && scene.page != QLatin1String("learn") &&
             !(scene.page == QLatin1String("settings") && scene.settingsTab == QLatin1String("learn"));
  card_->setFailed(saveFailed_, deps_.t(QStringLiteral("learnSaveFailed")));
  setProperty("lastStart", lastStart_);
  place();
}

// Inline this only switches visibility. Floating, it measures the anchor in window coordinates, so
// it must run again whenever the anchor or the window moves, resizes, shows or hides;
// eventFilter() sees to that.
void LearningInvitation::place() {
  if (!card_) return;
  if (!anchor_) {
    card_->setVisible(visible_);
    return;
  }
  if (!visible_ || !anchor_->isVisible()) {
    card_->hide();
    return;
  }
  QWidget* window = anchor_->window();
  // The anchor may have been put into another window since the card was made. The card follows it
  // there, and the new window is watched for its resizes as well.
  if (card_->parentWidget() != window) {
    card_->setParent(window);
    window->installEventFilter(this);
  }
  const QPoint bottomRight = anchor_->mapTo(window, QPoint(anchor_->width(), anchor_->height()));
  // In a window 600 high with the anchor's bottom at 40, the room is 600 - 40 - 18 = 542. The card
  // then starts at 48 and ends at 590 at the latest.
  const int room = window->height() - bottomRight.y() - kLearningMetrics.inviteBottomRoom;
  if (room <= 0) {
    card_->hide();
    return;
  }
  card_->setMaxCardHeight(room);
  // The card's right edge lines up with the anchor's. With the anchor ending at 1000 the card, 300
  // wide, starts at 700; with it ending at 250 the result would be -50, and the card starts at 0
  // instead.
  const int x = bottomRight.x() - card_->width();
  card_->move(std::max(0, x), bottomRight.y() + kLearningMetrics.inviteDrop);
  card_->show();
  card_->raise();
}

// True only if the whole card can be seen: its rectangle is cut by the window and by each parent
// between them, and both outer corners must survive. An inline card with its lower part scrolled
// out of a parent fails this, so a press elsewhere doesn't answer an offer the user hasn't fully
// seen.
bool LearningInvitation::canDismiss() const {
  if (!card_ || !visible_ || !card_->isVisible() || card_->width() <= 0 || card_->height() <= 0) return false;
  QWidget* window = card_->window();
  const QRectF cardRect(card_->mapTo(window, QPoint(0, 0)), QSizeF(card_->size()));
  if (cardRect.isEmpty()) return false;
  QRectF seen = QRectF(QPointF(0, 0), QSizeF(window->size())).intersected(cardRect);
  for (QWidget* up = card_->parentWidget(); up && up != window; up = up->parentWidget()) {
    if (!up->isVisible()) return false;
    seen = seen.intersected(QRectF(up->mapTo(window, QPoint(0, 0)), QSizeF(up->size())));
  }
  if (seen.isEmpty()) return false;
  // Half a pixel of tolerance keeps a corner lying exactly on the edge from being lost to
  // rounding.
  const QRectF grown = seen.adjusted(-0.5, -0.5, 0.5, 0.5);
  return grown.contains(cardRect.topLeft()) && grown.contains(cardRect.bottomRight());
}

// The early returns leave the card as it is: when it is already closed, not fully visible for an
// implicit closing, or while another save runs.
void LearningInvitation::dismiss(bool start, bool explicitly) {
  if (!visible_) return;
  if (!explicitly && !canDismiss()) return;
  if (deps_.saving()) return;
  const std::pair<QString, QString> account{deps_.userId(), deps_.family()};
  // account_ is the account the card was last refreshed for. If another one is signed in by now,
  // the closing must not be saved to its progress.
  if (account_ != account) return;
  const LearningScene scene = deps_.scene();
  closingAt_ = Place{scene.page, scene.settingsTab, deps_.navigation ? deps_.navigation->guildId() : QString(),
                     deps_.navigation ? deps_.navigation->channelId() : QString(), false};
  closingAccount_ = account;
  const LearningProgress p = deps_.progress();
  // The whole closing state is set before the save starts, because the save may change the state
  // and bring onStateChanged() back in while it runs. With visible_ false, a second press or click
  // also returns at once.
  interrupted_ = false;
  dismissing_ = true;
  closed_ = true;
  saveFailed_ = false;
  lastStart_ = start;
  visible_ = false;
  place();
  LearningDeps deps = deps_;
  detach(runInvitationSave(QPointer<LearningInvitation>(this), deps, p.dismiss(),
                           [start, account](QPointer<LearningInvitation> view, bool ok) {
                             // A destroyed view gets no result. Otherwise the learn page opens, or
                             // the card comes back with its retry, only for the same account at
                             // the same place; an interrupted closing ends quietly either way.
                             if (!view) return;
                             const bool same = !view->interrupted_ &&
                                               std::pair<QString, QString>{view->deps_.userId(),
                                                                           view->deps_.family()} == account;
                             if (same && ok && start) view->deps_.open(QStringLiteral("learn"));
                             if (same && !ok) {
                               view->closed_ = false;
                               view->saveFailed_ = true;
                             }
                             // Cleared after open(), and same was worked out before it, so the
                             // page change made by open() can't count as an interruption of this
                             // closing.
                             view->dismissing_ = false;
                             view->refresh();
                           }),
         "learning invitation");
}

// Handles events of the whole application, so each case checks first whether the event concerns
// the card. Escape is consumed only when it really closes the card; otherwise it goes on to its
// target.
bool LearningInvitation::eventFilter(QObject* watched, QEvent* e) {
  if (!card_) return QWidget::eventFilter(watched, e);
  switch (e->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(e);
      if (key->key() == Qt::Key_Escape && canDismiss() && !deps_.saving()) {
        dismiss();
        return true;
      }
      break;
    }
    case QEvent::MouseButtonPress: {
      // The same press may pass here for its window and for each widget it
      // reaches; the first closes the card, the rest find it closed.
      if (!visible_ || !(watched->isWidgetType() || watched->isWindowType())) break;
      auto* mouse = static_cast<QMouseEvent*>(e);
      const QPoint global = mouse->globalPosition().toPoint();
      // Compared in global coordinates, since the pressed widget may lie in another window than
      // the card.
      const QRect cardGlobal(card_->mapToGlobal(QPoint(0, 0)), card_->size());
      // The press still goes to what it was aimed at.
      if (!cardGlobal.contains(global)) dismiss();
      break;
    }
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
      // Placing the card moves and resizes the card itself, which isn't one of the two widgets
      // matched here, so place() doesn't set itself off again.
      if (anchor_ && (watched == anchor_ || watched == card_->parentWidget())) place();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, e);
}

}  // namespace kivora
