/*
 * Draws and drives the footer's interactive pieces: the user's identity strip, a single icon
 * button, and a split switch made of two such buttons. Pointer, keyboard and accessibility presses
 * all end in the piece's activate(), which runs the callback it was given. Hover and active states
 * feed a clock animation, made on first need, whose value the paint code mixes into the colours.
 * The split switch holds the state of the pair and pushes it down to both halves through one
 * restyle step, after hover changes, new state, and the opening or closing of its menu.
 */
#include "ui/footer/footer_controls.h"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "model/async/detach.h"
#include "ui/design/clock_animation.h"
#include "ui/design/colour_helpers.h"
#include "ui/design/k_motion.h"
#include "ui/kit/presence_symbol.h"
#include "ui/design/k_text_size.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/footer/footer_metrics.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_accessible.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_menu_colors.h"
#include "ui/kit/k_tip.h"
#include "ui/kit/user_avatar.h"

namespace kivora {

namespace {

QFont footerFont(const QWidget* w, double size, int weight) {
  KTextStyle style = KivoraTheme::of(w).text.bodyMedium;
  style.size = size;
  style.weight = weight;
  return style.font();
}

// Outside an app context the key itself is returned, so the widgets still work when built alone.
QString footerText(const QWidget* w, const QString& key) {
  KivoraContext ctx(w);
  return ctx.hasApp() ? ctx.t(key) : key;
}

// Presents the whole strip as one button whose name holds the display name, user name and status.
// It reports no children, so the avatar inside is not announced as a separate element.
class IdentityAccessible : public QAccessibleWidget {
 public:
  explicit IdentityAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}
  const FooterIdentity* identity() const { return static_cast<const FooterIdentity*>(widget()); }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? identity()->accessibleText() : QAccessibleWidget::text(t);
  }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    // The accessor is const because text() needs it so; the widget itself is not const, which
    // makes the cast valid for pressing it.
    if (name == pressAction()) const_cast<FooterIdentity*>(identity())->activate();
  }
};

// The pressed state mirrors active(), which the split switch sets on both halves while its menu is
// open. The press action takes the same path as a click.
class ButtonAccessible : public QAccessibleWidget {
 public:
  explicit ButtonAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}
  const FooterButton* button() const { return static_cast<const FooterButton*>(widget()); }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? button()->label() : QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.pressed = button()->active();
    return s;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction()) const_cast<FooterButton*>(button())->activate();
  }
};

// Both factories cast without a check, so each must be registered only under the class name of the
// widget it wraps.
QAccessibleInterface* makeIdentity(QObject* o) { return new IdentityAccessible(static_cast<QWidget*>(o)); }
QAccessibleInterface* makeFooterButton(QObject* o) { return new ButtonAccessible(static_cast<QWidget*>(o)); }

bool activationKey(const QKeyEvent* e) {
  return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space;
}

}  // namespace

// ---- identity -------------------------------------------------------------------

FooterIdentity::FooterIdentity(Look look, std::function<void()> onTap, QWidget* parent) : QWidget(parent) {
  registerKitAccessible(staticMetaObject.className(), &makeIdentity);
  setObjectName(QStringLiteral("user-panel-identity"));
  setAttribute(Qt::WA_Hover);
  // Focus by Tab and by click, without which keyPressEvent would not get the activation keys.
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Goes through the setter so that the first avatar, the cursor and the callback are set up the
  // same way as on later updates.
  setLook(std::move(look), std::move(onTap));
}

// Zero until the pointer first enters, as the animation does not exist before that.
double FooterIdentity::hoverValue() const { return hover_ ? hover_->value() : 0; }

// Repeated calls with the same state are dropped, so the animation is not restarted by them. It is
// created here rather than in the constructor, when the widget may not yet be in its window.
void FooterIdentity::hoverTo(bool hovered) {
  if (hovered == hovered_) return;
  hovered_ = hovered;
  if (!hover_) {
    // On the clock of the window the identity sits in.
    hover_ = new ClockAnimation(KivoraContext(this).clock(), this);
    // Each tick recolours the ring as well as repainting, because the ring belongs to a child
    // widget that the strip's own paint does not reach.
    connect(hover_, &ClockAnimation::ticked, this, [this] {
      tintRing();
      update();
    });
  }
  const int ms = KMotion::of(this, kFooterMetrics.hoverMs);
  if (hovered_) {
    // Starts from the current value: if the pointer returns while the fade-out is at 0.4, the
    // fade-in is given 0.4 instead of jumping to 0.
    hover_->start(ms, hover_->value());
  } else {
    hover_->reverse(ms);
  }
  tintRing();
  update();
}

