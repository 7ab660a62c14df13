/*
 * Shows who is signed in beside the microphone, headphone and settings buttons, and keeps them in
 * step with the session, desktop and voice areas. The constructor creates the controls once with
 * empty looks and wires their taps; every later change arrives through refresh, which compares a
 * text key of the shown state and updates the same widgets in place. Mute, deafen and copy run
 * through perform with the footer as context. Callbacks hold guarded pointers, because menus and
 * coroutines can outlast the widget.
 */
#include "ui/footer/user_footer.h"

#include <QGraphicsDropShadowEffect>

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <cmath>

#include "model/async/detach.h"
#include "model/async/value_signal.h"
#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "ui/design/k_text_size.h"
#include "ui/footer/footer_controls.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/footer/footer_metrics.h"
#include "ui/footer/own_profile_card.h"
#include "ui/footer/voice_menu.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/context_region.h"
#include "ui/kit/k_menu_colors.h"
#include "ui/kit/perform.h"
#include "ui/shell_neighbours.h"

namespace kivora {

namespace {

QCoro::Task<void> toggleMuteIn(QPointer<VoiceArea> voice) {
  if (!voice) co_return;
  QCoro::Task<void> toggling = voice->toggleMute();
  co_await std::move(toggling);
}

QCoro::Task<void> toggleDeafIn(QPointer<VoiceArea> voice) {
  if (!voice) co_return;
  QCoro::Task<void> toggling = voice->toggleDeaf();
  co_await std::move(toggling);
}

// There is nothing to wait for here; it is a coroutine so that it can be run by perform like the
// other actions.
QCoro::Task<void> copyText(QString text) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
  co_return;
}

// A missing or empty status counts as "online". Both key and refresh read it here, so the
// comparison and the shown symbol can't disagree.
QString statusOf(const DesktopArea& desktop) {
  const QString status = stringAt(desktop.settings(), "status");
  return status.isEmpty() ? QStringLiteral("online") : status;
}

}  // namespace

UserFooter::UserFooter(FooterDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("user-panel"));
  const KFooterMetrics& m = kFooterMetrics;
  // The standard card shadow beneath the floating panel.
  if (const QList<KShadow> shadows = KivoraSurfaces::elevation(); !shadows.isEmpty()) {
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(shadows.first().color);
    shadow->setOffset(shadows.first().offset);
    shadow->setBlurRadius(shadows.first().blurRadius);
    setGraphicsEffect(shadow);
  }
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(m.padH, 0, m.padH, 0);
  row->setSpacing(0);
  // Starts with an empty look and no tap; the refresh at the end of the constructor fills in both.
  identity_ = new FooterIdentity({}, {});
  QPointer<UserFooter> self(this);
  // The menu is asked for through the callback when it opens, so it reflects the user of that
  // moment. A footer already destroyed yields an empty menu.
  region_ = new ContextRegion(
      true, [self]() -> std::vector<MenuAction> { return self ? self->identityMenu() : std::vector<MenuAction>{}; },
      identity_, this);
  row->addWidget(region_, 1);
  QPointer<VoiceArea> voice(&deps_.voice);
  // The device menus get their own copy of the dependencies, so their callbacks don't reach into
  // the footer's member.
  const FooterDeps menuDeps = deps_;
  mic_ = new SplitVoiceButton(
      QStringLiteral("footer-mic"), lineIcon(KLineGlyph::microphone), QString(), false,
      [self, voice] {
        if (self) detach(perform(self, [voice] { return toggleMuteIn(voice); }), "mute");
      },
      [self, menuDeps](QRectF anchor) { return showVoiceMenu(QPointer<QWidget>(self.data()), menuDeps, anchor, true); },
      this);
  row->addWidget(mic_);
  row->addSpacing(m.gap);
  headphones_ = new SplitVoiceButton(
      QStringLiteral("footer-headphones"), lineIcon(KLineGlyph::headphones), QString(), false,
      [self, voice] {
        if (self) detach(perform(self, [voice] { return toggleDeafIn(voice); }), "deafen");
      },
      [self, menuDeps](QRectF anchor) {
        return showVoiceMenu(QPointer<QWidget>(self.data()), menuDeps, anchor, false);
      },
      this);
  row->addWidget(headphones_);
  row->addSpacing(m.gap);
  QPointer<NavigationArea> navigation(&deps_.navigation);
  settings_ = new FooterButton(
      lineIcon(KLineGlyph::settings), m.mainIcon,
      [navigation] {
        if (navigation) navigation->open(QStringLiteral("settings"));
      },
      deps_.texts.t(QStringLiteral("userSettings")), m.mainWidth, FooterButton::Corners{}, this);
  settings_->setObjectName(QStringLiteral("footer-settings"));
  // learningTarget may return another widget to place in the row, while settings_ keeps pointing
  // at the button itself, which refresh relabels.
  row->addWidget(deps_.learningTarget ? deps_.learningTarget(QStringLiteral("settings"), settings_) : settings_);
  setMinimumHeight(int(std::ceil(m.minHeight * KDesktopMetrics::scale(this))));

  // The footer is the receiver, so Qt drops these connections when it is destroyed. A revision can
  // change for reasons the footer doesn't show; refresh filters those out by the key.
  for (ValueSignalBase* s : {&deps_.session.revision(), &deps_.desktop.revision(), &deps_.voice.revision()})
    connect(s, &ValueSignalBase::changed, this, &UserFooter::refresh);
  deps_.texts.follow(this, [this] {
    // The key holds no language, so after a language change it would still match and the old
    // labels would stay. Clearing it forces the update, since a real key contains at least its
    // separators.
    key_.clear();
    refresh();
  });
  refresh();
}

