#include "ui/footer/own_profile_card.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "model/records/user.h"
#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_theme.h"
#include "ui/footer/badges_panel.h"
#include "ui/footer/footer_metrics.h"
#include "ui/footer/status_menu.h"
#include "ui/footer/voice_menu.h"
#include "ui/kit/k_menu_colors.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/presence_symbol.h"
#include "ui/kit/user_avatar.h"

namespace kivora {

namespace {

struct KOwnCardMetrics {
  int width = 300;
  int header = 158;
  int banner = 105;
  int avatarLeft = 10;
  int avatarTop = 52;
  double avatar = 80;
  int avatarRing = 6;
  QMargins body{16, 4, 16, 16};
  double nameSize = 20;
  double handleSize = 13;
  double radius = 8;
};
constexpr KOwnCardMetrics kCard{};

QFont cardFont(const QWidget* w, double size, int weight) {
  KTextStyle style = KivoraTheme::of(w).text.bodyMedium;
  style.size = size;
  style.weight = weight;
  return style.font();
}

}  // namespace

std::optional<QColor> accentColour(const Json& user) {
  QString text = stringAt(user, "accent_color").trimmed();
  if (text.startsWith(QLatin1Char('#'))) text = text.mid(1);
  if (text.isEmpty()) return std::nullopt;
  bool ok = false;
  const qulonglong value = text.toULongLong(&ok, 16);
  if (!ok) return std::nullopt;
  // Opaque: only the colour's own 24 bits count.
  const uint rgb = uint(value & 0xFFFFFF);
  return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

OwnProfileCard::OwnProfileCard(FooterDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("own-profile-card"));
  setFixedWidth(kCard.width);
  const std::optional<User>& user = deps_.session.user();
  accent_ = user ? accentColour(user->json()).value_or(KivoraTheme::of(this).colors.primary)
                 : KivoraTheme::of(this).colors.primary;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (!user) return;
  const auto t = deps_.texts.t;
  QString status = stringAt(deps_.desktop.settings(), "status");
  if (status.isEmpty()) status = QStringLiteral("online");
  column->addSpacing(kCard.header);
  auto* avatar =
      new UserAvatar(*user, kCard.avatar, UserAvatar::Options{status, KMenuColors::of(this).background}, this);
  avatar->setGeometry(kCard.avatarLeft + kCard.avatarRing, kCard.avatarTop + kCard.avatarRing, int(kCard.avatar),
                      int(kCard.avatar));

  body_ = new QWidget(this);
  auto* body = new QVBoxLayout(body_);
  body->setContentsMargins(kCard.body);
  body->setSpacing(4);
  auto* name = new QLabel(user->name(), body_);
  name->setObjectName(QStringLiteral("own-profile-name"));
  name->setTextFormat(Qt::PlainText);
  name->setFont(cardFont(this, kCard.nameSize, 700));
  body->addWidget(name);
  auto* handle = new QLabel(QStringLiteral("@") + user->username(), body_);
  handle->setTextFormat(Qt::PlainText);
  handle->setFont(cardFont(this, kCard.handleSize, 400));
  body->addWidget(handle);
  const QString bio = stringAt(user->json(), "bio").trimmed();
  if (!bio.isEmpty()) {
    auto* about = new QLabel(bio, body_);
    about->setTextFormat(Qt::PlainText);
    about->setWordWrap(true);
    about->setFont(cardFont(this, 14, 400));
    body->addWidget(about);
  }

  QPointer<NavigationArea> navigation(&deps_.navigation);
  const auto changed = deps_.changed;
  const FooterDeps menuDeps = deps_;
  QList<QWidget*> rows;
  KMenuItem::Options edit;
  edit.icon = lineIcon(KLineGlyph::edit);
  edit.closeOnTap = true;
  edit.onTap = [navigation, changed] {
    if (navigation) openSettingsSection(*navigation, changed, QStringLiteral("profile"));
  };
  auto* editRow = new KMenuItem(t(QStringLiteral("editProfile")), edit);
  editRow->setObjectName(QStringLiteral("own-profile-edit"));
  rows << editRow;
  KMenuItem::Options statusRow;
  statusRow.leading = new PresenceSymbol(status, kVoiceMenuMetrics.presenceSymbol);
  statusRow.submenu = [menuDeps](KMenuHost&) -> QWidget* { return statusMenu(menuDeps); };
  auto* statusItem = new KMenuItem(t(status), statusRow);
  statusItem->setObjectName(QStringLiteral("own-profile-status"));
  rows << statusItem;
  KMenuItem::Options badges;
  badges.icon = lineIcon(KLineGlyph::reward);
  badges.closeOnTap = true;
  QPointer<OwnProfileCard> self(this);
  badges.onTap = [self, menuDeps] {
    // The dialog belongs to the window the card was shown in.
    QWidget* window = self ? self->window() : QApplication::activeWindow();
    if (window) detach(showBadgesDialog(QPointer<QWidget>(window), menuDeps), "badges dialog");
  };
  auto* badgesItem = new KMenuItem(t(QStringLiteral("badges")), badges);
  badgesItem->setObjectName(QStringLiteral("own-profile-badges"));
  rows << badgesItem;
  rows << new KMenuDivider;
  KMenuItem::Options live;
  live.icon = lineIcon(KLineGlyph::broadcast);
  live.closeOnTap = true;
  live.onTap = [navigation] {
    if (navigation) navigation->open(QStringLiteral("liveStudio"));
  };
  auto* liveRow = new KMenuItem(t(QStringLiteral("liveStudio")), live);
  liveRow->setObjectName(QStringLiteral("own-profile-live"));
  rows << liveRow;
  auto* group = new KMenuPanel(rows, kCard.width - kCard.body.left() - kCard.body.right(), 4, body_);
  body->addSpacing(8);
  body->addWidget(group);
  column->addWidget(body_);
}

QSize OwnProfileCard::sizeHint() const {
  const int body = body_ ? body_->sizeHint().height() : 0;
  return QSize(kCard.width, kCard.header + body);
}

void OwnProfileCard::paintEvent(QPaintEvent*) {
  const KMenuColors colors = KMenuColors::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCard.radius, kCard.radius);
  p.fillPath(shape, colors.background);
  p.save();
  p.setClipPath(shape);
  // Without a banner: a diagonal from the accent to the secondary colour.
  QColor from = accent_;
  from.setAlphaF(0.55);
  QColor to = KivoraTheme::of(this).colors.secondary;
  to.setAlphaF(0.35);
  QLinearGradient gradient(QPointF(0, 0), QPointF(width(), kCard.banner));
  gradient.setColorAt(0, from);
  gradient.setColorAt(1, to);
  p.fillRect(QRectF(0, 0, width(), kCard.banner), gradient);
  p.setPen(Qt::NoPen);
  p.setBrush(colors.background);
  p.drawEllipse(QRectF(kCard.avatarLeft, kCard.avatarTop, kCard.avatar + 2 * kCard.avatarRing,
                       kCard.avatar + 2 * kCard.avatarRing));
  p.restore();
  p.setPen(QPen(colors.border, 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);
}

QCoro::Task<void> showOwnProfilePopover(QPointer<QWidget> context, FooterDeps deps, QRectF anchor) {
  if (!context) co_return;
  KMenuBuilder builder = [deps](KMenuHost&) -> QWidget* { return new OwnProfileCard(deps); };
  AnchoredMenuOptions options;
  options.placement = KMenuPlacement::above;
  options.gap = kFooterMetrics.menuGap;
  QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(context, anchor, std::move(builder), options);
  co_await std::move(shown);
}

}  // namespace kivora