void FooterIdentity::tintRing() {
  // The ring behind the presence mark is the colour the avatar sits on,
  // which the hover background brings in.
  if (!avatar_ || !avatar_->presenceSymbol()) return;
  // The same colour and alpha scaling as the hover fill in paintEvent; the two must stay alike or
  // the ring shows as a circle of another shade. At hover 0 the alpha is 0 and the ring is the
  // plain menu surface.
  QColor lit = KivoraSurfaces::of(this).highest;
  lit.setAlphaF(lit.alphaF() * hoverValue());
  avatar_->presenceSymbol()->setRingColor(blendOver(lit, KMenuColors::of(this).surface));
}

void FooterIdentity::setLook(Look look, std::function<void()> onTap) {
  look_ = std::move(look);
  onTap_ = std::move(onTap);
  // An empty callback is allowed: the strip keeps the arrow cursor and activate() does nothing.
  setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  rebuildAvatar();
  update();
}

void FooterIdentity::rebuildAvatar() {
  // Without a full user record, a minimal one with just the display name and avatar address is
  // made up for the avatar.
  const User user = look_.user ? *look_.user
                               : User(Json{{"display_name", look_.displayName.toStdString()},
                                           {"avatar_url", look_.avatarUrl.toStdString()}});
  // Holds what the avatar is built from: id, name, image and status. If all four are unchanged the
  // existing widget is kept; a new status alone is enough to rebuild it. Anything else the avatar
  // comes to depend on must be added here, or changes to it will not show.
  const QString from = user.id() + QLatin1Char('/') + user.name() + QLatin1Char('/') + user.avatar() +
                       QLatin1Char('/') + look_.status;
  if (from == avatarFrom_ && avatar_) return;
  avatarFrom_ = from;
  delete avatar_;
  ++avatarBuilds_;
  avatar_ = new UserAvatar(user, kFooterMetrics.avatar * KDesktopMetrics::scale(this),
                           UserAvatar::Options{look_.status, KMenuColors::of(this).surface}, this);
  // Clicks on the avatar fall through to the strip, which handles them for its whole area.
  avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // A child created after its parent is already visible stays hidden until shown explicitly.
  avatar_->show();
  // The new avatar was built for the plain surface; if the pointer is over the strip at this
  // moment, its ring needs the hover colour.
  tintRing();
  // No real resize follows a rebuild, so the placement is run by hand. The handler ignores its
  // event, which is why null is accepted.
  resizeEvent(nullptr);
}

QString FooterIdentity::accessibleText() const {
  return look_.displayName + QStringLiteral(", @") + look_.username + QStringLiteral(", ") +
         footerText(this, look_.status);
}

QSize FooterIdentity::sizeHint() const {
  const KFooterMetrics& m = kFooterMetrics;
  const double side = m.avatar * KDesktopMetrics::scale(this);
  // Rounds up so the height never falls short of the avatar: a scaled side of 38.4 reserves 39
  // pixels here, while resizeEvent draws it at 38. The width is a mere hint, as the strip expands
  // to the room it gets.
  return QSize(120, int(std::ceil(side)) + m.identityPadding.top() + m.identityPadding.bottom());
}

void FooterIdentity::resizeEvent(QResizeEvent*) {
  if (!avatar_) return;
  const KFooterMetrics& m = kFooterMetrics;
  const int side = int(std::round(m.avatar * KDesktopMetrics::scale(this)));
  avatar_->setGeometry(m.identityPadding.left(), (height() - side) / 2, side, side);
}