// Joins the user's JSON, the status and the two voice switches. Signed out, online and muted gives
// "|online|1|0". Whatever else refresh comes to display from these areas must be added here, or
// its changes will be skipped.
QString UserFooter::key() const {
  const std::optional<User>& user = deps_.session.user();
  return QStringList{user ? user->json().dump().c_str() : QString(), statusOf(deps_.desktop),
                     QString::number(int(deps_.voice.selfMute())), QString::number(int(deps_.voice.selfDeaf()))}
      .join(QLatin1Char('|'));
}

void UserFooter::refresh() {
  const QString now = key();
  // On the first call key_ is empty and can't match, so the initial look is set.
  if (now == key_) return;
  key_ = now;
  ++builds_;
  const auto t = deps_.texts.t;
  const std::optional<User>& user = deps_.session.user();
  FooterIdentity::Look look;
  if (user) {
    look.displayName = user->name();
    look.username = user->username();
    look.avatarUrl = user->avatar();
    look.user = *user;
  }
  look.status = statusOf(deps_.desktop);
  // Stays empty while nobody is signed in, so the identity then has no tap action and opens no
  // card.
  std::function<void()> onTap;
  if (user) {
    QPointer<FooterIdentity> identity(identity_);
    const FooterDeps deps = deps_;
    onTap = [identity, deps] {
      // The anchor is measured at the tap, so the card opens at the identity's current place even
      // after a resize.
      if (identity)
        detach(showOwnProfilePopover(QPointer<QWidget>(identity.data()), deps, anchorRectOf(identity)), "own profile");
    };
  }
  identity_->setLook(std::move(look), std::move(onTap));
  const bool muted = deps_.voice.selfMute();
  const bool deaf = deps_.voice.selfDeaf();
  mic_->setState(lineIcon(muted ? KLineGlyph::microphoneOff : KLineGlyph::microphone),
                 t(muted ? QStringLiteral("unmute") : QStringLiteral("mute")), muted);
  headphones_->setState(lineIcon(deaf ? KLineGlyph::headphonesOff : KLineGlyph::headphones),
                        t(deaf ? QStringLiteral("undeafen") : QStringLiteral("deafen")), deaf);
  settings_->setLabel(t(QStringLiteral("userSettings")));
}

std::vector<MenuAction> UserFooter::identityMenu() {
  std::vector<MenuAction> out;
  const std::optional<User>& user = deps_.session.user();
  QPointer<UserFooter> self(this);
  ShellNeighbours* neighbours = &deps_.neighbours;
  // The actions capture this copy, so they act on the user the menu was opened for even if the
  // session changes meanwhile. Signed out, it is a user made from an empty object, and the profile
  // entry is still listed.
  const User shown = user ? *user : User(Json::object());
  MenuAction profile;
  profile.label = QStringLiteral("profile");
  profile.icon = lineIcon(KLineGlyph::person);
  profile.onTap = [self, neighbours, shown] {
    if (self) neighbours->showProfile(self, shown, std::nullopt);
  };
  // The same action with a known place: the anchor is handed on, where onTap passes none.
  profile.onTapAt = [self, neighbours, shown](QRectF anchor) {
    if (self) neighbours->showProfile(self, shown, anchor);
  };
  out.push_back(std::move(profile));
  if (user) {
    MenuAction copy;
    copy.label = QStringLiteral("copyHandle");
    copy.icon = lineIcon(KLineGlyph::copy);
    // Fixed when the menu is built: the username "mia" is copied as "@mia".
    const QString handle = QStringLiteral("@") + user->username();
    copy.onTap = [self, handle] {
      if (self) detach(perform(self, [handle] { return copyText(handle); }), "copy handle");
    };
    out.push_back(std::move(copy));
    MenuAction share;
    share.label = QStringLiteral("shareProfile");
    share.icon = lineIcon(KLineGlyph::share);
    share.onTap = [self, neighbours, shown] {
      if (self) neighbours->showProfileIdentity(self, shown, anchorRectOf(self));
    };
    share.onTapAt = [self, neighbours, shown](QRectF anchor) {
      if (self) neighbours->showProfileIdentity(self, shown, anchor);
    };
    // The entry is prepared in either case but listed only if the hook is offered. Being inside
    // the signed-in branch, it is also left out when there is no user.
    if (ShellNeighbours::offered(neighbours, NeighbourHook::showProfileIdentity)) out.push_back(std::move(share));
  }
  if (ShellNeighbours::offered(neighbours, NeighbourHook::feedbackDialog)) {
    MenuAction feedback;
    feedback.label = QStringLiteral("sendFeedback");
    feedback.icon = lineIcon(KLineGlyph::chat);
    feedback.onTap = [self, neighbours] {
      if (self) neighbours->feedbackDialog(self);
    };
    out.push_back(std::move(feedback));
  }
  return out;
}

void UserFooter::paintEvent(QPaintEvent*) {
  const KFooterMetrics& m = kFooterMetrics;
  const KMenuColors colors = KMenuColors::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  // The one-pixel pen is centred on the path, so the half-pixel inset keeps the border inside the
  // widget and on whole pixels: at a width of 200 the path runs from 0.5 to 199.5 and the stroke
  // covers 0 to 200.
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m.radius, m.radius);
  p.fillPath(shape, colors.surface);
  p.setPen(QPen(colors.border, 1));
  p.drawPath(shape);
}

}  // namespace kivora