void FooterIdentity::paintEvent(QPaintEvent*) {
  const KFooterMetrics& m = kFooterMetrics;
  const KivoraTheme& theme = KivoraTheme::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (const double t = hoverValue(); t > 0) {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m.radius, m.radius);
    QColor fill = KivoraSurfaces::of(this).highest;
    fill.setAlphaF(fill.alphaF() * t);
    p.fillPath(shape, fill);
  }
  const double side = m.avatar * KDesktopMetrics::scale(this);
  // The text starts after the left padding, the scaled avatar and the gap; the avatar's left edge
  // in resizeEvent uses the same padding.
  const double left = m.identityPadding.left() + side + m.identityGap;
  const double w = width() - left - m.identityPadding.right();
  const QFont nameFont = footerFont(this, m.nameSize, 600);
  const QFont userFont = footerFont(this, m.usernameSize, 400);
  const double nameH = QFontMetricsF(nameFont).height();
  const double userH = QFontMetricsF(userFont).height();
  // Centres the two lines as one block: for a height of 52 and lines of 20 and 16, the name starts
  // at 8 and the user name at 28.
  const double top = (height() - nameH - userH) / 2;
  p.setFont(nameFont);
  p.setPen(theme.colors.onSurface);
  p.drawText(QRectF(left, top, w, nameH), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(nameFont).elidedText(look_.displayName, Qt::ElideRight, w));
  p.setFont(userFont);
  p.setPen(theme.colors.onSurfaceVariant);
  p.drawText(QRectF(left, top + nameH, w, userH), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(userFont).elidedText(QStringLiteral("@") + look_.username, Qt::ElideRight, w));
}

void FooterIdentity::enterEvent(QEnterEvent*) { hoverTo(true); }

void FooterIdentity::leaveEvent(QEvent*) { hoverTo(false); }

void FooterIdentity::activate() {
  // Runs a copy, because the callback may lead to setLook(), which replaces onTap_ while it would
  // still be executing.
  const std::function<void()> tap = onTap_;
  if (tap) tap();
}

void FooterIdentity::mouseReleaseEvent(QMouseEvent* e) {
  // Acts on release inside the strip, so dragging off before letting go cancels the press.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) activate();
}

void FooterIdentity::keyPressEvent(QKeyEvent* e) {
  if (activationKey(e)) {
    activate();
    return;
  }
  // Other keys go to the base class, which leaves them for the parent widgets.
  QWidget::keyPressEvent(e);
}

// ---- button ---------------------------------------------------------------------

FooterButton::FooterButton(KIconData icon, double iconSize, std::function<void()> onTap, QString label, int width,
                           Corners corners, QWidget* parent)
    : QWidget(parent),
      icon_(std::move(icon)),
      iconSize_(iconSize),
      onTap_(std::move(onTap)),
      label_(std::move(label)),
      width_(width),
      corners_(corners) {
  registerKitAccessible(staticMetaObject.className(), &makeFooterButton);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setFixedSize(width_, kFooterMetrics.buttonHeight);
  // A button without a label, such as the split switch's arrow, gets no tip.
  if (!label_.isEmpty()) KTip::attach(this, label_, KTipSide::up);
}

double FooterButton::litValue() const { return lit_ ? lit_->value() : 0; }

void FooterButton::light() {
  // Hovered or active, the button's colours move to the lit look.
  const bool on = lit();
  // A button that has never been lit needs no animation to go dark, so none is made until the
  // first time it lights.
  if (!lit_) {
    if (!on) return;
    lit_ = new ClockAnimation(KivoraContext(this).clock(), this);
    connect(lit_, &ClockAnimation::ticked, this, qOverload<>(&QWidget::update));
  }
  const bool running = lit_->running();
  const double at = lit_->value();
  // Already resting at the wanted end, there is nothing to do. While a run is under way the call
  // goes on: lit at 0.3, it starts again from 0.3 towards 1.
  if ((on && at >= 1 && !running) || (!on && at <= 0 && !running)) return;
  const int ms = KMotion::of(this, kFooterMetrics.hoverMs);
  if (on) {
    lit_->start(ms, at);
  } else {
    lit_->reverse(ms);
  }
  update();
}

void FooterButton::setIcon(KIconData icon) {
  icon_ = std::move(icon);
  update();
}

// A colour set here wins over the animated content colour; none gives the icon back to it.
void FooterButton::setIconColor(std::optional<QColor> color) {
  iconColor_ = color;
  update();
}

void FooterButton::setLabel(QString label) {
  if (label == label_) return;
  label_ = std::move(label);
  // An existing tip is updated in place; one is attached only when a button that had no label gets
  // its first.
  if (KTip* tip = KTip::of(this))
    tip->setMessage(label_);
  else if (!label_.isEmpty())
    KTip::attach(this, label_, KTipSide::up);
}

void FooterButton::setActive(bool active) {
  active_ = active;
  light();
  // light() may return early without a repaint, so one is requested here regardless.
  update();
}

// Changes just the resting background and leaves the animation alone. This is how the half of a
// pair that is not under the pointer gets the soft tint while the other lights fully.
void FooterButton::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  update();
}

QColor FooterButton::litBackground() const { return KivoraSurfaces::of(this).highest; }

QColor FooterButton::restingBackground() const {
  if (!highlighted_) return Qt::transparent;
  QColor soft = litBackground();
  soft.setAlphaF(soft.alphaF() * kFooterMetrics.softHighlight);
  return soft;
}

namespace {
// Values of t outside 0..1 give the end colours exactly. From transparent to a grey of 40 at t =
// 0.5 the result is grey 40 at half alpha; mixing the raw channels would give a darker 20, since
// Qt's transparent is black.
QColor footerMix(const QColor& from, const QColor& to, double t) {
  if (t <= 0) return from;
  if (t >= 1) return to;
  // Transparent takes the other colour's hue, so the mix only fades.
  const QColor a = from.alpha() == 0 ? QColor(to.red(), to.green(), to.blue(), 0) : from;
  const QColor b = to.alpha() == 0 ? QColor(from.red(), from.green(), from.blue(), 0) : to;
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t),
                          float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}
}  // namespace

QColor FooterButton::background() const { return footerMix(restingBackground(), litBackground(), litValue()); }

QColor FooterButton::contentColor() const {
  const KColorScheme& c = KivoraTheme::of(this).colors;
  // A theme without a valid variant colour falls back to the main one, and the icon then keeps one
  // colour through the fade.
  const QColor resting = c.onSurfaceVariant.isValid() ? c.onSurfaceVariant : c.onSurface;
  return footerMix(resting, c.onSurface, litValue());
}

QSize FooterButton::sizeHint() const { return QSize(width_, kFooterMetrics.buttonHeight); }

void FooterButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor bg = background();
  // A fully transparent background is skipped. Each corner is a curve with its control point at
  // the rectangle's corner; a radius of 0 collapses it to a square corner, which lets two halves
  // join without a notch.
  if (bg.alpha() > 0) {
    const QRectF r(rect());
    QPainterPath shape;
    shape.moveTo(r.left() + corners_.topLeft, r.top());
    shape.lineTo(r.right() - corners_.topRight, r.top());
    shape.quadTo(r.right(), r.top(), r.right(), r.top() + corners_.topRight);
    shape.lineTo(r.right(), r.bottom() - corners_.bottomRight);
    shape.quadTo(r.right(), r.bottom(), r.right() - corners_.bottomRight, r.bottom());
    shape.lineTo(r.left() + corners_.bottomLeft, r.bottom());
    shape.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - corners_.bottomLeft);
    shape.lineTo(r.left(), r.top() + corners_.topLeft);
    shape.quadTo(r.left(), r.top(), r.left() + corners_.topLeft, r.top());
    p.fillPath(shape, bg);
  }
  const QRectF box((width() - iconSize_) / 2, (height() - iconSize_) / 2, iconSize_, iconSize_);
  KAdaptiveIcon::paint(p, box, icon_, iconColor_.value_or(contentColor()), this);
}

void FooterButton::enterEvent(QEnterEvent*) {
  // Set before the signal is sent, because the split switch's handler reads hovered() of both
  // halves. leaveEvent keeps the same order.
  hovered_ = true;
  light();
  update();
  emit hoverChanged(true);
}

void FooterButton::leaveEvent(QEvent*) {
  hovered_ = false;
  light();
  update();
  emit hoverChanged(false);
}

void FooterButton::activate() {
  // Copied for the duration of the call, so the function stays alive even if the callback ends up
  // destroying the button.
  const std::function<void()> tap = onTap_;
  if (tap) tap();
}

void FooterButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) activate();
}

void FooterButton::keyPressEvent(QKeyEvent* e) {
  if (activationKey(e)) {
    activate();
    return;
  }
  QWidget::keyPressEvent(e);
}

// ---- split switch ---------------------------------------------------------------

SplitVoiceButton::SplitVoiceButton(QString key, KIconData icon, QString label, bool active,
                                   std::function<void()> onPressed, MenuOpener onMenu, QWidget* parent)
    : QWidget(parent), onMenu_(std::move(onMenu)), active_(active) {
  // The key names the pair, and with "-main" and "-arrow" added, its halves.
  setObjectName(key);
  const KFooterMetrics& m = kFooterMetrics;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  main_ = new FooterButton(std::move(icon), m.mainIcon, std::move(onPressed), std::move(label), m.mainWidth,
                           FooterButton::Corners{m.corner, 0, 0, m.corner}, this);
  main_->setObjectName(key + QStringLiteral("-main"));
  // Capturing the switch directly is sound because the arrow is its child and does not outlive it.
  arrow_ = new FooterButton(
      lineIcon(KLineGlyph::chevronUp), m.arrowIcon, [this] { openMenu(); }, QString(), m.arrowWidth,
      FooterButton::Corners{0, m.corner, m.corner, 0}, this);
  arrow_->setObjectName(key + QStringLiteral("-arrow"));
  row->addWidget(main_);
  row->addWidget(arrow_);
  // The pointer over either half highlights the pair.
  for (FooterButton* half : {main_, arrow_})
    connect(half, &FooterButton::hoverChanged, this, [this] {
      // Recomputed from both halves rather than taken from the signal's value: moving from one
      // half to the other brings a leave and an enter, and the pair ends up highlighted.
      pairHovered_ = main_->hovered() || arrow_->hovered();
      restyle();
    });
  restyle();
}

QColor SplitVoiceButton::alertRed(const QWidget* context) {
  return KivoraTheme::of(context).colors.brightness == Brightness::dark ? QColor(0xF2, 0x77, 0x7A)
                                                                        : QColor(0xC6, 0x2E, 0x39);
}

// Updates the main half and the alert colour only; a menu that is open stays open and the pair
// stays lit.
void SplitVoiceButton::setState(KIconData icon, QString label, bool active) {
  main_->setIcon(std::move(icon));
  main_->setLabel(std::move(label));
  active_ = active;
  restyle();
}

void SplitVoiceButton::restyle() {
  for (FooterButton* half : {main_, arrow_}) {
    // Both halves count as active while the menu is open, so the pair remains lit after the
    // pointer has moved off into the menu.
    half->setActive(menuOpen_);
    half->setHighlighted(pairHovered_);
  }
  main_->setIconColor(active_ ? std::optional<QColor>(alertRed(this)) : std::nullopt);
  // The arrow points the other way while its menu shows.
  arrow_->setIcon(lineIcon(menuOpen_ ? KLineGlyph::chevronDown : KLineGlyph::chevronUp));
}

// Works only through its parameters, which live in the coroutine's own frame, since the switch may
// be destroyed while the menu is open. After the wait the guarded pointer decides whether there is
// still a widget to restore.
QCoro::Task<void> SplitVoiceButton::runMenu(QPointer<SplitVoiceButton> self, MenuOpener onMenu, QRectF anchor) {
  QCoro::Task<void> shown = onMenu(anchor);
  co_await std::move(shown);
  if (!self) co_return;
  self->menuOpen_ = false;
  self->restyle();
}

void SplitVoiceButton::openMenu() {
  // A second press while the menu shows, or a switch without a menu opener, does nothing.
  if (menuOpen_ || !onMenu_) return;
  // Set before the menu starts: if the opener completes at once, runMenu() clears the flag within
  // the call below, and setting it afterwards would leave the switch stuck as open.
  menuOpen_ = true;
  restyle();
  detach(runMenu(QPointer<SplitVoiceButton>(this), onMenu_, anchorRectOf(arrow_)), "device menu");
}

}  // namespace kivora
